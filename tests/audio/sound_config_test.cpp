// The sound set-up's round trip through the configuration file: outputs,
// inputs and routes read at start-up in file order and written back at
// shut-down so the next start gets the same set-up.
#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "channel_support.h"
#include "vltaudio.h"

// Output names readable in a failure.
void PrintTo(const wxString& text, std::ostream* os) { *os << '"' << text.utf8_str() << '"'; }

namespace {

const std::string kConfigPath = fixtures::dir() + "/Veltamo5";

void UseConfig(const std::string& text)
{
    std::ofstream(kConfigPath, std::ios::trunc) << text;
    delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, kConfigPath, wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE));
}

// The file as written, "group/key" -> value.
std::map<std::string, std::string> Written() { return WrittenConfig(kConfigPath); }

std::vector<wxString> RoutedTo(const outputVirtual* v)
{
    std::vector<wxString> names;
    for (const VirtualOutputConnection& c : v->GetConnections()) names.push_back(c.output->GetName());
    return names;
}

// One start: outputs and inputs from the file, then the player's and the
// pre-listen output's routes.
struct Start
{
    outputVirtual* player = nullptr;
    outputVirtual* pfl = nullptr;
    Start()
    {
        VeltamoWXApp& app = wxGetApp();
        app.InitSoundHardware();
        player = new outputVirtual("Player");
        player->channelId = "player_1";
        app.AddVirtualOutput(player);
        pfl = new outputVirtual("Editor");
        pfl->channelId = "pfl";
        pfl->talkoverEnabled = false;
        app.AddVirtualOutput(pfl);
    }
    // The shut-down: modules and the pre-listen output, then the hardware.
    void Stop()
    {
        VeltamoWXApp& app = wxGetApp();
        app.RemoveVirtualOutput(player, true);
        app.RemoveVirtualOutput(pfl, false);
        app.UnInitSoundHardware();
        EXPECT_TRUE(app.outputs.empty());
        EXPECT_TRUE(app.inputs.empty());
        EXPECT_TRUE(app.virtualOutputs.empty());
    }
};

const char* kTwoOutputs = "[outputs/0]\ndriver=dummy\nuuid=dummy\ncaption=B\nvolume=90\n"
                          "[outputs/1]\ndriver=dummy\nuuid=dummy\ncaption=A\n";

// Eleven outputs O0..O10, written the way the program writes them.
std::string ElevenOutputs()
{
    std::string text;
    for (int i = 0; i < 11; ++i)
        text += "[outputs/" + std::to_string(i) + "]\ndriver=dummy\nuuid=dummy\ncaption=O" + std::to_string(i) + "\n";
    return text;
}

// Output 2's card is away at the start: a channel routed there alone is
// connected nowhere and reaches no open output; once the card is back it
// plays there and nowhere else. The other channel keeps where it plays.
void ExpectCardMissingThenBack(Start& s, const std::vector<wxString>& player, const std::vector<wxString>& pfl)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_EQ(app.outputs.size(), 3u);
    EXPECT_FALSE(app.outputs[2]->IsInitialised());
    const auto meanwhile = [](const std::vector<wxString>& routed) {
        return routed == std::vector<wxString>{"USB"} ? std::vector<wxString>{} : routed;
    };
    EXPECT_EQ(RoutedTo(s.player), meanwhile(player)) << "player, card away";
    EXPECT_EQ(RoutedTo(s.pfl), meanwhile(pfl)) << "pre-listen, card away";
    EXPECT_EQ(s.player->ReachesOpenOutput(), !meanwhile(player).empty());
    EXPECT_EQ(s.pfl->ReachesOpenOutput(), !meanwhile(pfl).empty());
    AudioChannelConfig back = app.outputs[2]->GetConfig();
    back.driver = back.uuid = "dummy";
    ASSERT_TRUE(app.outputs[2]->Init(back, true));
    EXPECT_EQ(RoutedTo(s.player), player) << "player, card back";
    EXPECT_EQ(RoutedTo(s.pfl), pfl) << "pre-listen, card back";
    EXPECT_TRUE(s.player->ReachesOpenOutput());
    EXPECT_TRUE(s.pfl->ReachesOpenOutput());
}

