// Broadcasting from the module: a hardware output on the test ALSA tap,
// a file player on it, a real icecast2 (unprivileged, loopback) that is
// killed and started again, refusals, the local server with its listeners,
// titles and covers to the Shoutcast 2 test peer, and a broadcaster
// destroyed while it connects.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/mstream.h>
#include <wx/stattext.h>
#include <wx/wxsqlite3.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "GuiTest.h"
#include "InformationBar.h"
#include "LogCapture.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoDatabase.h"
#include "app/VeltamoFrameMain.h"
#include "audio/AudioChannelConfig.h"
#include "audio/VeltamoAudio.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/VeltamoModuleMetaCollector.h"
#include "broadcast/core/CastLink.h"
#include "icecast_server.h"
#include "mixer/audioMixerPanelOutput.h"
#include "mixer/panelHardwareConfig.h"
#include "mixer/vltAudioDialogConfigChannel.h"
#include "loopback_socket.h"
#include "sc2_peer.h"
#include "vltaudio.h"

namespace {

std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

std::string Between(const std::string& s, const std::string& a, const std::string& b)
{
    size_t i = s.find(a);
    if (i == std::string::npos) return "";
    i += a.size();
    const size_t j = s.find(b, i);
    return j == std::string::npos ? "" : s.substr(i, j - i);
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A listener that stays connected and keeps reading what it is sent.
struct Listener
{
    explicit Listener(int port, const std::string& path)
    {
        fd = loopback::connectTo(port);
        const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
        if (fd >= 0) send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        reader = std::thread([this] {
            char buf[4096];
            while (fd >= 0) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                received += size_t(n);
            }
        });
    }
    ~Listener()
    {
        shutdown(fd, SHUT_RDWR);
        reader.join();
        close(fd);
    }
    int fd;
    std::atomic<size_t> received{0};
    std::thread reader;
};

class CasterStream : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tap = fixtures::dir() + "/caster-tap.raw";
        alsacfg::write({{"tap", "Tap", tap, ""}});
        InitAudioSystem();
        server = new icecast::Server;
        if (!server->start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        Scripted().Reset();
        VeltamoWXApp& app = wxGetApp();
        static int counter = 0;
        app.database.Open(CreateShowdeckFile(wxGetHomeDir() + wxString::Format("/stream%d", ++counter)));
        frame = new wxFrame(nullptr, wxID_ANY, "casters");
        // what a broadcast says by itself goes to the main frame's bar
        app.mainFrame = new VeltamoWXframeMain(nullptr, "Veltamo");
        collector = new VeltamoModuleMetaCollector(frame, 1);
        collector->useItunes = false;
        app.metaCollector = collector;

        AudioChannelConfig c;
        c.uuid = "tap";
        c.caption = c.devicecaption = "Tap";
        c.channel1 = 0;
        c.channel2 = 1;
        c.samplerate = 48000;
        output = new vltAudioOutput("Tap");
        app.outputs.push_back(output);
        ASSERT_TRUE(output->Init(c, true));
        routed = new outputVirtual("Player");
        app.virtualOutputs.push_back(routed);
        ASSERT_TRUE(routed->ConnectOutput(0));

        caster = new VeltamoModuleCaster(frame, 3);
        caster->LoadModuleData();
    }
    void TearDown() override
    {
        VeltamoWXApp& app = wxGetApp();
        frame->Destroy();
        app.mainFrame->Destroy();
        ProcessEvents();
        app.mainFrame = nullptr;
        EXPECT_TRUE(vlt::CastLink::WaitForWorkers(kHangMs));
        app.metaCollector = nullptr;
        for (outputVirtual* v : app.virtualOutputs) delete v;
        app.virtualOutputs.clear();
        for (vltAudioOutput* o : app.outputs) delete o;
        app.outputs.clear();
        ProcessEvents();
        app.database.Close();
    }

