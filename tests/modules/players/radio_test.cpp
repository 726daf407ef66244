// The stream player in a real main frame against a loopback ICY station:
// start with fade, title changes, stop with fade; failing, slow, stalled and
// silent stations; cancelling a connect; closing the showdeck meanwhile; the
// settings rows, labels, remote commands and the settings dialog.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "InformationBar.h"
#include "PulledOutput.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioOutput.h"
#include "controls/vltFadeTimeChoice.h"
#include "frame_fixture.h"
#include "modules/players/StationConnect.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "remote/MidiTrigger.h"
#include "station_server.h"
#include "vltaudio.h"

using frametest::S;

namespace {

// Waits for every connect to end; a connect reports before its worker
// ends, so what it queued for the window thread is queued by then.
bool AllConnectsEnded()
{
    return vlt::StationConnect::WaitForAll(kHangMs);
}

// What the window thread has queued is handled: a second box that a fault
// would show is shown by then.
void HandleWhatIsQueued()
{
    ProcessEventsFor(200);
}

class Radio : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite()
    {
        InitAudioSystem();
        station = new stationtest::Station(1000);
    }
    static void TearDownTestSuite()
    {
        delete station;
        station = nullptr;
    }

    void SetUp() override
    {
        FrameTest::SetUp();
        station->Resume();
        MakeFrame(true);
        // A stream starts only into an output that reaches an open one: the
        // module's is routed to this one, which nothing pulls but the test.
        device = AddPulledOutput("Main out");
        radio = AddRadio(-1);
    }

    void TearDown() override
    {
        FrameTest::TearDown();
        DeletePulledOutputs();
        // every connect has ended and every stream it made is gone
        EXPECT_TRUE(AllConnectsEnded());
        EXPECT_TRUE(RunUntil([] { return station->Serving() == 0; }));
    }

    VeltamoModuleRadio* AddRadio(int id)
    {
        VeltamoModule* module = CreateModuleByType("radio", frame->modulePanel, id);
        frame->AddModule(module, wxEmptyString, wxEmptyString, true, true, false);
        return dynamic_cast<VeltamoModuleRadio*>(module);
    }

