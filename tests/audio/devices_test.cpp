// Hardware outputs and inputs on ALSA devices of a private configuration:
// the device list for the channel dialog, devices that vanish and return,
// and devices shared by two channels.
#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "LogCapture.h"
#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoLog.h"
#include "audio/AudioDevices.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "vltaudio.h"

namespace {

std::string tapA, tapB, micIn;

std::vector<alsacfg::Pcm> Pcms(bool withGone = false, bool withTapB = true, bool withMic = true)
{
    std::vector<alsacfg::Pcm> pcms = {{"tapA", "Tap A", tapA, ""}};
    if (withTapB) pcms.push_back({"tapB", "Tap B", tapB, ""});
    pcms.push_back({"ten", "Ten channels", "", "", 10});
    if (withMic) pcms.push_back({"mic", "Microphone", "", micIn});
    if (withGone) pcms.push_back({"gone", "Gone soon", "", ""});
    return pcms;
}

AudioChannelConfig System(const wxString& uuid, const wxString& caption, int channel1 = 0)
{
    AudioChannelConfig c;
    c.uuid = uuid;
    c.caption = caption;
    c.devicecaption = caption;
    c.channel1 = channel1;
    c.channel2 = channel1 + 1;
    return c;
}

class Devices : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        tapA = fixtures::dir() + "/tapA.raw";
        tapB = fixtures::dir() + "/tapB.raw";
        micIn = fixtures::dir() + "/mic.raw";
        alsacfg::writeFloats(micIn, std::vector<float>(48000 * 8 * 20, 0.1f));
        alsacfg::write(Pcms(true));
        InitAudioSystem();
    }

    void SetUp() override { Scripted().Reset(); }

    void TearDown() override
    {
        VeltamoWXApp& app = wxGetApp();
        while (!app.inputs.empty()) {
            app.virtualOutputs.erase(std::remove(app.virtualOutputs.begin(), app.virtualOutputs.end(), app.inputs.back()),
                                     app.virtualOutputs.end());
            delete app.inputs.back();
            app.inputs.pop_back();
        }
        for (outputVirtual* v : app.virtualOutputs) delete v;
        app.virtualOutputs.clear();
        while (!app.outputs.empty()) {
            delete app.outputs.back();
            app.outputs.pop_back();
        }
        alsacfg::write(Pcms());
    }

    // Lists a device "broken" for output and capture that never opens.
    static void ListBrokenDevice()
    {
        std::vector<alsacfg::Pcm> failing = Pcms();
        alsacfg::Pcm broken{"broken", "Broken", "", ""};
        broken.fails = true;
        failing.push_back(broken);
        alsacfg::write(failing);
        ASSERT_GE(alsacfg::outputNumber("broken"), 2);
        ASSERT_GE(alsacfg::recordNumber("broken"), 0);
    }

    vltAudioOutput* Open(const AudioChannelConfig& c)
    {
        vltAudioOutput* output = new vltAudioOutput(c.caption);
        wxGetApp().outputs.push_back(output);
        EXPECT_TRUE(output->Init(c, true)) << c.uuid;
        return output;
    }

    vltAudioInput* OpenInput(const AudioChannelConfig& c)
    {
        vltAudioInput* input = new vltAudioInput();
        wxGetApp().inputs.push_back(input);
        wxGetApp().virtualOutputs.push_back(input);
        EXPECT_TRUE(input->Init(c, true)) << c.uuid;
        return input;
    }

    static bool DeviceOpen(int number, bool input)
    {
        BASS_DEVICEINFO info;
        return (input ? BASS_RecordGetDeviceInfo(DWORD(number), &info) : BASS_GetDeviceInfo(DWORD(number), &info)) &&
               (info.flags & BASS_DEVICE_INIT);
    }
};