    void Press()
    {
        wxCommandEvent press(wxEVT_BUTTON, caster->startStopButtonId);
        caster->ProcessWindowEvent(press);
    }
    // The status text with its line ends as blanks: it is wrapped to the
    // pane's width, which puts line ends in place of blanks.
    wxString Status() const
    {
        wxString text = caster->statusText->GetLabel();
        text.Replace("\n", " ");
        return text;
    }
    // Icecast's statistics of one mount; empty when it has no source.
    static std::string MountStats(const std::string& mount)
    {
        return Between(server->adminGet("/admin/stats"), "<source mount=\"" + mount + "\">", "</source>");
    }
    void UseIcecast(const wxString& mount, const wxString& pass = icecast::Server::kSourcePass)
    {
        caster->settings.type = "icecast2";
        caster->settings.server = "127.0.0.1";
        caster->settings.port = wxString::Format("%d", server->port());
        caster->settings.mount = mount;
        caster->settings.pass = pass;
        caster->settings.name = "Show";
    }

    static std::string tap;
    static icecast::Server* server;
    InformationBar bar;
    wxFrame* frame = nullptr;
    VeltamoModuleMetaCollector* collector = nullptr;
    vltAudioOutput* output = nullptr;
    outputVirtual* routed = nullptr;
    VeltamoModuleCaster* caster = nullptr;
};
std::string CasterStream::tap;
icecast::Server* CasterStream::server = nullptr;

TEST_F(CasterStream, BroadcastSurvivesTheServerGoingAway)
{
    if (!server) GTEST_SKIP() << "icecast2 did not start";
    UseIcecast("live");
    Press();
    EXPECT_FALSE(caster->startStopButton->IsEnabled());
    ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0; })) << S(Status());
    ASSERT_TRUE(RunUntil([&] { return caster->startStopButton->GetLabel() == "Stop"; }));
    EXPECT_FALSE(caster->sourceChoice->IsEnabled());

    // a file player's tone on the output reaches the listener
    std::vector<float> tone(size_t(48000) * 2 * 8);
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    const std::string song = fixtures::write("caster-song", fixtures::Format::WavFloat, tone, 2, 48000);
    bassplayer player(frame, routed);
    ASSERT_TRUE(player.LoadFile(song, "Song A", false, false, false, 0, 0));
    ASSERT_TRUE(player.Play(0));
    std::string heard;
    std::atomic<bool> listened{false};
    std::thread listen([&] {
        heard = icecast::listen(server->port(), "/live", 48000, kHangMs);
        listened = true;
    });
    RunUntil([&] { return listened.load(); });
    listen.join();
    ASSERT_GT(heard.size(), 16000u);
    const std::string mp3 = fixtures::dir() + "/caster-heard.mp3";
    std::ofstream(mp3, std::ios::binary).write(heard.data(), std::streamsize(heard.size()));
    const HSTREAM decoded = BASS_StreamCreateFile(FALSE, mp3.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(decoded, 0u);
    std::vector<float> block(48000);
    float peak = 0;
    for (DWORD got; (got = BASS_ChannelGetData(decoded, block.data(), DWORD(block.size() * 4))) != DWORD(-1) && got;)
        for (size_t i = 0; i < got / 4; ++i) peak = std::max(peak, std::fabs(block[i]));
    BASS_StreamFree(decoded);
    EXPECT_GT(peak, 0.2f);

    // the player's start is the title on air
    ASSERT_TRUE(RunUntil([&] { return Between(MountStats("/live"), "<title>", "</title>").find("Song A") !=
                                      std::string::npos; }))
        << MountStats("/live");

    // a listener shows in the status
    {
        Listener one(server->port(), "/live");
        EXPECT_TRUE(RunUntil([&] { return Status().Contains("Listeners: 1"); })) << S(Status());
    }
    EXPECT_TRUE(Status().StartsWith("Service is running and currently connected.")) << S(Status());

    // the server goes away and comes back
    const std::string log = server->dir() + "/error.log";
    const HENCODE before = caster->GetEncoder();
    LogCapture said;
    server->stop();
    ASSERT_TRUE(RunUntil([&] { return Status().Contains("but currently not connected. Trying to reconnect."); }))
        << S(Status());
    // a few failed reconnects: an attempt starts only once the one before
    // it has failed
    ASSERT_TRUE(RunUntil([&] { return said.Count("Try to cast (reconnect) to") >= 3; }));
    EXPECT_TRUE(Status().Contains("but currently not connected."));
    EXPECT_EQ(caster->startStopButton->GetLabel(), "Stop");
    const size_t logBefore = ReadFile(log).size();
    ASSERT_TRUE(server->start());
    ASSERT_TRUE(RunUntil([&] { return Status().Contains("and currently connected."); })) << S(Status());
    EXPECT_NE(caster->GetEncoder(), before);
    ProcessEventsFor(3000);  // no second connection follows
    std::string after = ReadFile(log);
    after = after.size() >= logBefore ? after.substr(logBefore) : after;
    // the client asks without credentials first: a refused attempt logs in too
    const size_t attempts = Occurrences(after, "Source logging in at mountpoint \"/live\"");
    const size_t refused = Occurrences(after, "Source (/live) attempted to login with invalid or missing password");
    EXPECT_EQ(attempts - refused, 1u) << after;
    EXPECT_TRUE(Status().Contains("and currently connected."));
    // the title is sent again to the new connection
    EXPECT_TRUE(RunUntil([&] { return Between(MountStats("/live"), "<title>", "</title>").find("Song A") !=
                                      std::string::npos; }))
        << MountStats("/live");

    Press();
    EXPECT_EQ(caster->GetEncoder(), 0u);
    EXPECT_EQ(caster->startStopButton->GetLabel(), "Start");
    EXPECT_TRUE(caster->sourceChoice->IsEnabled());
    EXPECT_TRUE(RunUntil([&] { return Status() == "Streamer service not running."; }));
    player.Stop(0);
}