    static void Click(wxWindow* button, int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    void ClickStart() { Click(radio->startButton, radio->startButtonId); }
    void ClickStop() { Click(radio->stopButton, radio->stopButtonId); }

    std::string Status() const { return S(radio->statusText->GetLabelText()); }

    // The peak of one block of the module's output, and when it was pulled
    // (ms after the first; by then, on the steady clock).
    struct Block
    {
        long at;
        float peak;
        std::chrono::steady_clock::time_point pulled;
    };

    // Pulls the module's output, through the output it is routed to, in real
    // time, 10 ms a block, handling events in between, for ms. Fades run on
    // the clock, so a block is told by when it was pulled, not by its number:
    // a loaded machine pulls fewer of them.
    std::vector<Block> Play(int ms) { return Pull(ms, {}); }
    // The same until until() holds; only a hang gives up.
    std::vector<Block> PlayUntil(const std::function<bool()>& until) { return Pull(kHangMs, until); }

    std::vector<Block> Pull(int ms, const std::function<bool()>& until)
    {
        std::vector<Block> blocks;
        std::vector<float> block(size_t(outputVirtual::kRate / 100) * 2);
        wxStopWatch watch;
        while (watch.Time() < ms) {
            const long at = watch.Time();
            const DWORD got =
                BASS_ChannelGetData(device->outStream, block.data(), DWORD(block.size() * sizeof(float)));
            const auto pulled = std::chrono::steady_clock::now();
            float peak = 0;
            if (got != DWORD(-1))
                for (size_t i = 0; i < got / sizeof(float); ++i) peak = std::max(peak, std::fabs(block[i]));
            blocks.push_back({at, peak, pulled});
            ProcessEventsFor(10);
            if (until && until()) break;
        }
        return blocks;
    }

    // The peak of the blocks pulled from fromMs until before toMs.
    static float Peak(const std::vector<Block>& blocks, long fromMs, long toMs)
    {
        float p = 0;
        for (const Block& b : blocks)
            if (b.at >= fromMs && b.at < toMs) p = std::max(p, b.peak);
        return p;
    }

    // The one message box shown so far; null when there is none, or when
    // anything else came before the operator besides it (a box of the log
    // is a second box too).
    static const RecordedInteraction* OnlyBox()
    {
        const std::vector<RecordedInteraction>& calls = Scripted().calls;
        if (calls.size() != 1 || calls[0].kind != "MessageBox") return nullptr;
        return &calls[0];
    }
    // What came before the operator so far, for a failure's message.
    static std::string Shown()
    {
        std::string text;
        for (const RecordedInteraction& call : Scripted().calls) {
            text += "\n" + call.kind + ": " + S(call.message);
            for (const wxString& message : call.messages) text += " | " + S(message);
        }
        return text;
    }

    void ExpectIdle()
    {
        EXPECT_FALSE(radio->IsStreaming());
        EXPECT_EQ(radio->stream, 0u);
        EXPECT_TRUE(radio->startButton->IsEnabled());
        EXPECT_FALSE(radio->stopButton->IsEnabled());
        EXPECT_EQ(Status(), "Not streaming");
    }

    static stationtest::Station* station;
    InformationBar bar;
    VeltamoModuleRadio* radio = nullptr;
    vltAudioOutput* device = nullptr;
};
stationtest::Station* Radio::station = nullptr;

TEST_F(Radio, StartsWithAFadeShowsTitleChangesAndStopsWithAFade)
{
    std::string address = station->Url("/station");
    const size_t host = address.find("127.0.0.1");
    ASSERT_NE(host, std::string::npos);
    address.replace(host, 9, "localhost");
    radio->SetUrl(address);
    radio->fadeIn = 1000;
    radio->fadeOut = 1000;
    ExpectIdle();
    const int answeredBefore = station->Answered();

    ClickStart();
    EXPECT_TRUE(radio->IsStreaming());
    EXPECT_TRUE(radio->IsConnecting());
    EXPECT_FALSE(radio->startButton->IsEnabled());
    EXPECT_TRUE(radio->stopButton->IsEnabled());
    EXPECT_EQ(Status(), "Connecting ...");
    // opened with the loopback address; the box keeps the address as set
    EXPECT_EQ(S(radio->url), station->Url("/station"));
    EXPECT_EQ(S(radio->infoBox->GetStaticBox()->GetLabelText()), address);

    // the fade starts on the window thread, with the stream, after the
    // last look that found no stream
    auto noStreamYet = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil(
        [&] {
            if (radio->stream != 0) return true;
            noStreamYet = std::chrono::steady_clock::now();
            return false;
        }));
    EXPECT_EQ(station->Answered(), answeredBefore + 1);
    EXPECT_FALSE(radio->startButton->IsEnabled());
    EXPECT_TRUE(radio->stopButton->IsEnabled());

    // Fades in over a second. The fade runs on the clock, so a block is no
    // louder than the fade could have come by the time it was pulled,
    // however late a held-up window thread pulled it; a tenth of the full
    // level is for the decoder's peaks.
    const std::vector<Block> in = Play(2500);
    const float full = Peak(in, 1500, 2500);
    EXPECT_GT(full, 0.3f);
    float loudest = 0;  // the most a block passed what its fade allowed, as a share of the full level
    long loudestAt = 0;
    double fadedThen = 0;
    for (const Block& b : in) {
        const double faded =
            std::chrono::duration<double, std::milli>(b.pulled - noStreamYet).count() / radio->fadeIn;
        if (faded >= 0.9) break;  // within a tenth of the full level
        const float over = b.peak / full - float(faded);
        if (over > loudest) {
            loudest = over;
            loudestAt = b.at;
            fadedThen = faded;
        }
    }
    EXPECT_LT(loudest, 0.1f) << "the block pulled " << loudestAt << " ms in, when the fade was at most "
                             << fadedThen * 100 << "% of the way";
    EXPECT_TRUE(RunUntil([&] { return Status() == "First Song\n44.1 kHz, 128.00 kb/s"; })) << Status();

    station->SetTitle("Second Song");
    PlayUntil([&] { return Status() == "Second Song\n44.1 kHz, 128.00 kb/s"; });
    EXPECT_EQ(Status(), "Second Song\n44.1 kHz, 128.00 kb/s");