// Whether done() came to hold while events ran, at the first or second look
// of the watchdog of `watched` after the change, with its looks coming as
// often as the ticks of a timer of the test's own set to the watchdog's half
// second. Counted, not timed: a busy machine delays both timers alike.
::testing::AssertionResult SeenAtTheNextWatch(wxEvtHandler& watched, const std::function<bool()>& done)
{
    // runs before the watchdog's own handler, bound earlier
    auto looks = std::make_shared<int>(0);
    watched.Bind(wxEVT_TIMER, [looks](wxTimerEvent& event) {
        ++*looks;
        event.Skip();
    });
    wxTimer reference;
    int ticks = 0;
    reference.Bind(wxEVT_TIMER, [&ticks](wxTimerEvent&) { ++ticks; });
    reference.Start(500);
    const bool seen = RunUntil(done);
    reference.Stop();
    if (!seen) return ::testing::AssertionFailure() << "never seen";
    if (*looks > 2) return ::testing::AssertionFailure() << "seen at the watchdog's look " << *looks;
    if (ticks > *looks + 1)
        return ::testing::AssertionFailure() << "the watchdog looked " << *looks << " times, a half-second timer ticked "
                                             << ticks << " times";
    return ::testing::AssertionSuccess();
}

const AudioDeviceInfo* Find(const std::vector<AudioDeviceInfo>& list, const wxString& id)
{
    for (const AudioDeviceInfo& d : list)
        if (d.deviceId == id) return &d;
    return nullptr;
}

TEST_F(Devices, DeviceListTable)
{
    // "gone" was listed once and is no more: a disabled device
    ASSERT_GE(alsacfg::outputNumber("gone"), 2);
    alsacfg::write(Pcms());
    vltAudioOutput* held = Open(System("tapA", "Held"));
    const long before = alsacfg::fileSize(tapA);

    const std::vector<AudioDeviceInfo> outputs = EnumerateAudioDevices(false);
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs[0].driver, "dummy");
    EXPECT_EQ(outputs[0].deviceNumber, 0);
    EXPECT_EQ(outputs[0].name, "Dummy output");
    EXPECT_EQ(outputs[0].deviceId, "dummy");
    ASSERT_EQ(outputs[0].inputs.size(), 1u);
    EXPECT_EQ(outputs[0].inputs[0].name, "standard");
    ASSERT_EQ(outputs[0].inputs[0].channels.size(), 2u);
    EXPECT_EQ(outputs[0].inputs[0].channels[1].name, "Dummy channel two");

    const struct {
        const char* id;
        bool listed;
        size_t channels;
    } rows[] = {
        {"tapA", true, 8},  // held open by an output: asked, not closed
        {"tapB", true, 8},
        {"ten", true, 8},   // ten channels, eight offered
        {"gone", false, 0}, // disabled
        {"systemdefault", false, 0}, // ALSA's default does not open here
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const AudioDeviceInfo* d = Find(outputs, row.id);
        ASSERT_EQ(d != nullptr, row.listed);
        if (!d) continue;
        EXPECT_EQ(d->driver, "system");
        EXPECT_EQ(d->deviceNumber, alsacfg::outputNumber(row.id));
        ASSERT_EQ(d->inputs.size(), 1u);
        EXPECT_EQ(d->inputs[0].name, "standard");
        ASSERT_EQ(d->inputs[0].channels.size(), row.channels);
        EXPECT_EQ(d->inputs[0].channels[0].name, "Channel 1");
        EXPECT_EQ(d->inputs[0].channels.back().name, wxString::Format("Channel %zu", row.channels));
    }
    for (size_t i = 2; i < outputs.size(); ++i) EXPECT_LT(outputs[i - 1].deviceNumber, outputs[i].deviceNumber);
    EXPECT_EQ(Find(outputs, "tapA")->name, "Tap A");

    // the held device is still open and playing
    EXPECT_TRUE(held->IsInitialised());
    EXPECT_TRUE(DeviceOpen(alsacfg::outputNumber("tapA"), false));
    EXPECT_FALSE(DeviceOpen(alsacfg::outputNumber("tapB"), false)); // probed and released
    const long after = alsacfg::fileSize(tapA);
    ProcessEventsFor(300);
    EXPECT_GT(alsacfg::fileSize(tapA), std::max(before, after));

    const std::vector<AudioDeviceInfo> inputs = EnumerateAudioDevices(true);
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs[0].name, "Dummy input");
    EXPECT_EQ(inputs[0].deviceId, "dummy");
    const AudioDeviceInfo* mic = Find(inputs, "mic");
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->deviceNumber, alsacfg::recordNumber("mic"));
    ASSERT_EQ(mic->inputs.size(), 1u);
    EXPECT_EQ(mic->inputs[0].name, "Microphone");
    ASSERT_FALSE(mic->inputs[0].channels.empty());
    EXPECT_EQ(mic->inputs[0].channels[0].name, "Channel 1");
    EXPECT_FALSE(DeviceOpen(alsacfg::recordNumber("mic"), true)); // probed and released
    EXPECT_EQ(Find(inputs, "gone"), nullptr);
}