// The sample rate of what a listener of the mount hears, 0 when nothing
// decodable came.
DWORD HeardRate(int port, const std::string& mount)
{
    std::string heard;
    std::atomic<bool> listened{false};
    std::thread listen([&] {
        heard = icecast::listen(port, mount, 16000, kHangMs);
        listened = true;
    });
    RunUntil([&] { return listened.load(); });
    listen.join();
    const std::string mp3 = fixtures::dir() + "/caster-rate.mp3";
    std::ofstream(mp3, std::ios::binary | std::ios::trunc).write(heard.data(), std::streamsize(heard.size()));
    const HSTREAM decoded = BASS_StreamCreateFile(FALSE, mp3.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::remove(mp3.c_str());
    BASS_CHANNELINFO info{};
    if (!decoded || !BASS_ChannelGetInfo(decoded, &info)) info.freq = 0;
    BASS_StreamFree(decoded);
    return info.freq;
}

// Every rate the output offers goes on air, at that rate where MP3 has it,
// else at the MP3 rate of its family; and a rate changed on air comes back
// on air at its own.
TEST_F(CasterStream, EveryOutputRateGoesOnAirAtAnMp3Rate)
{
    if (!server) GTEST_SKIP() << "icecast2 did not start";
    auto openAt = [&](DWORD rate) {
        AudioChannelConfig c = output->GetConfig();
        c.samplerate = int(rate);
        return output->Init(c, true);
    };
    // what was said instead of going on air
    auto said = [] {
        std::string all = InformationBar::Shown();
        for (const auto& call : Scripted().calls) all += "\n" + call.message;
        return all;
    };
    const struct
    {
        DWORD output, onAir;
    } cases[] = {{44100, 44100}, {48000, 48000}, {88200, 44100}, {96000, 48000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_TRUE(openAt(c.output));
        const std::string mount = "rate" + std::to_string(c.output);
        UseIcecast(mount);
        Press();
        ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0 || !said().empty(); }));
        ASSERT_NE(caster->GetEncoder(), 0u) << said();
        EXPECT_EQ(HeardRate(server->port(), "/" + mount), c.onAir);
        Press();
    }

    ASSERT_TRUE(openAt(48000));
    UseIcecast("changed");
    Press();
    ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0 || !said().empty(); }));
    ASSERT_NE(caster->GetEncoder(), 0u) << said();
    const HENCODE before = caster->GetEncoder();
    ASSERT_TRUE(openAt(96000));
    ASSERT_TRUE(RunUntil([&] {
        return caster->GetEncoder() != before && Status().Contains("and currently connected.");
    })) << S(Status());
    EXPECT_EQ(HeardRate(server->port(), "/changed"), 48000u);
    Press();
    EXPECT_EQ(said(), "");
}