    // fades out over a second; the timer frees the stream after that
    wxStopWatch fading;
    ClickStop();
    EXPECT_TRUE(radio->stopping);
    EXPECT_NE(radio->stream, 0u);
    EXPECT_TRUE(radio->IsStreaming());
    EXPECT_FALSE(radio->startButton->IsEnabled());
    EXPECT_FALSE(radio->stopButton->IsEnabled());
    const std::vector<Block> out = PlayUntil([&] { return radio->stream == 0; });
    EXPECT_GT(Peak(out, 0, 100), 0.1f);
    EXPECT_GE(fading.Time(), 900);  // not freed before the fade ended
    ExpectIdle();
    EXPECT_LT(Peak(Play(200), 0, 200), 0.001f);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    EXPECT_TRUE(RunUntil([] { return station->Serving() == 0; }));

    // the next save stores the address that was opened
    radio->SaveModuleData(false);
    const std::vector<ModuleSettingRow> rows = radio->ReadSettingRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(S(rows[0].name), "url");
    EXPECT_EQ(S(rows[0].value), station->Url("/station"));
}

// The result of a start comes later, on its own: a station that does not
// open says why in the information bar, once, in the words of a station,
// and no box waits for an answer.
TEST_F(Radio, AStationThatCannotBeOpenedSaysWhyInTheBar)
{
    struct Case
    {
        const char* name;
        std::string url;
        const char* said;
    };
    const Case cases[] = {
        {"nobody listens", stationtest::Station::RefusedUrl(),
         "Could not start stream (Error: no answer from the station)."},
        {"the default address", "not configured", "Could not start stream (Error: no address set)."},
        {"no address at all", "", "Could not start stream (Error: no address set)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Reset();
        bar.Take();
        radio->SetUrl(c.url);
        ClickStart();
        ASSERT_TRUE(RunUntil([&] { return !radio->IsConnecting(); }));
        HandleWhatIsQueued();
        EXPECT_TRUE(Scripted().calls.empty()) << Shown();
        EXPECT_EQ(bar.Take(), c.said);
        ExpectIdle();
    }
}

// An address pasted into the settings with blanks around it is taken
// without them, and the station opens.
TEST_F(Radio, AnAddressConfirmedWithBlanksAroundItIsTakenWithout)
{
    const std::string address = station->Url("/station");
    for (const std::string& typed : {"  " + address + " ", "\t" + address + "\n", address}) {
        SCOPED_TRACE(typed);
        Scripted().Reset();
        Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
            for (wxWindow* child : dialog.GetChildren())
                if (auto* text = dynamic_cast<wxTextCtrl*>(child)) text->ChangeValue(wxString::FromUTF8(typed));
            return int(wxID_OK);
        });
        radio->ShowSettings();
        EXPECT_EQ(S(radio->url), address);
    }
    ClickStart();
    ASSERT_TRUE(RunUntil([&] { return !radio->IsConnecting(); }));
    HandleWhatIsQueued();
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u) << Shown();
    EXPECT_TRUE(radio->stream != 0);
    ClickStop();
    EXPECT_TRUE(RunUntil([&] { return radio->stream == 0; }));
}

TEST_F(Radio, StopStopAllAndStopCommandCancelAConnect)
{
    enum Way { StopButton, StopAll, StopCommand };
    for (Way way : {StopButton, StopAll, StopCommand}) {
        SCOPED_TRACE(way);
        Scripted().Reset();
        radio->SetUrl(station->Url("/slow"));
        const int answeredBefore = station->Answered();
        ClickStart();
        ASSERT_TRUE(radio->IsConnecting());

        // a second start while connecting is refused
        radio->StartStream();
        const RecordedInteraction* box = OnlyBox();
        ASSERT_NE(box, nullptr) << Shown();
        EXPECT_EQ(S(box->message), "Please stop the playing stream!");
        EXPECT_EQ(S(box->caption), "Message");
        EXPECT_TRUE(radio->IsConnecting());
        EXPECT_FALSE(radio->startButton->IsEnabled());

        if (way == StopButton) {
            ClickStop();
        } else if (way == StopAll) {
            wxGetApp().StopAll(false, 0);
        } else {
            RemoteCommand command;
            command.command = "stopstream";
            radio->OnRemoteCommand(command);
        }
        ExpectIdle();

        // the station still answers the cancelled request; what the worker
        // opened is freed and nothing starts playing
        ASSERT_TRUE(RunUntil([&] { return station->Answered() > answeredBefore; }));
        EXPECT_TRUE(AllConnectsEnded());
        EXPECT_TRUE(RunUntil([] { return station->Serving() == 0; }));
        HandleWhatIsQueued();
        ExpectIdle();
        EXPECT_EQ(Scripted().Count("MessageBox"), 1u);
    }
}