// The mixer's "Delete output", its question answered: every channel leaves
// it, the stored routes forget it, and it goes.
void DeleteOutput(size_t index)
{
    VeltamoWXApp& app = wxGetApp();
    ASSERT_LT(index, app.outputs.size());
    vltAudioOutput* output = app.outputs[index];
    for (outputVirtual* source : app.virtualOutputs) source->DisconnectOutput(output);
    app.ForgetOutput(output);
    app.outputs.erase(app.outputs.begin() + long(index));
    delete output;
}

TEST(SoundConfig, RoundTripTable)
{
    InitAudioSystem();
    struct Case
    {
        const char* what;
        std::string file;
        std::function<void(Start&)> change;              // while running
        std::map<std::string, std::string> written;      // keys after shut-down
        std::vector<std::string> absent;                 // keys not written
        std::function<void(Start&)> afterReload;
    };
    const Case cases[] = {
        {"outputs, inputs and routes in file order",
         std::string(kTwoOutputs) +
             "[inputs/a]\ndriver=dummy\nuuid=dummy\ncaption=Y\n[inputs/b]\ndriver=dummy\nuuid=dummy\ncaption=X\n"
             "[routes/inputs/0]\nvolume=70\n[routes/inputs/0/devices]\n0=1\n"
             "[routes/player_1/devices]\n0=1\n1=0\n[routes/pfl]\ntalkover=0\n",
         nullptr,
         {{"outputs/0/caption", "B"}, {"outputs/0/volume", "90"}, {"outputs/1/caption", "A"},
          {"outputs/0/driver", "dummy"}, {"outputs/0/devicecaption", "Dummy output"}, {"outputs/0/channel1", "-1"},
          {"outputs/0/samplerate", "44100"}, {"inputs/0/caption", "Y"}, {"inputs/1/caption", "X"},
          {"routes/player_1/devices/0", "1"}, {"routes/player_1/devices/1", "0"}, {"routes/player_1/caption", "Player"},
          {"routes/inputs/0/devices/0", "1"}, {"routes/inputs/0/volume", "70"}, {"routes/inputs/0/talkover", "1"},
          {"routes/inputs/1/devices/0", "0"}, {"routes/pfl/talkover", "0"}, {"routes/pfl/devices/0", "0"}},
         {"outputs/2/caption", "inputs/2/caption", "inputs/a/caption"},
         [](Start& s) {
             VeltamoWXApp& app = wxGetApp();
             ASSERT_EQ(app.outputs.size(), 2u);
             EXPECT_EQ(app.outputs[0]->GetName(), "B");
             EXPECT_EQ(app.outputs[0]->GetVolume(), 90);
             ASSERT_EQ(app.inputs.size(), 2u);
             EXPECT_EQ(app.inputs[0]->channelId, "inputs/0");
             EXPECT_EQ(app.inputs[1]->channelId, "inputs/1");
             EXPECT_EQ(RoutedTo(app.inputs[0]), std::vector<wxString>{"A"});
             EXPECT_EQ(app.inputs[0]->GetVolume(), 70);
             // cleared by the input's Init, set again by its routing
             EXPECT_TRUE(app.inputs[0]->talkoverEnabled);
             EXPECT_EQ(RoutedTo(s.player), (std::vector<wxString>{"A", "B"}));
             EXPECT_FALSE(s.pfl->talkoverEnabled);
             // a later Init (the watchdog's re-open, the mixer's hardware
             // settings) keeps the operator's choice, on or off
             for (bool on : {false, true})
                 for (vltAudioInput* input : app.inputs) {
                     input->talkoverEnabled = on;
                     input->Init(input->GetConfig(), true);
                     EXPECT_EQ(input->talkoverEnabled, on) << input->channelId;
                 }
         }},
        {"a muted channel stores the volume it had before muting",
         std::string(kTwoOutputs) + "[routes/player_1]\nvolume=65\n",
         [](Start& s) {
             s.player->SetMute(true);
             wxGetApp().outputs[1]->SetVolume(40);
             wxGetApp().outputs[1]->SetMute(true);
         },
         {{"routes/player_1/volume", "65"}, {"outputs/1/volume", "40"}},
         {},
         [](Start& s) {
             EXPECT_EQ(s.player->GetVolume(), 65);
             EXPECT_EQ(wxGetApp().outputs[1]->GetVolume(), 40);
         }},
        {"an output never opened is skipped and a route to the one after it follows",
         std::string(kTwoOutputs) + "[routes/player_1/devices]\n0=1\n",
         [](Start&) {
             VeltamoWXApp& app = wxGetApp();
             app.outputs.insert(app.outputs.begin() + 1, new vltAudioOutput("Unset"));
         },
         {{"outputs/0/caption", "B"}, {"outputs/1/caption", "A"}, {"routes/player_1/devices/0", "1"}},
         {"outputs/2/caption", "routes/player_1/devices/1"},
         [](Start& s) {
             ASSERT_EQ(wxGetApp().outputs.size(), 2u);
             EXPECT_EQ(RoutedTo(s.player), std::vector<wxString>{"A"});
         }},
        {"more than ten outputs and routes keep their numbers",
         ElevenOutputs() + "[routes/player_1/devices]\n0=10\n1=2\n2=3\n3=4\n4=5\n5=6\n6=7\n7=8\n8=9\n9=1\n10=0\n",
         nullptr,
         {{"outputs/10/caption", "O10"}, {"outputs/2/caption", "O2"}, {"routes/player_1/devices/0", "10"},
          {"routes/player_1/devices/10", "0"}},
         {},
         [](Start& s) {
             ASSERT_EQ(wxGetApp().outputs.size(), 11u);
             EXPECT_EQ(wxGetApp().outputs[10]->GetName(), "O10");
             const std::vector<wxString> routed = RoutedTo(s.player);
             ASSERT_EQ(routed.size(), 11u);
             EXPECT_EQ(routed.front(), "O10");
             EXPECT_EQ(routed.back(), "O0");
         }},
        {"a route list naming one output twice plays into it once",
         std::string(kTwoOutputs) + "[routes/player_1/devices]\n0=1\n1=1\n2=0\n",
         [](Start& s) { EXPECT_EQ(RoutedTo(s.player), (std::vector<wxString>{"A", "B"})); },
         {{"routes/player_1/devices/0", "1"}, {"routes/player_1/devices/1", "0"}},
         {"routes/player_1/devices/2"},
         [](Start& s) { EXPECT_EQ(RoutedTo(s.player), (std::vector<wxString>{"A", "B"})); }},
        {"routes to missing outputs fall back to output 0",
         std::string(kTwoOutputs) + "[routes/player_1/devices]\n0=7\n1=-1\n",
         nullptr,
         {{"routes/player_1/devices/0", "0"}},
         {"routes/player_1/devices/1"},
         [](Start& s) { EXPECT_EQ(RoutedTo(s.player), std::vector<wxString>{"B"}); }},
        // A channel whose route waits for its card plays nowhere else
        // meanwhile: pre-listen on the main output would go on air. Only a
        // channel with no route at all takes the first output.
        {"a player routed to a card missing at the start plays nowhere until the card is back",
         std::string(kTwoOutputs) +
             "[outputs/2]\ndriver=system\nuuid=hw:CARD=Gone,DEV=0\ncaption=USB\n[routes/player_1/devices]\n0=2\n",
         nullptr,
         {{"outputs/2/caption", "USB"}, {"routes/player_1/devices/0", "2"}, {"routes/pfl/devices/0", "0"}},
         {"routes/player_1/devices/1", "routes/pfl/devices/1"},
         [](Start& s) { ExpectCardMissingThenBack(s, {"USB"}, {"B"}); }},
        {"pre-listen routed to a card missing at the start plays nowhere until the card is back",
         std::string(kTwoOutputs) +
             "[outputs/2]\ndriver=system\nuuid=hw:CARD=Gone,DEV=0\ncaption=USB\n[routes/pfl/devices]\n0=2\n",
         nullptr,
         {{"routes/pfl/devices/0", "2"}, {"routes/player_1/devices/0", "0"}},
         {"routes/pfl/devices/1", "routes/player_1/devices/1"},
         [](Start& s) { ExpectCardMissingThenBack(s, {"B"}, {"USB"}); }},
        // Taken off every output, or its outputs deleted, a channel stays
        // off at the next start: a talkback microphone or pre-listen put
        // back on the first output would be heard on air.
        {"a player the operator took off every output stays off",
         std::string(kTwoOutputs) + "[routes/player_1/devices]\n0=1\n",
         [](Start& s) { s.player->DisconnectAll(); },
         {{"routes/player_1/unrouted", "1"}},
         {"routes/player_1/devices/0"},
         [](Start& s) {
             EXPECT_EQ(RoutedTo(s.player), std::vector<wxString>{});
             EXPECT_TRUE(s.player->GetAwaitedOutputs().empty());
         }},
        {"an input the operator took off every output stays off",
         std::string(kTwoOutputs) + "[inputs/0]\ndriver=dummy\nuuid=dummy\ncaption=Mic\n"
                                    "[routes/inputs/0/devices]\n0=1\n",
         [](Start&) { wxGetApp().inputs.at(0)->DisconnectAll(); },
         {{"routes/inputs/0/unrouted", "1"}},
         {"routes/inputs/0/devices/0"},
         [](Start&) {
             ASSERT_EQ(wxGetApp().inputs.size(), 1u);
             EXPECT_EQ(RoutedTo(wxGetApp().inputs[0]), std::vector<wxString>{});
         }},
        {"pre-listen and a stored channel whose only output was deleted stay off",
         std::string(kTwoOutputs) + "[routes/pfl/devices]\n0=1\n[routes/player_2/devices]\n0=1\n",
         [](Start&) { DeleteOutput(1); },
         {{"routes/pfl/unrouted", "1"}, {"routes/player_2/unrouted", "1"}, {"routes/player_1/devices/0", "0"}},
         {"routes/pfl/devices/0", "routes/player_2/devices/0", "routes/player_1/unrouted"},
         [](Start& s) {
             EXPECT_EQ(RoutedTo(s.pfl), std::vector<wxString>{});
             EXPECT_EQ(RoutedTo(s.player), std::vector<wxString>{"B"});
         }},
        {"a channel routed again after it was off keeps its new route",
         std::string(kTwoOutputs) + "[routes/player_1]\nunrouted=1\n",
         [](Start& s) {
             EXPECT_EQ(RoutedTo(s.player), std::vector<wxString>{});
             EXPECT_TRUE(s.player->ConnectOutput(1));
         },
         {{"routes/player_1/devices/0", "1"}},
         {"routes/player_1/unrouted"},
         [](Start& s) { EXPECT_EQ(RoutedTo(s.player), std::vector<wxString>{"A"}); }},
        // files written before a channel could be stored off every output
        {"an older file's route group without outputs falls back to output 0",
         std::string(kTwoOutputs) + "[routes/player_1]\nvolume=80\n",
         [](Start& s) { EXPECT_EQ(RoutedTo(s.player), std::vector<wxString>{"B"}); },
         {{"routes/player_1/devices/0", "0"}},
         {"routes/player_1/unrouted"},
         nullptr},
        {"defaults of missing keys",
         "[outputs/0]\ndriver=dummy\n",
         nullptr,
         {{"outputs/0/caption", "Output 0"}, {"outputs/0/devicecaption", "Dummy output"}, {"outputs/0/uuid", ""},
          {"outputs/0/channelconfig", "stereo"}, {"outputs/0/channel2", "-1"}, {"outputs/0/volume", "100"},
          {"outputs/0/subdevice", "0"}, {"routes/player_1/volume", "100"}, {"routes/player_1/panorama", "0"},
          {"routes/player_1/talkover", "1"}},
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseConfig(c.file);
        {
            Start first;
            if (c.change) c.change(first);
            first.Stop();
        }
        const auto written = Written();
        for (const auto& kv : c.written) {
            const auto it = written.find(kv.first);
            if (it == written.end())
                ADD_FAILURE() << "missing " << kv.first;
            else
                EXPECT_EQ(it->second, kv.second) << kv.first;
        }
        for (const std::string& key : c.absent) EXPECT_EQ(written.count(key), 0u) << key;
        // the next start reads what was written
        delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, kConfigPath, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        Start second;
        if (c.afterReload) c.afterReload(second);
        second.Stop();
        ProcessEvents();
    }
}

// A channel's stored route list, "routes/player_1/devices/0", 1, ... as
// written.
std::vector<std::string> StoredRoutes(const std::string& channel = "player_1")
{
    const auto written = Written();
    std::vector<std::string> routes;
    for (int i = 0;; ++i) {
        const auto it = written.find("routes/" + channel + "/devices/" + std::to_string(i));
        if (it == written.end()) return routes;
        routes.push_back(it->second);
    }
}

// A quarter-scale 1 kHz tone played into the channel; the caller frees it.
HSTREAM ToneInto(outputVirtual* channel)
{
    static const std::string path = [] {
        constexpr int kRate = 44100;
        std::vector<float> tone(size_t(kRate) * 20 * 2);
        for (size_t i = 0; i < tone.size() / 2; ++i)
            tone[2 * i] = tone[2 * i + 1] = float(0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
        return fixtures::write("route_tone", fixtures::Format::WavFloat, tone, 2, kRate);
    }();
    const HSTREAM tone = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    EXPECT_TRUE(tone && BASS_Mixer_StreamAddChannel(channel->mixerStream, tone, 0));
    return tone;
}

// The peak a tap takes in over a while, after what the device had queued
// before has played out.
float TapPeak(const std::string& tap)
{
    ProcessEventsFor(300);
    const long from = alsacfg::fileSize(tap) / 8 * 8;
    ProcessEventsFor(300);
    float peak = 0;
    for (float v : alsacfg::readFloats(tap, from)) peak = std::max(peak, std::fabs(v));
    return peak;
}

// "Main out" and "USB" on two ALSA devices, the player routed to "USB"
// alone, and the USB card not there at the start. Meanwhile the player plays
// nowhere, the first output least of all; once the card is back in the same
// run it plays where it was routed, and the routes stored at a save (the
// show's modules going) and at the quit are those the operator set.
TEST(SoundConfig, AChannelWaitingForItsCardPlaysNowhereElse)
{
    const std::string mainTap = fixtures::dir() + "/main.raw", usbTap = fixtures::dir() + "/usb.raw";
    const alsacfg::Pcm mainCard{"vltmain", "Main card", mainTap, ""}, usbCard{"vltusb", "USB card", usbTap, ""};
    const std::string file = "[outputs/0]\ndriver=system\nuuid=vltmain\ncaption=Main out\nchannel1=0\nchannel2=1\n"
                             "samplerate=48000\n"
                             "[outputs/1]\ndriver=system\nuuid=vltusb\ncaption=USB\nchannel1=0\nchannel2=1\n"
                             "samplerate=48000\n"
                             "[routes/player_1/devices]\n0=1\n";
    struct Case
    {
        const char* what;
        std::function<void(outputVirtual*)> meanwhile; // the operator's ticks in the mixer, card away
        std::vector<std::string> stored;              // after the save and after the quit
        std::vector<wxString> whenBack;               // where it plays with the card back, and at the next start
    };
    const Case cases[] = {
        {"routed to the card alone", nullptr, {"1"}, {"USB"}},
        {"the operator ticks the first output meanwhile",
         [](outputVirtual* player) { EXPECT_TRUE(player->ConnectOutput(0)); }, {"0", "1"}, {"Main out", "USB"}},
        {"the operator unticks the card and ticks the first output",
         [](outputVirtual* player) {
             player->DisconnectOutput(wxGetApp().outputs[1]);
             EXPECT_TRUE(player->ConnectOutput(0));
         },
         {"0"}, {"Main out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alsacfg::write({mainCard});
        InitAudioSystem();
        Scripted().Reset();
        UseConfig(file);
        VeltamoWXApp& app = wxGetApp();
        Start run;
        ASSERT_EQ(app.outputs.size(), 2u);
        ASSERT_TRUE(app.outputs[0]->IsInitialised());
        ASSERT_FALSE(app.outputs[1]->IsInitialised());
        EXPECT_EQ(RoutedTo(run.player), std::vector<wxString>{});
        HSTREAM tone = ToneInto(run.player);
        EXPECT_LT(TapPeak(mainTap), 0.01f) << "the first output plays while the card is away";
        if (c.meanwhile) c.meanwhile(run.player);

        // a save: the player's module goes and stores its routes, and the
        // show is loaded again, still without the card
        app.RemoveVirtualOutput(run.player, true);
        BASS_StreamFree(tone);
        EXPECT_EQ(StoredRoutes(), c.stored) << "after a save";
        run.player = new outputVirtual("Player");
        run.player->channelId = "player_1";
        app.AddVirtualOutput(run.player);
        tone = ToneInto(run.player);

        alsacfg::write({mainCard, usbCard});
        ASSERT_TRUE(RunUntil([&] { return app.outputs[1]->IsInitialised(); }));
        EXPECT_EQ(RoutedTo(run.player), c.whenBack);
        for (const auto& [name, tap] : {std::pair{"Main out", mainTap}, std::pair{"USB", usbTap}}) {
            const float peak = TapPeak(tap);
            if (std::count(c.whenBack.begin(), c.whenBack.end(), name) > 0)
                EXPECT_GT(peak, 0.1f) << name << " is silent";
            else
                EXPECT_LT(peak, 0.01f) << name << " plays";
        }

        BASS_StreamFree(tone);
        run.Stop();
        EXPECT_EQ(StoredRoutes(), c.stored) << "after the quit";

        delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, kConfigPath, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        Start next;
        EXPECT_EQ(RoutedTo(next.player), c.whenBack) << "at the next start";
        next.Stop();
        ProcessEvents();
    }
}

// As above, but the first output's card is away too at the start. Whichever
// card comes back first, a channel plays nowhere until its own card is back,
// and the route stored at a save and at the quit, at every step, is the one
// to "USB". The player goes and comes back at each save; the pre-listen
// output, routed to "USB" as well, stays the whole run.
TEST(SoundConfig, AChannelWaitingForItsCardWaitsForNoOtherCard)
{
    const std::string mainTap = fixtures::dir() + "/main.raw", usbTap = fixtures::dir() + "/usb.raw";
    const alsacfg::Pcm mainCard{"vltmain", "Main card", mainTap, ""}, usbCard{"vltusb", "USB card", usbTap, ""};
    const std::string file = "[outputs/0]\ndriver=system\nuuid=vltmain\ncaption=Main out\nchannel1=0\nchannel2=1\n"
                             "samplerate=48000\n"
                             "[outputs/1]\ndriver=system\nuuid=vltusb\ncaption=USB\nchannel1=0\nchannel2=1\n"
                             "samplerate=48000\n"
                             "[routes/player_1/devices]\n0=1\n[routes/pfl/devices]\n0=1\n";
    struct Step
    {
        const char* back;            // the card that comes back
        std::vector<wxString> plays; // where the channels play then
    };
    const Step mainBack{"Main out", {}}, usbBack{"USB", {"USB"}};
    struct Case
    {
        const char* what;
        std::vector<Step> steps; // the quit comes after the last
    };
    const Case cases[] = {
        {"both cards away until the quit", {}},
        {"the first output's card back", {mainBack}},
        {"the first output's card back, then the USB card", {mainBack, usbBack}},
        {"the USB card back", {usbBack}},
        {"the USB card back, then the first output's card", {usbBack, {"Main out", {"USB"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alsacfg::write({});
        InitAudioSystem();
        Scripted().Reset();
        UseConfig(file);
        VeltamoWXApp& app = wxGetApp();
        Start run;
        ASSERT_EQ(app.outputs.size(), 2u);
        ASSERT_FALSE(app.outputs[0]->IsInitialised());
        ASSERT_FALSE(app.outputs[1]->IsInitialised());
        EXPECT_EQ(RoutedTo(run.player), std::vector<wxString>{});
        HSTREAM tone = ToneInto(run.player);

        std::vector<alsacfg::Pcm> cards;
        std::vector<wxString> plays;
        // a save at the start and after each card: the player's module goes,
        // stores its routes, and comes back with the show
        for (size_t step = 0; step <= c.steps.size(); ++step) {
            SCOPED_TRACE(step);
            if (step > 0) {
                const Step& s = c.steps[step - 1];
                const bool main = std::string(s.back) == "Main out";
                cards.push_back(main ? mainCard : usbCard);
                alsacfg::write(cards);
                vltAudioOutput* output = app.outputs[main ? 0 : 1];
                ASSERT_TRUE(RunUntil([&] { return output->IsInitialised(); }));
                plays = s.plays;
                EXPECT_EQ(RoutedTo(run.player), plays);
                EXPECT_EQ(RoutedTo(run.pfl), plays) << "pre-listen";
                for (const auto& [name, tap] : {std::pair{"Main out", mainTap}, std::pair{"USB", usbTap}}) {
                    const float peak = TapPeak(tap);
                    if (std::count(plays.begin(), plays.end(), name) > 0)
                        EXPECT_GT(peak, 0.1f) << name << " is silent";
                    else
                        EXPECT_LT(peak, 0.01f) << name << " plays";
                }
            }
            app.RemoveVirtualOutput(run.player, true);
            BASS_StreamFree(tone);
            EXPECT_EQ(StoredRoutes(), std::vector<std::string>{"1"}) << "after a save";
            run.player = new outputVirtual("Player");
            run.player->channelId = "player_1";
            app.AddVirtualOutput(run.player);
            tone = ToneInto(run.player);
            EXPECT_EQ(RoutedTo(run.player), plays) << "the show loaded again";
        }

        BASS_StreamFree(tone);
        run.Stop();
        EXPECT_EQ(StoredRoutes(), std::vector<std::string>{"1"}) << "after the quit";
        EXPECT_EQ(StoredRoutes("pfl"), std::vector<std::string>{"1"}) << "pre-listen, after the quit";

        alsacfg::write({mainCard, usbCard});
        delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, kConfigPath, wxEmptyString,
                                                  wxCONFIG_USE_LOCAL_FILE));
        Start next;
        EXPECT_EQ(RoutedTo(next.player), std::vector<wxString>{"USB"}) << "at the next start";
        EXPECT_EQ(RoutedTo(next.pfl), std::vector<wxString>{"USB"}) << "pre-listen, at the next start";
        next.Stop();
        ProcessEvents();
    }
}

// The panorama is a C-locale number in the file whatever the user's locale,
// so a German desktop writes "-0.25", not "-0,25", and reads it back.
TEST(SoundConfig, PanoramaIsACLocaleNumberUnderAGermanLocale)
{
    if (!MakeGermanLocaleAvailable(fixtures::dir())) GTEST_SKIP() << "no German locale";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(wxString::Format("%.2f", 0.25), "0,25"); // the locale is in effect

    InitAudioSystem();
    UseConfig(std::string(kTwoOutputs) + "[routes/player_1]\npanorama=-0.25\n");
    {
        Start first;
        EXPECT_FLOAT_EQ(first.player->GetPan(), -0.25f);
        first.player->SetPan(0.75f);
        first.Stop();
    }
    EXPECT_EQ(Written()["routes/player_1/panorama"], "0.75");
    {
        Start second;
        EXPECT_FLOAT_EQ(second.player->GetPan(), 0.75f);
        second.Stop();
    }
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

} // namespace
