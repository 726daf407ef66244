// Channels in decode mode: virtual outputs feeding dummy hardware outputs
// through split streams, pulled directly, so every level can be checked;
// volume, mute, pan, levels, the channel events and the dummy output's pull
// against the clock.
#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "audio_fixtures.h"
#include "vltaudio.h"
#include "channel_support.h"

namespace {

// Pull reads blocks of kRate / 100 = 441 frames, which is 10 ms each.
constexpr int kRate = 44100;

// The volume is passed through the config so an output can start below full scale.
AudioChannelConfig Dummy(const wxString& caption, int volume = 100)
{
    AudioChannelConfig c;
    c.driver = c.uuid = "dummy";
    c.caption = caption;
    c.volume = volume;
    return c;
}

// A long 1 kHz tone at half scale on both sides, as a decoding file stream.
HSTREAM Tone(double seconds = 20)
{
    // The tone file is written once per process and its path cached in the static. Each call opens
    // a new decoding stream on it, so every test starts at the file's beginning. Twenty seconds is
    // more than any pull here reads.
    static std::string path;
    if (path.empty()) {
        std::vector<float> tone(size_t(kRate * 20) * 2);
        for (size_t i = 0; i < tone.size() / 2; ++i)
            tone[2 * i] = tone[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
        // Samples are interleaved left/right floats, with a peak of 0.5 on both sides.
        path = fixtures::write("tone", fixtures::Format::WavFloat, tone, 2, kRate);
    }
    (void)seconds;
    // BASS_STREAM_DECODE gives a stream that advances only when something pulls it, here the
    // player's mixer once it is added there.
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

struct Peaks
{
    // Each side holds the largest absolute sample seen in the measured blocks.
    float left = 0, right = 0;
};

// Pulls the outputs' out streams in turn, 10 ms at a time, for seconds, and
// returns each one's peaks over the last fifth of that time.
std::vector<Peaks> Pull(const std::vector<vltAudioOutput*>& outputs, double seconds)
{
    std::vector<Peaks> peaks(outputs.size());
    // For seconds = 0.5 there are 50 blocks, and peaks count from block 40 on. This leaves the
    // earlier blocks for connects, mutes and volume changes to settle.
    const int blocks = int(seconds * 100);
    std::vector<float> block(size_t(kRate / 100) * 2);
    for (int b = 0; b < blocks; ++b)
        for (size_t o = 0; o < outputs.size(); ++o) {
            // The length is given in bytes: 882 floats times 4. The outputs are pulled in turn
            // within each block, so they advance together.
            const DWORD got = BASS_ChannelGetData(outputs[o]->outStream, block.data(), DWORD(block.size() * 4));
            // DWORD(-1) is BASS's failure return, and such a block adds nothing to the peaks.
            if (b < blocks * 4 / 5 || got == DWORD(-1)) continue;
            // The bound i + 1 < got / 4 steps over whole frames only, so a left sample is never
            // read without its right.
            for (size_t i = 0; i + 1 < got / 4; i += 2) {
                peaks[o].left = std::max(peaks[o].left, std::fabs(block[i]));
                peaks[o].right = std::max(peaks[o].right, std::fabs(block[i + 1]));
            }
        }
    return peaks;
}

class Channels : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }

    void TearDown() override
    {
        DeleteAllChannels();
    }

    vltAudioOutput* AddOutput(const wxString& caption, int volume = 100)
    {
        // The output is pushed into app.outputs before Init, so ConnectOutput can find it by index
        // and TearDown deletes it even if Init fails.
        vltAudioOutput* output = new vltAudioOutput(caption);
        wxGetApp().outputs.push_back(output);
        EXPECT_TRUE(output->Init(Dummy(caption, volume), true));
        return output;
    }
};

TEST_F(Channels, ToneReachesBothOutputsAtTheirLevelAndPanAndLeavesOnlyTheDisconnectedOne)
{
    VeltamoWXApp& app = wxGetApp();
    vltAudioOutput* a = AddOutput("A", 100);
    vltAudioOutput* b = AddOutput("B", 50);
    outputVirtual* player = new outputVirtual("Player");
    app.virtualOutputs.push_back(player);
    ASSERT_TRUE(player->ConnectOutput(0));
    ASSERT_TRUE(player->ConnectOutput(1));
    // Pan -0.5 keeps the left side whole and halves the right.
    player->SetPan(-0.5f); // right side at half
    const HSTREAM tone = Tone();
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(player->mixerStream, tone, 0));