// The module's output stops reaching a device while a station plays, or
// while one that does not answer is being connected: its only route
// unticked in the mixer, its only output deleted, its card pulled. Nothing
// would pull the stream: it would stand there with Stop enabled, and jump in
// when the output is back. At once the module is idle as after a stop, its
// connection to the station closed, and one line in the information bar
// says whose output is not open, no box. A start meanwhile is refused with
// that line and connects to no station. Once the output is back nothing
// starts by itself; the next start plays and the line goes.
TEST_F(Radio, AnOutputThatGoesStopsTheStreamAndSaysSo)
{
    const char* const notOpen = "Could not start playing: the output of Stream player is not open.";
    const std::vector<OutputWay> ways =
        WaysTheOutputGoes([this] { return radio->output; }, device, [this] { device = DeleteAsTheMixerDoes(device, "Booth"); });
    radio->fadeIn = 0;
    for (const OutputWay& way : ways) {
        for (const bool connecting : {false, true}) {
            SCOPED_TRACE(std::string(way.what) + (connecting ? ", while connecting" : ", while playing"));
            // a station that does not answer: no answer ends the connect
            radio->SetUrl(station->Url(connecting ? "/mute" : "/station"));
            ClickStart();
            if (!connecting) {
                ASSERT_TRUE(RunUntil([&] { return radio->stream != 0; }, 30000));
                ASSERT_GT(Peak(Play(1000), 300, 1000), 0.3f);
            }
            ASSERT_TRUE(radio->IsStreaming());
            frame->ShowInfoMessage(wxEmptyString);
            ProcessEvents();
            Scripted().Reset();

            way.takeAway();
            ASSERT_FALSE(radio->output->ReachesOpenOutput());
            ASSERT_TRUE(RunUntil([&] { return !frame->shownInfoMessage.empty(); }, 30000));
            EXPECT_EQ(S(frame->shownInfoMessage), notOpen);
            EXPECT_TRUE(frame->infoBar->IsShown());
            EXPECT_TRUE(Scripted().calls.empty()) << Shown();
            ExpectIdle();
            EXPECT_TRUE(RunUntil([] { return station->Serving() == 0; }, 30000)) << "the station still sends";

            // a start meanwhile connects to no station
            frame->ShowInfoMessage(wxEmptyString);
            radio->SetUrl(station->Url("/station"));
            ClickStart();
            EXPECT_EQ(S(frame->shownInfoMessage), notOpen);
            EXPECT_TRUE(Scripted().calls.empty()) << Shown();
            ExpectIdle();

            way.bringBack();
            ASSERT_TRUE(radio->output->ReachesOpenOutput());
            ProcessEventsFor(500);
            ExpectIdle();

            ClickStart();
            ASSERT_TRUE(RunUntil([&] { return radio->stream != 0; }, 30000));
            EXPECT_EQ(S(frame->shownInfoMessage), "") << "the line stays while a stream plays";
            EXPECT_GT(Peak(Play(1000), 300, 1000), 0.3f);
            radio->StopStream(0);
            ASSERT_TRUE(RunUntil([&] { return radio->stream == 0; }, 30000));

            // the next case starts on a fresh output
            radio->output->DisconnectAll();
            DeletePulledOutputs();
            device = AddPulledOutput("Main out");
            ASSERT_TRUE(radio->output->ConnectOutput(0));
            ProcessEvents();
        }
    }
}