// The source output deleted while on air, another output listed (a monitor
// or pre-listen): the broadcast ends and says so in the status and the
// information bar, with no box to answer. It takes no other output's mix and does not start again by
// itself, whatever the order in which the encoder's end and the report of
// the output going come.
TEST_F(CasterStream, ABroadcastWhoseSourceGoesStopsAndSaysSo)
{
    if (!server) GTEST_SKIP() << "icecast2 did not start";
    VeltamoWXApp& app = wxGetApp();
    const char* const kStopped = "The broadcast stopped: its source output \"Tap\" was deleted.";
    for (bool listFirst : {true, false}) {
        SCOPED_TRACE(listFirst ? "the list rebuilt at once" : "the encoder's end seen first");
        AudioChannelConfig c;
        c.driver = c.uuid = "dummy";
        c.caption = "Phones";
        auto* phones = new vltAudioOutput("Phones");
        app.outputs.push_back(phones);
        ASSERT_TRUE(phones->Init(c, true));
        caster->UpdateSourceList(0); // as the application does for a new output
        ASSERT_EQ(caster->sourceOutput, output);
        const std::string mount = listFirst ? "gone" : "gone-late";
        UseIcecast(mount);
        Press();
        ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0; })) << S(Status());
        ASSERT_TRUE(RunUntil([&] { return !MountStats("/" + mount).empty(); }));
        Scripted().Reset();

        // deleted as the mixer does it
        const AudioChannelConfig tapConfig = output->GetConfig();
        for (outputVirtual* v : app.virtualOutputs) v->DisconnectOutput(output);
        app.outputs.erase(std::find(app.outputs.begin(), app.outputs.end(), output));
        delete output;
        output = nullptr;
        if (listFirst)
            caster->UpdateSourceList(0);
        else
            ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() == 0 || !InformationBar::Shown().empty(); }));
        EXPECT_TRUE(RunUntil([&] { return InformationBar::Shown() == kStopped; })) << InformationBar::Shown();
        caster->UpdateSourceList(0);
        // a reconnect asks every second
        ProcessEventsFor(3000);
        EXPECT_EQ(caster->GetEncoder(), 0u);
        EXPECT_FALSE(caster->IsBroadcasting());
        EXPECT_TRUE(MountStats("/" + mount).empty()) << "on air from another output";
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        EXPECT_EQ(bar.Take(), kStopped);
        EXPECT_EQ(S(Status()), kStopped);
        EXPECT_EQ(caster->startStopButton->GetLabel(), "Start");
        EXPECT_TRUE(caster->startStopButton->IsEnabled());
        EXPECT_EQ(caster->sourceChoice->GetStringSelection(), "Phones");

        // the next round broadcasts a fresh "Tap" again
        output = new vltAudioOutput("Tap");
        app.outputs.insert(app.outputs.begin(), output);
        ASSERT_TRUE(output->Init(tapConfig, true));
        app.outputs.erase(std::find(app.outputs.begin(), app.outputs.end(), phones));
        delete phones;
        caster->sourceOutput = nullptr;
        caster->UpdateSourceList(0);
        ASSERT_TRUE(routed->ConnectOutput(0));
        ProcessEvents();
    }
}