TEST_F(Devices, OutputClosesWhenItsDeviceVanishesAndReopensWithItsSettings)
{
    vltAudioOutput* output = Open(System("tapB", "Stage"));
    outputVirtual* player = new outputVirtual("Player");
    wxGetApp().virtualOutputs.push_back(player);
    ASSERT_TRUE(player->ConnectOutput(0));
    output->SetVolume(70);
    output->SetPan(-0.3f);
    output->SetMute(true);

    alsacfg::write(Pcms(false, false));
    EXPECT_TRUE(SeenAtTheNextWatch(*output, [&] { return !output->IsInitialised(); }));
    EXPECT_EQ(output->mixerStream, 0u); // fully closed
    EXPECT_FALSE(DeviceOpen(alsacfg::outputNumber("tapB"), false));
    ProcessEventsFor(600); // stays closed while away, without a box
    EXPECT_FALSE(output->IsInitialised());

    alsacfg::write(Pcms());
    EXPECT_TRUE(SeenAtTheNextWatch(*output, [&] { return output->IsInitialised(); }));
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    EXPECT_EQ(output->GetVolume(), 70);
    EXPECT_TRUE(output->IsMuted());
    float value = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(output->mixerStream, BASS_ATTRIB_VOL, &value));
    EXPECT_EQ(value, 0.0f);
    ASSERT_TRUE(BASS_ChannelGetAttribute(output->mixerStream, BASS_ATTRIB_PAN, &value));
    EXPECT_FLOAT_EQ(value, -0.3f);
    output->SetMute(false);
    ASSERT_TRUE(BASS_ChannelGetAttribute(output->mixerStream, BASS_ATTRIB_VOL, &value));
    EXPECT_FLOAT_EQ(value, 0.7f);
    // the routed source plays into the new chain
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(player->GetConnections()[0].splitStream), output->mixerStream);
}

TEST_F(Devices, InputFeedsTheGraphClosesWhenItsDeviceVanishesAndReopens)
{
    Open(System("tapA", "Main"));
    AudioChannelConfig c = System("mic", "Mic");
    c.samplerate = 48000;
    vltAudioInput* input = OpenInput(c);
    ASSERT_TRUE(input->IsInitialised());
    ASSERT_TRUE(input->ConnectOutput(0));
    input->SetVolume(80);
    input->SetPan(0.25f);
    EXPECT_TRUE(RunUntil([&] { return input->GetLevel(1) > 0; })) << "no sound from the capture device";

    alsacfg::write(Pcms(false, true, false));
    EXPECT_TRUE(SeenAtTheNextWatch(*input, [&] { return !input->IsInitialised(); }));
    EXPECT_EQ(input->mixerStream, 0u);

    alsacfg::write(Pcms());
    EXPECT_TRUE(RunUntil([&] { return input->IsInitialised(); }));
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
    float value = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(input->mixerStream, BASS_ATTRIB_VOL, &value));
    EXPECT_FLOAT_EQ(value, 0.8f);
    ASSERT_TRUE(BASS_ChannelGetAttribute(input->mixerStream, BASS_ATTRIB_PAN, &value));
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_TRUE(RunUntil([&] { return input->GetLevel(1) > 0; }));
}

size_t Boxes(const char* caption)
{
    const auto& calls = Scripted().calls;
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const RecordedInteraction& c) {
        return c.kind == "MessageBox" && c.caption == caption;
    }));
}