TEST_F(Radio, AStationThatFallsSilentLeavesTheModuleIdle)
{
    radio->SetUrl(station->Url("/station"));
    radio->fadeIn = 0;
    ClickStart();
    ASSERT_TRUE(RunUntil([&] { return radio->stream != 0; }));
    EXPECT_GT(Peak(Play(1500), 500, 1500), 0.3f);

    // The audio library gives up on a server after 10 s of silence; the
    // module's watch, once a second, frees the stream at its first tick
    // that finds it ended. Seen before the module's own handler runs.
    struct Ticks
    {
        int findingItEnded = 0;
        std::vector<int> intervals;
    };
    auto ticks = std::make_shared<Ticks>();  // the handler stays bound to the module
    VeltamoModuleRadio* watched = radio;
    radio->Bind(wxEVT_TIMER, [ticks, watched](wxTimerEvent& event) {
        if (watched->stream && BASS_ChannelIsActive(watched->stream) == BASS_ACTIVE_STOPPED)
            ++ticks->findingItEnded;
        ticks->intervals.push_back(watched->timer.GetInterval());
        event.Skip();
    });
    station->FallSilent();
    PlayUntil([&] { return radio->startButton->IsEnabled(); });
    ExpectIdle();
    EXPECT_EQ(ticks->findingItEnded, 1);
    ASSERT_FALSE(ticks->intervals.empty());
    for (int interval : ticks->intervals) EXPECT_LE(interval, 1000);
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);

    // and it starts again when the station is back
    station->Resume();
    ClickStart();
    EXPECT_TRUE(RunUntil([&] { return radio->stream != 0; }));
    radio->StopStream(0);
    EXPECT_TRUE(RunUntil([&] { return radio->stream == 0; }));
}

TEST_F(Radio, TheWindowsAnswerWhileAStationStalls)
{
    radio->SetUrl(station->Url("/mute"));
    ProcessEventsFor(200);  // the new frame's own drawing and layout first
    ClickStart();
    // the click has returned, and the connect still runs: it did not wait
    EXPECT_EQ(vlt::StationConnect::Running(), 1);
    ASSERT_TRUE(radio->IsConnecting());

    // The connect stalls until the audio library gives up after 5 s; all
    // the while the window thread goes on handling its events: what is
    // queued to it in each round is handled in that round, while the
    // connect still runs. A handler that waited for the connect would hold
    // every round after it until the connect ended.
    wxStopWatch stall;
    int rounds = 0, handledWhileConnecting = 0;
    while (radio->IsConnecting() && stall.Time() < kHangMs) {
        ++rounds;
        wxTheApp->CallAfter([&] {
            if (vlt::StationConnect::Running() > 0) ++handledWhileConnecting;
        });
        ProcessEvents();
        wxMilliSleep(5);
    }
    EXPECT_GE(stall.Time(), 4500);
    EXPECT_GE(handledWhileConnecting, std::min(rounds, 3)) << "of " << rounds << " rounds";
    HandleWhatIsQueued();
    EXPECT_TRUE(Scripted().calls.empty()) << Shown();
    EXPECT_EQ(InformationBar::Shown(), "Could not start stream (Error: no answer from the station).");
    ExpectIdle();
}

TEST_F(Radio, ClosingTheShowdeckLeavesNoStreamBehind)
{
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "connecting");
        if (!frame) {
            MakeFrame(true);
            radio = AddRadio(-1);
        }
        radio->SetUrl(station->Url(playing ? "/station" : "/slow"));
        const int answeredBefore = station->Answered();
        ClickStart();
        if (playing) {
            ASSERT_TRUE(RunUntil([&] { return radio->stream != 0; }));
            Play(300);
        }

        frame->closeShowdeck();
        radio = nullptr;
        EXPECT_TRUE(frametest::ModulesOf("radio").empty());

        // the station answered (late, when connecting), and the stream is
        // freed: its listener leaves
        EXPECT_TRUE(RunUntil([&] { return station->Answered() > answeredBefore; }));
        EXPECT_TRUE(AllConnectsEnded());
        EXPECT_TRUE(RunUntil([] { return station->Serving() == 0; }));
        EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
        frame->Destroy();
        ProcessEvents();
    }
}