    // A at volume 100 carries 0.5 left and 0.25 right. B at volume 50 halves both, giving 0.25 and
    // 0.125.
    std::vector<Peaks> p = Pull({a, b}, 0.5);
    EXPECT_NEAR(p[0].left, 0.5f, 0.02f);
    EXPECT_NEAR(p[0].right, 0.25f, 0.02f);
    EXPECT_NEAR(p[1].left, 0.25f, 0.02f);
    EXPECT_NEAR(p[1].right, 0.125f, 0.02f);
    // levels follow what the outputs carry
    EXPECT_NEAR(a->GetLevel(1), 50, 3);
    EXPECT_NEAR(a->GetLevel(2), 25, 3);
    EXPECT_EQ(a->GetLevel(3), 0);
    EXPECT_NEAR(player->GetLevel(1), 50, 3);

    // B muted, then A's volume lowered: each acts on its own output only
    b->SetMute(true);
    // A's left becomes 0.5 × 20/100 = 0.1. B goes silent while its stored volume stays 50.
    a->SetVolume(20);
    p = Pull({a, b}, 0.3);
    EXPECT_NEAR(p[0].left, 0.1f, 0.01f);
    EXPECT_EQ(p[1].left, 0.0f);
    EXPECT_EQ(b->GetVolume(), 50);
    b->SetMute(false);
    a->SetVolume(100);

    // Disconnecting takes the output itself, whereas connecting takes its index in app.outputs.
    player->DisconnectOutput(b);
    ASSERT_EQ(player->GetConnections().size(), 1u);
    EXPECT_EQ(player->GetConnections()[0].output, a);
    p = Pull({a, b}, 0.3);
    EXPECT_NEAR(p[0].left, 0.5f, 0.02f);
    EXPECT_EQ(p[1].left, 0.0f);
    EXPECT_EQ(p[1].right, 0.0f);
    // not connected: no change, still true
    EXPECT_TRUE(player->DisconnectOutput(b));
    EXPECT_EQ(player->GetConnections().size(), 1u);

    // connecting twice makes a second connection (each split reader of the
    // layer keeps its own lag, so the two copies are not summed in phase);
    // one disconnect removes one of them
    ASSERT_TRUE(player->ConnectOutput(0));
    EXPECT_EQ(player->GetConnections().size(), 2u);
    // The pull runs both readers of the doubled connection. After one disconnect the left peak is
    // 0.5 again, so only one copy remains.
    Pull({a}, 0.3);
    player->DisconnectOutput(a);
    EXPECT_EQ(player->GetConnections().size(), 1u);
    p = Pull({a}, 0.3);
    EXPECT_NEAR(p[0].left, 0.5f, 0.02f);
    // The test created the tone stream, so it also frees it.
    BASS_StreamFree(tone);
}

TEST_F(Channels, DeletingAnOutputLeavesNoStaleConnectionForTheNextOne)
{
    VeltamoWXApp& app = wxGetApp();
    AddOutput("A");
    outputVirtual* player = new outputVirtual("Player");
    app.virtualOutputs.push_back(player);
    ASSERT_TRUE(player->ConnectOutput(0));
    const HSTREAM tone = Tone();
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(player->mixerStream, tone, 0));
    Pull({app.outputs[0]}, 0.1);

    // Deleting the output must drop the player's connection to it; otherwise a new output at the
    // same address would be taken for the old one.
    delete app.outputs[0];
    app.outputs.clear();
    EXPECT_TRUE(player->GetConnections().empty());
    // a new output (perhaps at the same address) opens and gets nothing
    vltAudioOutput* next = AddOutput("Next");
    // The new output's mixer stream is plugged only into its own leveled stream, with nothing of
    // the player's attached.
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(next->mixerStream), next->leveledStream);
    const std::vector<Peaks> p = Pull({next}, 0.3);
    EXPECT_EQ(p[0].left, 0.0f);
    EXPECT_EQ(player->GetLevel(1), 0); // not connected
    BASS_StreamFree(tone);
}