// A device that is listed but never opens (a card that is not there) is one
// failure episode for the output and the input on it: one box each (the
// opens were asked for here), retries that keep quiet, and the other
// outputs playing on meanwhile. Once it has opened again, its next failure
// is a new episode with a message of its own: found by a retry, nobody
// asked, so it is a line of the information bar and the log, never a box.
TEST_F(Devices, AFailingDeviceShowsOneBoxPerEpisodeAndIsRetriedQuietly)
{
    ListBrokenDevice();
    if (HasFatalFailure()) return;
    Open(System("tapA", "Main"));
    VeltamoWXApp& app = wxGetApp();

    vltAudioOutput* output = new vltAudioOutput("Broken");
    app.outputs.push_back(output);
    EXPECT_FALSE(output->Init(System("broken", "Broken"), false));
    vltAudioInput* input = new vltAudioInput();
    app.inputs.push_back(input);
    app.virtualOutputs.push_back(input);
    AudioChannelConfig in = System("broken", "Broken in");
    in.samplerate = 48000;
    EXPECT_FALSE(input->Init(in, false));
    EXPECT_EQ(Boxes("Output error"), 1u);
    EXPECT_EQ(Boxes("Input error"), 1u);

    {
        LogCapture log;
        long tap = alsacfg::fileSize(tapA);
        for (int second = 0; second < 10; ++second) {
            ProcessEventsFor(1000);
            const long now = alsacfg::fileSize(tapA);
            EXPECT_GT(now, tap) << "the other output stalled in second " << second;
            tap = now;
        }
        EXPECT_EQ(Boxes("Output error"), 1u);
        EXPECT_EQ(Boxes("Input error"), 1u);
        // retried all the while, logged at most once a minute
        EXPECT_LE(log.Count("broken"), 1u);
        EXPECT_FALSE(output->IsInitialised());
        EXPECT_FALSE(input->IsInitialised());
    }

    {
        LogCapture log;
        std::vector<alsacfg::Pcm> working = Pcms();
        working.push_back({"broken", "Broken", "", ""});
        alsacfg::write(working);
        EXPECT_TRUE(RunUntil([&] { return output->IsInitialised() && input->IsInitialised(); }));
        ProcessEventsFor(1200);
        EXPECT_EQ(log.Count("output started correctly"), 1u);
        EXPECT_EQ(log.Count("added input stream to mixer"), 1u);
        EXPECT_EQ(Scripted().Count("MessageBox"), 2u);
    }

    // away, and back broken: a new episode
    alsacfg::write(Pcms());
    EXPECT_TRUE(RunUntil([&] { return !output->IsInitialised() && !input->IsInitialised(); }));
    // a while later: the last episode's line is not held back as said again
    SetLogRepeatClock([later = std::chrono::steady_clock::now() + std::chrono::minutes(2)] { return later; });
    LogCapture log;
    ListBrokenDevice();
    // (the device's own lines about its opens are status lines)
    EXPECT_TRUE(RunUntil([&] {
        return log.Count("Error on opening output", wxLOG_Error) == 1 &&
               log.Count("Error on opening input", wxLOG_Error) == 1;
    }));
    ProcessEventsFor(1500);
    EXPECT_EQ(log.Count("Error on opening output", wxLOG_Error), 1u);
    EXPECT_EQ(log.Count("Error on opening input", wxLOG_Error), 1u);
    EXPECT_EQ(Scripted().Count("MessageBox"), 2u);
    SetLogRepeatClock(std::chrono::steady_clock::now);
}

TEST_F(Devices, TwoChannelsShareADeviceUntilTheLastCloses)
{
    vltAudioOutput* front = Open(System("tapA", "Front", 0));
    vltAudioOutput* rear = Open(System("tapA", "Rear", 2));
    const int a = alsacfg::outputNumber("tapA");
    front->Uninit();
    EXPECT_TRUE(DeviceOpen(a, false));
    EXPECT_TRUE(rear->IsInitialised());
    rear->Uninit();
    EXPECT_FALSE(DeviceOpen(a, false));

    AudioChannelConfig c = System("mic", "Mic 1");
    c.samplerate = 48000;
    vltAudioInput* first = OpenInput(c);
    c.caption = "Mic 2";
    vltAudioInput* second = OpenInput(c);
    const int mic = alsacfg::recordNumber("mic");
    EXPECT_TRUE(second->IsInitialised());
    first->Uninit();
    EXPECT_TRUE(DeviceOpen(mic, true));
    second->Uninit();
    EXPECT_FALSE(DeviceOpen(mic, true));
}

} // namespace

namespace {

// A box that stays open for a while, as an operator reading it would: the
// watchdog keeps trying meanwhile.
class SlowBoxes : public ScriptedInteraction
{
public:
    int open = 0, most = 0;
    int MessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent) override
    {
        ++open;
        most = std::max(most, open);
        const int answer = ScriptedInteraction::MessageBox(message, caption, style, parent);
        ProcessEventsFor(1600);
        --open;
        return answer;
    }
};