TEST_F(Radio, SettingsRowsLoadSaveAndLabel)
{
    // Stored rows of a module, read when it is added, written back in order.
    VeltamoWXApp& app = wxGetApp();
    struct Case
    {
        const char* name;
        std::vector<ModuleSettingRow> rows;
        wxString url;
        unsigned fadeIn, fadeOut;
        bool startTrigger, stopTrigger, startHotkey;
        std::vector<ModuleSettingRow> saved;  // without the hotkey rows
    };
    const Case cases[] = {
        {"everything",
         {{"url", "http://radio.example/a?x=1&y='2'"},
          {"fadein", "500"},
          {"fadeout", " -7"},
          {"midi_trigger_startstream", "note_on;1;60"},
          {"midi_trigger_stopstream", ""},
          {"hotkey_startstream", "340,1,0,0"},
          {"unknown", "x"}},
         "http://radio.example/a?x=1&y='2'",
         500,
         0,
         true,
         false,
         true,
         {{"url", "http://radio.example/a?x=1&y='2'"},
          {"fadein", "500"},
          {"fadeout", "0"},
          {"midi_trigger_startstream", "note_on;1;60"}}},
        {"defaults and unreadable numbers",
         {{"fadein", "abc"}, {"midi_trigger_stopstream", "note_on;2;61"}},
         "not configured",
         0,
         2000,
         false,
         true,
         false,
         {{"url", "not configured"}, {"fadein", "0"}, {"fadeout", "2000"}, {"midi_trigger_stopstream", "note_on;2;61"}}},
    };
    int id = 9100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString key = wxString::Format("radio_%d", ++id);
        VeltamoModule::WriteSettingRows(app.database, key, c.rows, false);
        VeltamoModuleRadio* loaded = AddRadio(id);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->url, c.url);
        // the box shows the address once one is set
        EXPECT_EQ(S(loaded->infoBox->GetStaticBox()->GetLabelText()), c.rows[0].name == "url" ? S(c.url) : "Information");
        EXPECT_EQ(loaded->fadeIn, c.fadeIn);
        EXPECT_EQ(loaded->fadeOut, c.fadeOut);
        EXPECT_EQ(loaded->startTrigger != nullptr, c.startTrigger);
        EXPECT_EQ(loaded->stopTrigger != nullptr, c.stopTrigger);
        EXPECT_EQ(loaded->output->channelId, key);

        const wxString hotkey = loaded->GetHotkeyText("startstream");
        EXPECT_EQ(!hotkey.empty(), c.startHotkey);
        wxString startLabel = "Start";
        if (c.startHotkey) startLabel += " (" + hotkey + " | C3)";
        EXPECT_EQ(S(loaded->startButton->GetLabelText()), S(startLabel));
        wxString stopLabel = "Stop";
        if (c.stopTrigger) {
            MidiMessage note;
            note.FromString("note_on;2;61");
            stopLabel += " (" + note.GetNoteName() + ")";
        }
        EXPECT_EQ(S(loaded->stopButton->GetLabelText()), S(stopLabel));

        loaded->SaveModuleData(false);
        frametest::ExpectSettingRows(*loaded, "hotkey_startstream", c.startHotkey, c.saved);
        // removing only leaves no row behind
        loaded->SaveModuleData(true);
        EXPECT_EQ(frametest::CountRows(key), 0);
    }
    // A key's name is shown as it is, never taken as a mnemonic.
    VeltamoModuleRadio* amp = AddRadio(++id);
    ASSERT_NE(amp, nullptr);
    app.RegisterHotkey("startstream", "38,0,0,1", amp);
    app.RegisterHotkey("stopstream", "38,0,0,1", amp);
    amp->UpdateStartLabel(wxEmptyString);
    amp->UpdateStopLabel(wxEmptyString);
    EXPECT_EQ(S(amp->startButton->GetLabelText()), "Start (Shift-&)");
    EXPECT_EQ(S(amp->stopButton->GetLabelText()), "Stop (Shift-&)");
}