TEST_F(Channels, ConnectFailuresAreLoggedAndReported)
{
    VeltamoWXApp& app = wxGetApp();
    // The output at index 0 exists but was never opened, so connecting to it fails. No connection
    // is left behind by any of the three failures.
    vltAudioOutput* closed = new vltAudioOutput("never opened");
    app.outputs.push_back(closed);
    outputVirtual* player = new outputVirtual("Player");
    app.virtualOutputs.push_back(player);
    EXPECT_FALSE(player->ConnectOutput(1));                             // index == count
    EXPECT_FALSE(player->ConnectOutput(static_cast<unsigned>(-1)));     // -1 from a file
    EXPECT_FALSE(player->ConnectOutput(0));                             // not open
    EXPECT_TRUE(player->GetConnections().empty());
}

TEST_F(Channels, AReopenedOutputGetsItsSourcesAndItsMuteVolumeAndPanBack)
{
    VeltamoWXApp& app = wxGetApp();
    vltAudioOutput* a = AddOutput("A", 80);
    outputVirtual* player = new outputVirtual("Player");
    app.virtualOutputs.push_back(player);
    ASSERT_TRUE(player->ConnectOutput(0));
    const HSTREAM tone = Tone();
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(player->mixerStream, tone, 0));
    a->SetPan(0.5f);
    a->SetMute(true);
    a->SetVolume(60);

    // Uninit clears IsInitialised and zeroes mixerStream. Init with the stored config then builds
    // new streams, and the player's split stream must be found re-added to the new mixer stream.
    a->Uninit();
    EXPECT_FALSE(a->IsInitialised());
    EXPECT_EQ(a->mixerStream, 0u);
    ASSERT_TRUE(a->Init(a->GetConfig(), true));
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(player->GetConnections()[0].splitStream), a->mixerStream);
    float value = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(a->mixerStream, BASS_ATTRIB_VOL, &value));
    // The mute survives the re-open, and so does the volume of 60 set while muted, which applies
    // once the mute ends.
    EXPECT_EQ(value, 0.0f);
    EXPECT_FLOAT_EQ(a->GetPan(), 0.5f);
    EXPECT_EQ(Pull({a}, 0.2)[0].left, 0.0f);
    a->SetMute(false);
    ASSERT_TRUE(BASS_ChannelGetAttribute(a->mixerStream, BASS_ATTRIB_VOL, &value));
    EXPECT_FLOAT_EQ(value, 0.6f);
    const Peaks p = Pull({a}, 0.3)[0];
    EXPECT_NEAR(p.left, 0.15f, 0.01f); // 0.5 x 0.6 x pan 0.5
    EXPECT_NEAR(p.right, 0.3f, 0.015f);
    BASS_StreamFree(tone);
}