// "Hardware settings" of the source output while on air with a listener:
// accepted unchanged it opens nothing again, and the listener stays; a
// changed setting that opens the output again says so in the information
// bar, naming the broadcast, which comes back by itself; no box stands
// over it when it is back.
TEST_F(CasterStream, HardwareSettingsKeepTheBroadcastOrSayItIsInterrupted)
{
    if (!server) GTEST_SKIP() << "icecast2 did not start";
    auto* strip = new audioMixerPanelOutput(frame, output);
    UseIcecast("hw");
    Press();
    ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0; })) << S(Status());
    Listener one(server->port(), "/hw");
    ASSERT_TRUE(RunUntil([&] { return MountStats("/hw").find("<listeners>1</listeners>") != std::string::npos; }))
        << MountStats("/hw");
    const HENCODE before = caster->GetEncoder();
    const auto settings = [&](int rate) {
        Scripted().modalAnswers.push_back([rate](wxDialog& dialog) {
            AudioChannelConfig config = wxGetApp().outputs[0]->GetConfig();
            if (rate) config.samplerate = rate;
            static_cast<vltAudioDialogConfigChannel&>(dialog).GetPanel()->SetConfig(config);
            return int(wxID_OK);
        });
        wxCommandEvent event(wxEVT_MENU, int(strip->GetHardwareSettingsId()));
        event.SetEventObject(strip);
        strip->OnButton(event);
        ASSERT_TRUE(Scripted().modalAnswers.empty());
    };

    Scripted().Reset();
    settings(0);
    ProcessEventsFor(2000); // the watcher looks every second
    EXPECT_EQ(caster->GetEncoder(), before) << "the broadcast was opened again";
    EXPECT_NE(MountStats("/hw").find("<listeners>1</listeners>"), std::string::npos) << MountStats("/hw");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    Scripted().Reset();
    settings(44100);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    EXPECT_EQ(InformationBar::Shown(),
              "The broadcast to 127.0.0.1:" + std::to_string(server->port()) +
                  "/hw was interrupted while the output \"Tap\" opened again with its new settings. It comes back "
                  "by itself once the output is open.");
    EXPECT_TRUE(RunUntil([&] { return caster->GetEncoder() != before && Status().Contains("and currently connected."); }))
        << S(Status());
    EXPECT_FALSE(MountStats("/hw").empty());
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    Press();
    strip->Destroy();
}

// A source output that is not open: the start says so and nothing goes on
// air.
TEST_F(CasterStream, AClosedSourceOutputSaysSoAtStart)
{
    UseIcecast("closed");
    output->Uninit();
    Press();
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(Scripted().calls.back().message,
              "The output \"Tap\" is not open: there is nothing to broadcast. Check its \"Hardware settings\" in the "
              "mixer.");
    EXPECT_EQ(Scripted().calls.back().caption, "Error");
    EXPECT_EQ(caster->startStopButton->GetLabel(), "Start");
    EXPECT_TRUE(caster->startStopButton->IsEnabled());
    EXPECT_TRUE(caster->sourceChoice->IsEnabled());
    EXPECT_EQ(caster->GetEncoder(), 0u);
}

// A mount written with its leading slash, as the sample show and Icecast's
// own documents write it, or without: the same one address, on air. Where
// the server answered and refused, the information bar says what it
// answered.
TEST_F(CasterStream, AMountWithOrWithoutItsSlashGoesOnAirAndARefusalGivesTheServersReason)
{
    if (!server) GTEST_SKIP() << "icecast2 did not start";
    // another source holds this mount
    VeltamoModuleCaster* holder = new VeltamoModuleCaster(frame, 4);
    holder->LoadModuleData();
    holder->settings = caster->settings;
    holder->settings.type = "icecast2";
    holder->settings.server = "127.0.0.1";
    holder->settings.port = wxString::Format("%d", server->port());
    holder->settings.mount = "/taken";
    holder->settings.pass = icecast::Server::kSourcePass;
    wxCommandEvent press(wxEVT_BUTTON, holder->startStopButtonId);
    holder->ProcessWindowEvent(press);
    ASSERT_TRUE(RunUntil([&] { return holder->GetEncoder() != 0 || !InformationBar::Shown().empty(); }));
    ASSERT_NE(holder->GetEncoder(), 0u) << InformationBar::Shown();

    struct Case
    {
        const char* mount;
        const char* pass; // null: the right one
        const char* onAir; // the mount on the server, or null
        const char* said;  // in the information bar, when refused
    };
    const Case cases[] = {
        {"/slashed", nullptr, "/slashed", nullptr},
        {"plain", nullptr, "/plain", nullptr},
        {"//twice", nullptr, "/twice", nullptr},
        {"/refused", "wrong", nullptr,
         "The provided password is not valid. 2100\nThe server answered: 401 Authentication Required: You need to "
         "authenticate"},
        {"/taken", nullptr, nullptr, "Could not connect to the server. 2\nThe server answered: 403 Forbidden: Mountpoint in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount);
        Scripted().Reset();
        bar.Take();
        UseIcecast(c.mount, c.pass ? c.pass : icecast::Server::kSourcePass);
        Press();
        ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0 || !InformationBar::Shown().empty(); }));
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        if (c.onAir) {
            EXPECT_TRUE(RunUntil([&] { return !MountStats(c.onAir).empty(); })) << server->adminGet("/admin/stats");
            EXPECT_EQ(InformationBar::Shown(), "");
            Press();
        } else {
            EXPECT_EQ(bar.Take(), c.said);
            EXPECT_EQ(caster->GetEncoder(), 0u);
        }
    }
}