TEST_F(Radio, RemoteCommandsActOnPressesOnly)
{
    struct Case
    {
        const char* name;
        const char* command;
        bool flag;
        int intValue;
        float floatValue;
        bool connects;
        size_t boxes;
    };
    const Case cases[] = {
        {"start, flag", "startstream", true, 0, 0.0f, true, 0},
        {"start, integer 1", "startstream", false, 1, 0.0f, true, 0},
        {"start, real 1.0", "startstream", false, 0, 1.0f, true, 0},
        {"start, no press", "startstream", false, 0, 0.0f, false, 0},
        {"start, integer 2", "startstream", false, 2, 0.5f, false, 0},
        {"stop, no press", "stopstream", false, 0, 0.0f, false, 0},
        {"stop without a stream", "stopstream", true, 0, 0.0f, false, 1},
        {"another command", "pauseplay", true, 1, 1.0f, false, 0},
    };
    radio->SetUrl(station->Url("/slow"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted().Reset();
        RemoteCommand command;
        command.command = c.command;
        command.flag = c.flag;
        command.intValue = c.intValue;
        command.floatValue = c.floatValue;
        radio->OnRemoteCommand(command);
        EXPECT_EQ(radio->IsConnecting(), c.connects);
        EXPECT_EQ(Scripted().Count("MessageBox"), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(S(Scripted().calls[0].message), "No stream playing!");
        }
        if (radio->IsConnecting()) radio->StopStream(-1);
        ExpectIdle();
    }
}

TEST_F(Radio, TheSettingsDialogSetsAddressAndFades)
{
    for (int answer : {wxID_OK, wxID_CANCEL}) {
        SCOPED_TRACE(answer == wxID_OK ? "OK" : "Cancel");
        radio->SetUrl("http://old.example/");
        radio->fadeIn = 2000;
        radio->fadeOut = 2000;
        wxString shownUrl;
        std::vector<unsigned> shownFades;
        Scripted().modalAnswers.push_back([&](wxDialog& dialog) {
            EXPECT_EQ(S(dialog.GetTitle()), "Stream player settings");
            int choice = 0;
            for (wxWindow* child : dialog.GetChildren()) {
                if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(child)) {
                    shownUrl = text->GetValue();
                    text->SetValue("http://new.example/live?a=1&b=2");
                }
                if (vltFadeTimeChoice* fade = dynamic_cast<vltFadeTimeChoice*>(child)) {
                    shownFades.push_back(fade->GetFadeTime());
                    fade->SetFadeTime(choice++ == 0 ? 250 : 1234);
                }
            }
            return answer;
        });
        Click(radio, radio->settingsButtonId);
        EXPECT_EQ(S(shownUrl), "http://old.example/");
        EXPECT_EQ(shownFades, (std::vector<unsigned>{2000, 2000}));
        const bool ok = answer == wxID_OK;
        EXPECT_EQ(S(radio->url), ok ? "http://new.example/live?a=1&b=2" : "http://old.example/");
        EXPECT_EQ(S(radio->infoBox->GetStaticBox()->GetLabelText()), S(radio->url));
        EXPECT_EQ(radio->fadeIn, ok ? 250u : 2000u);
        EXPECT_EQ(radio->fadeOut, ok ? 1234u : 2000u);
    }
}

TEST_F(Radio, AMetadataSyncForAModuleThatIsGoneChangesNothing)
{
    // The sync names the module by number: a number of no live module, and
    // the number of a module that was removed, find nothing.
    VeltamoModuleRadio* other = new VeltamoModuleRadio(frame->modulePanel, -1);
    const unsigned long gone = other->instance;
    EXPECT_EQ(VeltamoModuleRadio::FindByInstance(gone), other);
    other->Destroy();
    EXPECT_EQ(VeltamoModuleRadio::FindByInstance(gone), nullptr);
    EXPECT_EQ(VeltamoModuleRadio::FindByInstance(radio->instance), radio);
    radio->statusText->SetLabelText("untouched");
    VeltamoModuleRadio::MetaSyncProc(0, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(gone)));
    VeltamoModuleRadio::MetaSyncProc(0, 0, 0, reinterpret_cast<void*>(uintptr_t(0)));
    ProcessEvents();
    EXPECT_EQ(Status(), "untouched");
    VeltamoModuleRadio::MetaSyncProc(0, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(radio->instance)));
    ProcessEvents();
    EXPECT_EQ(Status(), "Not streaming");
}

}  // namespace