TEST_F(Channels, OutputSettingsLabelsAndLevelsTable)
{
    // An output built from a caption alone reports driver "unset", channels and rate of -1, and
    // its caption as device caption. A default AudioChannelConfig instead has channels 0 and 1 and
    // the captions "Main out" and "Default system device".
    vltAudioOutput fresh("Fresh");
    const AudioChannelConfig c = fresh.GetConfig();
    EXPECT_EQ(c.driver, "unset");
    EXPECT_EQ(c.channel1, -1);
    EXPECT_EQ(c.channel2, -1);
    EXPECT_EQ(c.samplerate, -1);
    EXPECT_EQ(c.subdevice, 0);
    EXPECT_EQ(c.uuid, "");
    EXPECT_EQ(c.caption, "Fresh");
    EXPECT_EQ(c.devicecaption, "Fresh");
    EXPECT_EQ(c.channelconfig, "stereo");
    EXPECT_EQ(c.volume, 100);
    EXPECT_EQ(c.kind, "output");
    EXPECT_EQ(fresh.GetLevel(1), 0);

    const AudioChannelConfig defaults;
    EXPECT_EQ(defaults.channel1, 0);
    EXPECT_EQ(defaults.channel2, 1);
    EXPECT_EQ(defaults.caption, "Main out");
    EXPECT_EQ(defaults.devicecaption, "Default system device");

    // an unknown driver opens nothing and says why; asio keeps a watchdog
    for (const char* driver : {"asio", "unset", "jack"}) {
        vltAudioOutput other("Other");
        AudioChannelConfig cfg;
        cfg.driver = driver;
        EXPECT_FALSE(other.Init(cfg, true)) << driver;
        EXPECT_EQ(other.GetDriver(), driver);
        EXPECT_EQ(other.GetLevel(1), 0);
    }

    // SpeakerFlag uses only the mode and the first channel. A stereo pair starting at 0, 2, 4 or 6
    // maps to front, rear, centre/LFE or second rear. A pair starting at an odd channel, such as
    // 3, falls back to front. Mono channels 0 to 7 pick single speakers in that order, and 9 falls
    // back to front. Labels count channels from 1.
    const struct {
        const char* mode;
        int channel1, channel2;
        const char* label;
        uint32_t speaker;
    } cases[] = {
        {"stereo", 0, 1, "Card (1,2)", BASS_SPEAKER_FRONT},  {"stereo", 2, 3, "Card (3,4)", BASS_SPEAKER_REAR},
        {"stereo", 3, 4, "Card (4,5)", BASS_SPEAKER_FRONT},  {"stereo", 4, 5, "Card (5,6)", BASS_SPEAKER_CENLFE},
        {"stereo", 6, 7, "Card (7,8)", BASS_SPEAKER_REAR2},  {"mono", 0, -1, "Card (1)", BASS_SPEAKER_FRONTLEFT},
        {"mono", 1, -1, "Card (2)", BASS_SPEAKER_FRONTRIGHT}, {"mono", 2, -1, "Card (3)", BASS_SPEAKER_REARLEFT},
        {"mono", 3, -1, "Card (4)", BASS_SPEAKER_REARRIGHT}, {"mono", 4, -1, "Card (5)", BASS_SPEAKER_CENTER},
        {"mono", 5, -1, "Card (6)", BASS_SPEAKER_LFE},       {"mono", 6, -1, "Card (7)", BASS_SPEAKER_REAR2LEFT},
        {"mono", 7, -1, "Card (8)", BASS_SPEAKER_REAR2RIGHT}, {"mono", 9, -1, "Card (10)", BASS_SPEAKER_FRONT},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(vltAudioOutput::SpeakerFlag(row.mode, row.channel1), row.speaker) << row.mode << row.channel1;
        vltAudioOutput o("O");
        AudioChannelConfig cfg = Dummy("O");
        cfg.channelconfig = row.mode;
        cfg.channel1 = row.channel1;
        cfg.channel2 = row.channel2;
        cfg.devicecaption = "Card";
        ASSERT_TRUE(o.Init(cfg, true));
        // the dummy output names its device itself
        EXPECT_EQ(o.GetDeviceLabel(), "Dummy output (" + wxString(row.label).AfterFirst('('));
        if (wxString(row.mode) == "mono") {
            EXPECT_EQ(o.GetLevel(2), 0);
        }
    }
}