TEST_F(CasterStream, RefusedStartSaysWhyAndReturnsToStart)
{
    if (!server) GTEST_SKIP() << "icecast2 did not start";
    UseIcecast("refused", "wrong");
    Press();
    const std::string refused = "The provided password is not valid. 2100\n"
                                "The server answered: 401 Authentication Required: You need to authenticate";
    ASSERT_TRUE(RunUntil([&] { return !InformationBar::Shown().empty(); }));
    // the one line: the log tells the file, not the operator a second time;
    // once the workers are gone, what they logged is written at the next
    // idle time, and a line or a box it would bring with it
    ASSERT_TRUE(vlt::CastLink::WaitForWorkers(kHangMs));
    ProcessEvents();
    EXPECT_TRUE(Scripted().calls.empty()) << Scripted().calls.back().kind << ": " << Scripted().calls.back().message;
    EXPECT_EQ(InformationBar::Shown(), refused);
    EXPECT_EQ(caster->startStopButton->GetLabel(), "Start");
    EXPECT_TRUE(caster->startStopButton->IsEnabled());
    EXPECT_TRUE(caster->sourceChoice->IsEnabled());
    EXPECT_EQ(caster->GetEncoder(), 0u);
}

TEST_F(CasterStream, LocalServerCountsItsListeners)
{
    const int port = loopback::freePort();
    caster->settings.type = "local";
    caster->settings.port = wxString::Format("%d", port);
    Press();
    ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0; })) << S(Status());
    {
        Listener a(port, "/"), b(port, "/");
        EXPECT_TRUE(
            RunUntil([&] { return Status().Contains(":" + caster->settings.port + " with 2 clients connected"); }))
            << S(Status());
        EXPECT_TRUE(Status().StartsWith("Local server running at http://")) << S(Status());
        EXPECT_TRUE(RunUntil([&] { return a.received > 1000 && b.received > 1000; }));
        std::unique_ptr<Listener> leaving(new Listener(port, "/"));
        EXPECT_TRUE(RunUntil([&] { return Status().Contains("with 3 clients connected"); })) << S(Status());
        leaving.reset();
        EXPECT_TRUE(RunUntil([&] { return Status().Contains("with 2 clients connected"); })) << S(Status());
    }
    Press();
    EXPECT_EQ(caster->GetEncoder(), 0u);
}