// A device that is listed but does not open (a card that is not there):
// every re-open fails, and only one "Output error" box is up at a time.
TEST_F(Devices, FailingReopensShowOneBoxAtATime)
{
    alsacfg::write(Pcms());
    {
        const std::string path = fixtures::dir() + "/asound.conf";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf() << "pcm.broken {\n  type hw\n  card 7\n  hint { show on description \"Broken\" }\n}\n";
        std::ofstream(path + ".new") << text.str();
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        wxMilliSleep(200);
    }
    ASSERT_GE(alsacfg::outputNumber("broken"), 2);
    SlowBoxes* boxes = new SlowBoxes;
    VeltamoInteraction* previous = VeltamoInteraction::Set(boxes);

    vltAudioOutput* output = new vltAudioOutput("Broken");
    wxGetApp().outputs.push_back(output);
    EXPECT_FALSE(output->Init(System("broken", "Broken"), false));
    ProcessEventsFor(1200);
    EXPECT_EQ(boxes->most, 1);
    ASSERT_GE(boxes->Count("MessageBox"), 1u);
    EXPECT_EQ(boxes->calls[0].caption, "Output error");
    EXPECT_TRUE(boxes->calls[0].message.StartsWith("Error on opening output: Could not initialize device.\n"
                                                   "(Output: Broken, Driver: system, UUID: broken, Error: "))
        << boxes->calls[0].message;
    // about 6 re-opens in 3 s, but only one box at a time, so at most 3 boxes
    EXPECT_LE(boxes->Count("MessageBox"), 3u);
    EXPECT_FALSE(output->IsInitialised());
    EXPECT_EQ(output->GetConfig().uuid, "broken"); // the configuration is left untouched

    delete VeltamoInteraction::Set(previous);
}

} // namespace

namespace {

// The first box runs a step while it is up, as the watchdog or the channel
// dialog can while an operator reads it.
class BoxWithAStep : public ScriptedInteraction
{
public:
    std::function<void()> whileOpen;
    int MessageBox(const wxString& message, const wxString& caption, long style, wxWindow* parent) override
    {
        const int answer = ScriptedInteraction::MessageBox(message, caption, style, parent);
        if (whileOpen) std::exchange(whileOpen, nullptr)();
        return answer;
    }
};

// A new failure episode that starts while the box of the last one is still
// up (the channel re-opened with other settings that fail too) is told once
// that box is closed, by the next retry: in the information bar and the
// log, as the retry runs by itself.
TEST_F(Devices, AnEpisodeStartedWhileTheLastBoxIsUpIsToldAfterIt)
{
    ListBrokenDevice();
    if (HasFatalFailure()) return;
    VeltamoWXApp& app = wxGetApp();

    struct Case
    {
        const char* caption;
        std::function<bool(const AudioChannelConfig&)> init;
    };
    vltAudioOutput* output = new vltAudioOutput("Broken");
    app.outputs.push_back(output);
    vltAudioInput* input = new vltAudioInput();
    app.inputs.push_back(input);
    app.virtualOutputs.push_back(input);
    const Case cases[] = {
        {"Output error", [&](const AudioChannelConfig& c) { return output->Init(c, false); }},
        {"Input error", [&](const AudioChannelConfig& c) { return input->Init(c, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        BoxWithAStep* boxes = new BoxWithAStep;
        VeltamoInteraction* previous = VeltamoInteraction::Set(boxes);
        AudioChannelConfig first = System("broken", "Broken", 0), second = System("broken", "Broken", 2);
        first.samplerate = second.samplerate = 48000;
        boxes->whileOpen = [&] { EXPECT_FALSE(c.init(second)); };
        LogCapture log;
        EXPECT_FALSE(c.init(first));
        EXPECT_TRUE(RunUntil([&] { return log.Count("Error on opening", wxLOG_Error) == 1; }));
        ProcessEventsFor(1200);
        EXPECT_EQ(log.Count("Error on opening", wxLOG_Error), 1u);
        ASSERT_EQ(boxes->Count("MessageBox"), 1u);
        EXPECT_EQ(boxes->calls[0].caption, c.caption);
        delete VeltamoInteraction::Set(previous);
    }
}

} // namespace