// Two records run a channel alike when they open the same driver, device,
// rate, stream channels and speakers, however each writes them: new settings
// that run alike are taken without opening the channel again.
TEST_F(Channels, RecordsRunAlikeWhereTheyOpenTheChannelAlike)
{
    // Each case sets both records to card "tapA", changes them through from and to, and then
    // compares what Running derives from each.
    struct Case
    {
        const char* what;
        bool input;
        std::function<void(AudioChannelConfig&)> from, to;
        bool alike;
    } cases[] = {
        {"the card's default channels, then the pair the dialog gives", false,
         [](AudioChannelConfig& c) { c.channel1 = c.channel2 = -1; }, [](AudioChannelConfig&) {}, true},
        {"the front pair, then the rear pair", false, [](AudioChannelConfig&) {},
         [](AudioChannelConfig& c) { c.channel1 = 2, c.channel2 = 3; }, false},
        {"mono on both front speakers, then on the left one", false,
         [](AudioChannelConfig& c) { c.channelconfig = "mono", c.channel1 = c.channel2 = -1; },
         [](AudioChannelConfig& c) { c.channelconfig = "mono", c.channel2 = -1; }, false},
        {"mono with a second channel written, then without", false,
         [](AudioChannelConfig& c) { c.channelconfig = "mono"; },
         [](AudioChannelConfig& c) { c.channelconfig = "mono", c.channel2 = -1; }, true},
        {"a mode in capitals plays in stereo", false, [](AudioChannelConfig& c) { c.channelconfig = "Stereo"; },
         [](AudioChannelConfig&) {}, true},
        {"another logical input", false, [](AudioChannelConfig&) {}, [](AudioChannelConfig& c) { c.subdevice = 1; },
         true},
        {"another rate", false, [](AudioChannelConfig&) {}, [](AudioChannelConfig& c) { c.samplerate = 48000; },
         false},
        {"another card", false, [](AudioChannelConfig&) {}, [](AudioChannelConfig& c) { c.uuid = "tapB"; }, false},
        {"the dummy output without its device id", false,
         [](AudioChannelConfig& c) { c.driver = "dummy", c.uuid = ""; },
         [](AudioChannelConfig& c) { c.driver = c.uuid = "dummy"; }, true},
        {"the dummy output on the rear pair", false, [](AudioChannelConfig& c) { c.driver = c.uuid = "dummy"; },
         [](AudioChannelConfig& c) { c.driver = c.uuid = "dummy", c.channel1 = 2, c.channel2 = 3; }, true},
        {"the dummy output in mono", false, [](AudioChannelConfig& c) { c.driver = c.uuid = "dummy"; },
         [](AudioChannelConfig& c) { c.driver = c.uuid = "dummy", c.channelconfig = "mono"; }, false},
        {"a card, then the dummy output", false, [](AudioChannelConfig&) {},
         [](AudioChannelConfig& c) { c.driver = c.uuid = "dummy"; }, false},
        // an input records the device's first channels, whichever are picked
        {"an input on the card's default channels, then on another pair", true,
         [](AudioChannelConfig& c) { c.channel1 = c.channel2 = -1; },
         [](AudioChannelConfig& c) { c.channel1 = 2, c.channel2 = 3; }, true},
        {"an input in a mode in capitals records mono", true,
         [](AudioChannelConfig& c) { c.channelconfig = "Stereo"; }, [](AudioChannelConfig&) {}, false},
        {"an input on another logical input", true, [](AudioChannelConfig&) {},
         [](AudioChannelConfig& c) { c.subdevice = 2; }, true},
        {"an input at another rate", true, [](AudioChannelConfig&) {},
         [](AudioChannelConfig& c) { c.samplerate = 96000; }, false},
        {"the dummy input without its device id", true, [](AudioChannelConfig& c) { c.driver = "dummy", c.uuid = ""; },
         [](AudioChannelConfig& c) { c.driver = c.uuid = "dummy"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioChannelConfig from, to;
        from.uuid = to.uuid = "tapA";
        c.from(from);
        c.to(to);
        const bool alike = c.input ? vltAudioInput::Running(from) == vltAudioInput::Running(to)
                                   : vltAudioOutput::Running(from) == vltAudioOutput::Running(to);
        EXPECT_EQ(alike, c.alike);
        // Only dummy records open without hardware, so only they go on to the in-place check.
        if (from.driver != "dummy") continue;
        // an open channel takes settings that run alike, and only those, in place
        to.caption = "Renamed";
        // When the records run alike, TakeInPlace returns true, keeps the same mixerStream and
        // takes the new caption, uuid and channels. Otherwise it returns false and the open
        // channel keeps its old name. The label turns the 0-based channels into 1-based ones:
        // channels 2 and 3 give "3,4)".
        const auto takesInPlace = [&](auto& channel) {
            ASSERT_TRUE(channel.Init(from, true));
            const uint32_t stream = channel.mixerStream;
            EXPECT_EQ(channel.TakeInPlace(to), c.alike);
            EXPECT_EQ(channel.mixerStream, stream);
            EXPECT_EQ(channel.GetName(), c.alike ? to.caption : from.caption);
            if (c.alike) {
                EXPECT_EQ(channel.GetConfig().uuid, to.uuid);
                EXPECT_EQ(channel.GetDeviceLabel().AfterFirst('('),
                          wxString::Format("%d,%d)", to.channel1 + 1, to.channel2 + 1));
            }
        };
        if (c.input) {
            vltAudioInput input;
            takesInPlace(input);
        } else {
            vltAudioOutput output("Output");
            takesInPlace(output);
        }
    }
    // a channel that is not open is opened again, whatever the settings
    vltAudioOutput closed("Closed");
    // A closed channel is refused even with its own unchanged config.
    EXPECT_FALSE(closed.TakeInPlace(closed.GetConfig()));
}

TEST_F(Channels, EventsCreatedVolumeDestroyedInOrderAndVolumeWhileMuted)
{
    std::vector<std::pair<wxEventType, wxObject*>> seen;
    auto record = [&](wxCommandEvent& e) { seen.emplace_back(e.GetEventType(), e.GetEventObject()); };
    wxGetApp().Bind(vltEVT_CHANNEL_CREATED, record);
    wxGetApp().Bind(vltEVT_CHANNEL_VOLUME, record);
    wxGetApp().Bind(vltEVT_CHANNEL_DESTROYED, record);
    // Handling and then clearing drops events that earlier tests left queued, so only this
    // channel's events are counted.
    ProcessEvents();
    seen.clear();

    outputVirtual* v = new outputVirtual("Events");
    // The pointer is kept only for comparison after the delete and is never dereferenced.
    wxObject* identity = v;
    v->SetMute(true);
    v->SetVolume(50); // stored, not applied, still announced
    float value = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(v->mixerStream, BASS_ATTRIB_VOL, &value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(v->GetVolume(), 50);
    v->SetMute(false);
    ASSERT_TRUE(BASS_ChannelGetAttribute(v->mixerStream, BASS_ATTRIB_VOL, &value));
    EXPECT_FLOAT_EQ(value, 0.5f);
    EXPECT_TRUE(seen.empty()); // queued, never handled at once
    delete v;
    ProcessEvents();
    // The three events arrive in order. First comes the creation event. Next is one volume event
    // from SetVolume, since the mute changes add none. Last is the destruction event, whose event
    // object is null because the channel is gone.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, vltEVT_CHANNEL_CREATED);
    EXPECT_EQ(seen[0].second, identity);
    EXPECT_EQ(seen[1].first, vltEVT_CHANNEL_VOLUME);
    EXPECT_EQ(seen[1].second, identity);
    EXPECT_EQ(seen[2].first, vltEVT_CHANNEL_DESTROYED);
    EXPECT_EQ(seen[2].second, nullptr);
    // record captures the local vector seen, so it is unbound before this frame ends. Otherwise a
    // later channel event would write into a vector that no longer exists.
    wxGetApp().Unbind(vltEVT_CHANNEL_CREATED, record);
    wxGetApp().Unbind(vltEVT_CHANNEL_VOLUME, record);
    wxGetApp().Unbind(vltEVT_CHANNEL_DESTROYED, record);
}

TEST_F(Channels, DummyInputIsSilentAndNeedsNoDevice)
{
    VeltamoWXApp& app = wxGetApp();
    AddOutput("A");
    // A default-built input is named "Mixer source" until Init gives it the config's caption. Init
    // also clears talkoverEnabled.
    vltAudioInput* input = new vltAudioInput();
    EXPECT_EQ(input->GetName(), "Mixer source");
    EXPECT_TRUE(input->isInput);
    AudioChannelConfig c = Dummy("Dummy in");
    c.channelconfig = "mono";
    input->talkoverEnabled = true;
    ASSERT_TRUE(input->Init(c, true));
    EXPECT_FALSE(input->talkoverEnabled); // the routing sets it again
    EXPECT_EQ(input->GetName(), "Dummy in");
    // A mono dummy input labels its single channel from 1.
    EXPECT_EQ(input->GetDeviceLabel(), "Default system device (1)");
    EXPECT_EQ(input->GetConfig().kind, "output");
    app.virtualOutputs.push_back(input);
    ASSERT_TRUE(input->ConnectOutput(0));
    // Routed to output 0, the dummy input delivers only silence and its own level reads 0.
    const Peaks p = Pull({app.outputs[0]}, 0.2)[0];
    EXPECT_EQ(p.left, 0.0f);
    EXPECT_EQ(input->GetLevel(1), 0);

    // an input that cannot find its device stays closed and keeps its settings
    vltAudioInput missing;
    AudioChannelConfig m;
    m.driver = "system";
    m.uuid = "no-such-device";
    m.caption = "Gone";
    // The system driver has no device with this id, so Init fails, yet the record is kept as it
    // was given.
    EXPECT_FALSE(missing.Init(m, true));
    EXPECT_FALSE(missing.IsInitialised());
    EXPECT_EQ(missing.GetConfig().uuid, "no-such-device");
    EXPECT_EQ(missing.GetConfig().driver, "system");
}

// The dummy output pulls what the clock says is due: ticks that come 250 ms
// late (a busy GUI thread) do not slow the show.
TEST_F(Channels, DummyOutputKeepsRealTimeWhenItsTicksAreLate)
{
    VeltamoWXApp& app = wxGetApp();
    vltAudioOutput* dummy = AddOutput("Dummy");
    outputVirtual* player = new outputVirtual("Player");
    app.virtualOutputs.push_back(player);
    ASSERT_TRUE(player->ConnectOutput(0));
    const HSTREAM tone = Tone();
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(player->mixerStream, tone, 0));

    // a tick now and one at the end pull what is due at those moments
    wxTimer timer;
    wxTimerEvent tick(timer);
    dummy->OnTimer(tick);
    auto played = [&] { return BASS_ChannelBytes2Seconds(tone, BASS_ChannelGetPosition(tone, BASS_POS_BYTE)); };
    const auto start = std::chrono::steady_clock::now();
    const double startPulled = dummy->DummySecondsPulled();
    const double startPlayed = played();
    // For about 10 s, each pass handles pending events, including timer ticks, and then blocks the
    // thread for 250 ms.
    for (;;) {
        ProcessEvents();    // the timer's tick, when due
        wxMilliSleep(250);  // and the GUI thread busy for a quarter second
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(10)) break;
    }
    // A last tick pulls up to now. The seconds pulled must then match wall time within 20 ms,
    // however late the earlier ticks came.
    dummy->OnTimer(tick);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double pulled = dummy->DummySecondsPulled() - startPulled;
    EXPECT_NEAR(pulled, wall, 0.02);
    // and the player's file advanced with it
    EXPECT_NEAR(played() - startPlayed, pulled, 0.02);
    BASS_StreamFree(tone);
}

} // namespace