// The broadcaster on a Shoutcast 2 server: the track known before the start
// arrives as the XML document and the playing cover once connected, a later
// track as a new document and cover, and the latest again after the server
// dropped the source and the broadcaster reconnected.
TEST_F(CasterStream, Shoutcast2GetsTitlesAndCovers)
{
    sc2peer::Peer peer({});
    caster->settings.type = "shoutcast2";
    caster->settings.server = "127.0.0.1";
    caster->settings.port = wxString::Format("%d", peer.port());
    caster->settings.mount = "1";
    caster->settings.pass = "dj:secret123";
    caster->settings.name = "Show";
    auto track = [](const char* artist, const char* title, const wxColour& colour) {
        TrackMetaData data;
        data.artist = wxString::FromUTF8(artist);
        data.title = wxString::FromUTF8(title);
        data.cover = wxImage(40, 30);
        data.cover.SetRGB(wxRect(0, 0, 40, 30), colour.Red(), colour.Green(), colour.Blue());
        return data;
    };
    // The cover as the peer rebuilt it: a JPEG of the cover's size and colour.
    auto coverIs = [](const std::string& bytes, const wxColour& colour) {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
        wxMemoryInputStream in(bytes.data(), bytes.size());
        wxImage image;
        if (bytes.size() < 2 || (unsigned char)bytes[0] != 0xFF || (unsigned char)bytes[1] != 0xD8 ||
            !image.LoadFile(in, wxBITMAP_TYPE_JPEG) || image.GetWidth() != 40 || image.GetHeight() != 30)
            return false;
        return std::abs(image.GetRed(20, 15) - colour.Red()) < 16 &&
               std::abs(image.GetGreen(20, 15) - colour.Green()) < 16 &&
               std::abs(image.GetBlue(20, 15) - colour.Blue()) < 16;
    };
    auto lastDoc = [&] {
        const sc2peer::Report r = peer.report();
        return r.docs.empty() ? std::string() : r.docs.back();
    };

    caster->SetMetaData(track("Artist A", "Song A", *wxRED));
    Press();
    ASSERT_TRUE(RunUntil([&] { return caster->GetEncoder() != 0; })) << S(Status());
    ASSERT_TRUE(RunUntil([&] { return !peer.report().playingArt.empty(); })) << lastDoc();
    EXPECT_NE(lastDoc().find("<TIT2>Song A</TIT2><TPE1>Artist A</TPE1>"), std::string::npos) << lastDoc();
    EXPECT_NE(lastDoc().find("<TRSN>Show</TRSN>"), std::string::npos) << lastDoc();
    EXPECT_TRUE(coverIs(peer.report().playingArt, *wxRED));

    caster->SetMetaData(track("B & C", "Caf\xc3\xa9 <live>", *wxBLUE));
    EXPECT_TRUE(RunUntil([&] { return lastDoc().find("<TIT2>Caf\xc3\xa9 &lt;live&gt;</TIT2>") != std::string::npos; }))
        << lastDoc();
    EXPECT_NE(lastDoc().find("<TPE1>B &amp; C</TPE1>"), std::string::npos) << lastDoc();
    EXPECT_TRUE(RunUntil([&] { return coverIs(peer.report().playingArt, *wxBLUE); }));

    // The server drops the source; the new connection gets the latest
    // document again.
    const size_t documents = peer.report().docs.size();
    peer.dropSession();
    ASSERT_TRUE(RunUntil([&] { return peer.report().docs.size() > documents; })) << S(Status());
    EXPECT_NE(lastDoc().find("<TIT2>Caf\xc3\xa9 &lt;live&gt;</TIT2>"), std::string::npos) << lastDoc();

    Press();
    EXPECT_EQ(caster->GetEncoder(), 0u);
    ASSERT_TRUE(RunUntil([&] { return peer.report().closed; }));
    const sc2peer::Report r = peer.report();
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    EXPECT_EQ(r.password, "secret123");
    EXPECT_EQ(r.name, "Show");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(CasterStream, DestroyedWhileConnecting)
{
    // a server that takes the connection and never answers
    int port = 0;
    const int silent = loopback::silentListener(port);
    ASSERT_GE(silent, 0);
    caster->settings.type = "icecast2";
    caster->settings.server = "127.0.0.1";
    caster->settings.port = wxString::Format("%d", port);
    TrackMetaData track;
    track.title = "Pending";
    caster->SetMetaData(track);
    Press();
    ProcessEventsFor(300);
    caster->Destroy();
    ProcessEvents();
    EXPECT_TRUE(collector->casters.empty());
    close(silent);
    EXPECT_TRUE(vlt::CastLink::WaitForWorkers(kHangMs));
    ProcessEvents();  // what the workers left queued
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

} // namespace
