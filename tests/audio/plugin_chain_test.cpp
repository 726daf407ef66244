// A channel's effect chain in the configuration file: written when the
// channel is written back, rebuilt at the next start in its order with its
// values (C-locale numbers under any locale), and kept on the channel's new
// streams whenever the channel opens again.
#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>

#include "GuiTest.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "audio/vltAudioInput.h"
#include "audio/vltAudioOutput.h"
#include "plugin_support.h"
#include "channel_support.h"

namespace {

using namespace plugintest;

// Tests that an effect chain survives the configuration file, a restart and a re-open of its
// channel. UseConfig writes a file and installs a fresh wxFileConfig on it; Start brings up the
// hardware from that file and adds one player with the channel id "player_1"; Stop takes both
// down, and the tests read the file afterwards through Written. Reopen flushes and re-reads the
// file between two Starts, standing in for the next start of the program. The tests share the one
// file at kConfigPath and the global config object, so each test installs its own file first.
const std::string kConfigPath = fixtures::dir() + "/Veltamo5";
// A single dummy output, so that outputs.at(0) exists after Start and carries its own
// "outputs/0/plugins" chain.
const char* kOneOutput = "[outputs/0]\ndriver=dummy\nuuid=dummy\ncaption=Main\n";

// Replaces the file's text and makes a new wxFileConfig on it the global config. The one that Set
// returns is the previous config, which is deleted.
void UseConfig(const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before wxFileConfig reads it.
    std::ofstream(kConfigPath, std::ios::trunc) << text;
    delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, kConfigPath, wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE));
}

// The next start reads the file as written.
void Reopen()
{
    // Flush puts pending writes on disk first, so the new config object sees what the first run
    // wrote and not the text UseConfig wrote.
    wxConfigBase::Get()->Flush();
    delete wxConfigBase::Set(new wxFileConfig(wxEmptyString, wxEmptyString, kConfigPath, wxEmptyString,
                                              wxCONFIG_USE_LOCAL_FILE));
}

// The file as written, "group/key" -> value.
std::map<std::string, std::string> Written() { return WrittenConfig(kConfigPath); }

// True if any "group/key" in the written file starts with prefix.
bool HasGroup(const std::string& prefix)
{
    // rfind with position 0 only matches at the start, so this is a prefix test.
    for (const auto& kv : Written())
        if (kv.first.rfind(prefix, 0) == 0) return true;
    return false;
}

// The hardware from the file and a player routed as the program routes it.
struct Start
{
    // Created by the constructor and passed to AddVirtualOutput, which the tests treat as the
    // owner; Stop hands it back through RemoveVirtualOutput.
    outputVirtual* player = nullptr;
    Start()
    {
        wxGetApp().InitSoundHardware();
        player = new outputVirtual("Player");
        // Must match the "routes/player_1" groups in the files, or no chain is loaded for this
        // player.
        player->channelId = "player_1";
        wxGetApp().AddVirtualOutput(player);
    }
    // The file is checked only after this, so expectations on Written() rely on this teardown
    // writing the channels back.
    void Stop()
    {
        wxGetApp().RemoveVirtualOutput(player, false);
        wxGetApp().UnInitSoundHardware();
    }
};

// The effect ids of a channel's chain in chain order, taken from each plug-in's path.
std::vector<std::string> Ids(const mixerChannel& channel)
{
    std::vector<std::string> ids;
    for (const auto& p : channel.GetPlugins()) ids.push_back(p->GetPath().ToStdString());
    return ids;
}

// Assumes every plug-in in these chains is a BASS plug-in. at() throws for a position past the
// end, so a chain shorter than expected fails the test instead of reading out of range.
audioPlugin_Bass& Plugin(const mixerChannel& channel, size_t i)
{
    return static_cast<audioPlugin_Bass&>(*channel.GetPlugins().at(i));
}

// Every parameter of every plug-in, in order, as (id/key, value).
std::vector<std::pair<std::string, float>> AllValues(const mixerChannel& channel)
{
    // Keys are "id/paramkey", so two effects with the same id are told apart only by their place
    // in the vector, which is why order is part of the comparison.
    std::vector<std::pair<std::string, float>> all;
    for (const auto& plugin : channel.GetPlugins())
        for (const audioPluginParam& p : plugin->GetParams())
            all.push_back({plugin->GetPath().ToStdString() + "/" + p.key.ToStdString(), p.value});
    return all;
}

class ChainStorage : public ::testing::Test
{
protected:
    // The audio system is started once for the whole suite, not per test.
    static void SetUpTestSuite() { InitAudioSystem(); }
    void TearDown() override
    {
        // Runs after every test, even a skipped or failed one, so a German locale never leaks into
        // the number formatting of later tests.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
};

// Every effect with values of its own or a preset, stored on a German
// desktop and rebuilt: the same chain with the same values, each effect's
// block as the values say, and the equaliser audibly at its gain.
TEST_F(ChainStorage, EveryEffectIsRebuiltWithItsValuesUnderAGermanLocale)
{
    if (!MakeGermanLocaleAvailable(fixtures::dir())) GTEST_SKIP() << "no German locale";
    // From here on, printf-style formatting in this process writes decimal commas.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    // 0.25 prints as "0,25", proving the locale changes output, so the comma checks below can
    // catch locale-dependent writing.
    ASSERT_EQ(wxString::Format("%.2f", 0.25), "0,25"); // the locale is in effect

    struct Row
    {
        const char* id;
        std::vector<std::pair<const char*, double>> values; // set in this order
    };
    // Ten rows, including two echoes and two five-band equalisers, so chain positions and not ids
    // identify each effect.
    const Row rows[] = {
        {"vol", {{"preset", 2}}}, // "Loud"
        {"comp", {{"gain", 6}, {"threshold", -20.5}, {"ratio", 4.25}, {"attack", 20}, {"release", 300}}},
        {"chorus", {{"drymix", 0.7}, {"wetmix", 0.3}, {"feedback", -0.25}, {"minsweep", 1}, {"maxsweep", 8},
                    {"rate", 0.8}}},
        {"echo", {{"preset", 3}}}, // "Reverse Echoes", nothing changed afterwards
        {"echo", {{"drymix", 0.8}, {"wetmix", 0.6}, {"feedback", 0.45}, {"delay", 0.35}}},
        {"reverb", {{"drymix", 0.9}, {"wetmix", 0.4}, {"roomsize", 0.8}, {"damp", 0.2}, {"width", 0.7},
                    {"bypass", 1}}},
        {"pitchshift", {{"semitones", -2.5}}},
        {"eq3", {{"center1", 120}, {"gain1", -3.5}, {"center3", 5000.5}, {"gain3", 2}}},
        {"eq5", {{"preset", 1}}},
        {"eq5", {{"center4", 2500}, {"gain4", -7.75}, {"gain5", 0.1}}},
    };

    UseConfig(kOneOutput);
    std::vector<std::pair<std::string, float>> stored;
    {
        Start first;
        for (const Row& row : rows) {
            // The new plug-in is added before its values are set, so each value is set on the
            // effect as it sits in the chain.
            audioPlugin* plugin = CreateAudioPlugin(2, row.id);
            ASSERT_TRUE(first.player->AddPlugin(plugin));
            for (const auto& [key, value] : row.values) plugin->SetParam(key, value);
        }
        EXPECT_EQ(Plugin(*first.player, 0).GetParam("vol"), 2.0);
        // Parameters are held as floats, so the preset's delay is compared as 0.8f widened to
        // double, not as the double 0.8.
        EXPECT_EQ(Plugin(*first.player, 3).GetParam("delay"), double(0.8f));
        // the output carries an equaliser with its middle band on the tone
        vltAudioOutput* output = wxGetApp().outputs.at(0);
        // A second chain on the output itself, checked below under "outputs/0/plugins".
        audioPlugin* eq = CreateAudioPlugin(2, "eq3");
        ASSERT_TRUE(output->AddPlugin(eq));
        eq->SetParam("center2", 1000);
        eq->SetParam("gain2", 6);
        // Snapshot of every value before Stop, compared one by one with the rebuilt chain after
        // the restart.
        stored = AllValues(*first.player);
        first.Stop();
    }

    const auto written = Written();
    EXPECT_EQ(written.at("routes/player_1/plugins/0/type"), "BASS");
    EXPECT_EQ(written.at("routes/player_1/plugins/0/file"), "vol");
    EXPECT_EQ(written.at("routes/player_1/plugins/1/threshold"), "-20.5");
    // Position 3 is the echo left on preset 3: its preset's drymix is written along with the
    // preset number.
    EXPECT_EQ(written.at("routes/player_1/plugins/3/drymix"), "0.99");
    EXPECT_EQ(written.at("routes/player_1/plugins/3/preset"), "3");
    EXPECT_EQ(written.at("routes/player_1/plugins/5/bypass"), "1");
    EXPECT_EQ(written.at("routes/player_1/plugins/7/center3"), "5000.5");
    EXPECT_EQ(written.at("routes/player_1/plugins/9/gain5"), "0.1");
    EXPECT_EQ(written.at("outputs/0/plugins/0/file"), "eq3");
    EXPECT_EQ(written.at("outputs/0/plugins/0/gain2"), "6");
    // Exactly ten positions, 0 to 9, were written.
    EXPECT_EQ(written.count("routes/player_1/plugins/10/type"), 0u);
    // No value under any chain may contain a comma, even though the German locale is still active
    // while the values are written.
    for (const auto& [key, value] : written)
        if (key.find("/plugins/") != std::string::npos) {
            EXPECT_EQ(value.find(','), std::string::npos) << key;
        }

    Reopen();
    Start second;
    std::vector<std::string> ids;
    for (const Row& row : rows) ids.push_back(row.id);
    EXPECT_EQ(Ids(*second.player), ids);
    EXPECT_EQ(AllValues(*second.player), stored);
    // Each rebuilt plug-in is checked against its effect. A bypassed one (the reverb here) must
    // have no effect handle, and every other one must have the same values on its effect as on the
    // plug-in.
    for (size_t i = 0; i < second.player->GetPlugins().size(); ++i) {
        const audioPlugin_Bass& plugin = Plugin(*second.player, i);
        SCOPED_TRACE(plugin.GetPath());
        if (plugin.GetParam("bypass") != 0) {
            EXPECT_EQ(plugin.GetFx(), 0u); // restored bypassed: no effect on the channel
            continue;
        }
        EXPECT_EQ(EffectValues(plugin), PluginValues(plugin));
    }

    vltAudioOutput* output = wxGetApp().outputs.at(0);
    ASSERT_EQ(Ids(*output), std::vector<std::string>{"eq3"});
    const HSTREAM tone = Tone();
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(output->mixerStream, tone, 0));
    EXPECT_NEAR(Peak(output->outStream), 0.25f * std::pow(10.0f, 6.0f / 20.0f), 0.02f);
    // Bypassing the restored equaliser brings the peak back to the plain tone, proving the gain
    // came from this plug-in.
    Plugin(*output, 0).SetParam("bypass", 1);
    EXPECT_NEAR(Peak(output->outStream), 0.25f, 0.01f);
    second.Stop();
    BASS_StreamFree(tone);
}

TEST_F(ChainStorage, HandEditedAndEdgeCaseFilesTable)
{
    struct Case
    {
        const char* what;
        std::string file; // the player's chain group
        std::vector<std::string> ids;
        std::map<std::string, double> values; // "position/key"
    };
    // Builds positions 0 to 11 with vol values 0.5 to 11.5. Positions 10 and 11 only stay last if
    // positions are ordered as numbers, not as text like "10" < "2".
    std::string twelve;
    std::map<std::string, double> twelveValues;
    for (int i = 0; i < 12; ++i) {
        twelve += "[routes/player_1/plugins/" + std::to_string(i) + "]\ntype=BASS\nfile=vol\nvol=" +
                  std::to_string(i) + ".5\n";
        twelveValues[std::to_string(i) + "/vol"] = i + 0.5;
    }
    // Each case is the player's chain group written by hand. ids is the expected chain and values
    // the expected parameters, keyed "position/key" on the rebuilt chain.
    const Case cases[] = {
        {"twelve effects keep their order", twelve, std::vector<std::string>(12, "vol"), twelveValues},
        {"foreign and missing types are skipped",
         "[routes/player_1/plugins/0]\ntype=unknown\nfile=echo\n[routes/player_1/plugins/1]\nfile=echo\n"
         "[routes/player_1/plugins/2]\ntype=VST\nfile=comp\n[routes/player_1/plugins/3]\ntype=BASS\nfile=comp\n",
         {"comp"}, {{"0/ratio", 3}}},
        {"an unknown effect id stays, doing nothing",
         "[routes/player_1/plugins/0]\ntype=BASS\nfile=flanger\nbypass=0\n", {"flanger"}, {{"0/bypass", 0}}},
        {"a value that is not a number leaves the default",
         "[routes/player_1/plugins/0]\ntype=BASS\nfile=comp\nratio=fast\ngain=\nattack=nan\nrelease=250\n"
         "window=layout\n",
         {"comp"}, {{"0/ratio", 3}, {"0/gain", 0}, {"0/attack", 10}, {"0/release", 250}}},
        {"a decimal comma of an older file is read",
         "[routes/player_1/plugins/0]\ntype=BASS\nfile=comp\nratio=4,5\n", {"comp"}, {{"0/ratio", 4.5}}},
        // in name order: delay, feedback, then the preset copies its values,
        // then wetmix overwrites the preset's
        {"a preset overwrites the values listed before it, not those after it",
         "[routes/player_1/plugins/0]\ntype=BASS\nfile=echo\nwetmix=0.5\ndelay=0.3\npreset=2\nfeedback=0.1\n",
         {"echo"}, {{"0/delay", 0.5}, {"0/feedback", 0.7f}, {"0/wetmix", 0.5}, {"0/drymix", 0.99f}, {"0/preset", 2}}},
        {"a stored bypass leaves the effect off with its values",
         "[routes/player_1/plugins/0]\ntype=BASS\nfile=echo\nbypass=1\ndelay=2\n", {"echo"},
         {{"0/bypass", 1}, {"0/delay", 2}}},
        {"positions with gaps and names keep numeric order",
         "[routes/player_1/plugins/7]\ntype=BASS\nfile=comp\n[routes/player_1/plugins/x]\ntype=BASS\nfile=eq3\n"
         "[routes/player_1/plugins/2]\ntype=BASS\nfile=echo\n",
         {"echo", "comp", "eq3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh file, so no case sees what the previous one wrote back.
        UseConfig(std::string(kOneOutput) + c.file);
        Start start;
        EXPECT_EQ(Ids(*start.player), c.ids);
        for (const auto& [where, value] : c.values) {
            const size_t slash = where.find('/');
            // Splits "2/ratio" into position 2 and key "ratio".
            const audioPlugin_Bass& plugin = Plugin(*start.player, std::stoul(where.substr(0, slash)));
            // Compared through float, so the expected value gets the same rounding as a stored
            // parameter.
            EXPECT_EQ(plugin.GetParam(where.substr(slash + 1)), double(float(value))) << where;
        }
        for (size_t i = 0; i < c.ids.size(); ++i) {
            const audioPlugin_Bass& plugin = Plugin(*start.player, i);
            // An effect handle exists exactly when the plug-in is not bypassed, except for
            // "flanger", which is kept but never gets one.
            EXPECT_EQ(plugin.GetFx() != 0, plugin.GetParam("bypass") == 0 && c.ids[i] != "flanger") << i;
        }
        start.Stop();
        // what was not loaded is gone, the rest renumbered from 0
        const auto written = Written();
        // Entries that were skipped on load are not written back. The survivors are renumbered
        // 0..n-1 in their loaded order.
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(written.at("routes/player_1/plugins/" + std::to_string(i) + "/file"), c.ids[i]);
        EXPECT_EQ(written.count("routes/player_1/plugins/" + std::to_string(c.ids.size()) + "/file"), 0u);
        // The non-numeric position "x" from the gaps case is written back under a number, not
        // under its old name.
        EXPECT_EQ(written.count("routes/player_1/plugins/x/file"), 0u);
        // "window" is not a comp parameter, so it is dropped and not carried through to the
        // written file.
        EXPECT_EQ(written.count("routes/player_1/plugins/0/window"), 0u);
    }
}

TEST_F(ChainStorage, AChannelWithoutEffectsLeavesNoChainGroup)
{
    // One effect on the player and one on the output, both removed below before Stop writes the
    // file.
    UseConfig(std::string(kOneOutput) + "[routes/player_1/plugins/0]\ntype=BASS\nfile=echo\n"
                                        "[outputs/0/plugins/0]\ntype=BASS\nfile=comp\n");
    Start start;
    ASSERT_EQ(start.player->GetPlugins().size(), 1u);
    start.player->RemovePlugin(0);
    wxGetApp().outputs.at(0)->RemovePlugin(0);
    start.Stop();
    EXPECT_FALSE(HasGroup("routes/player_1/plugins"));
    EXPECT_FALSE(HasGroup("outputs/0/plugins"));
    // Emptying the chain removes only its plugins group. The player's route group itself is still
    // written.
    EXPECT_TRUE(HasGroup("routes/player_1"));
}

// The output's chain acts on the streams the output opens again, whether
// the watchdog re-opens it as it was or new settings re-open it.
TEST_F(ChainStorage, AReopenedOutputKeepsItsEffectsOnItsNewStreams)
{
    // An empty file, so no chains are loaded and this test builds the output, the player and the
    // effect by hand.
    UseConfig("");
    VeltamoWXApp& app = wxGetApp();
    auto* output = new vltAudioOutput("Main");
    app.outputs.push_back(output);
    AudioChannelConfig c;
    c.driver = c.uuid = "dummy";
    ASSERT_TRUE(output->Init(c, true));
    auto* player = new outputVirtual("Player");
    app.virtualOutputs.push_back(player);
    ASSERT_TRUE(player->ConnectOutput(0));
    const HSTREAM tone = Tone();
    // The tone plays through the player, and the player is connected to output 0, so it reaches
    // the output's mixer.
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(player->mixerStream, tone, 0));
    audioPlugin* eq = CreateAudioPlugin(2, "eq3");
    ASSERT_TRUE(output->AddPlugin(eq));
    eq->SetParam("center2", 1000);
    eq->SetParam("gain2", 6);
    const float boosted = 0.25f * std::pow(10.0f, 6.0f / 20.0f);
    // Same numbers as the restored case: 0.25 boosted by +6 dB ≈ 0.499.
    ASSERT_NEAR(Peak(output->outStream), boosted, 0.02f);

    AudioChannelConfig other = c;
    other.samplerate = 48000;
    // Re-opens with the same settings, then with 48000 Hz, then with the first settings again.
    // Each pass must produce a new mixer stream with the equaliser still acting on it.
    for (const AudioChannelConfig& config : {c, other, c}) {
        SCOPED_TRACE(config.samplerate);
        const uint32_t before = output->mixerStream;
        ASSERT_TRUE(output->Init(config, true));
        ASSERT_NE(output->mixerStream, before);
        EXPECT_NEAR(Peak(output->outStream), boosted, 0.02f);
    }
    // a bypassed effect stays off through a re-open, and comes back after
    eq->SetParam("bypass", 1);
    ASSERT_TRUE(output->Init(c, true));
    EXPECT_NEAR(Peak(output->outStream), 0.25f, 0.01f);
    eq->SetParam("bypass", 0);
    EXPECT_NEAR(Peak(output->outStream), boosted, 0.02f);

    // The app's lists are emptied before the objects are deleted, so the app holds no pointers to
    // freed channels.
    app.virtualOutputs.clear();
    delete player;
    app.outputs.clear();
    delete output;
    BASS_StreamFree(tone);
}

// An equaliser boost ahead of a hard compressor on the output, bypassed
// when the chain is rebuilt or the output opens again: switched back on, it
// runs ahead of the compressor, where the chain has it.
TEST_F(ChainStorage, ABoostSwitchedBackOnAfterARestoreOrReopenRunsInItsPlace)
{
    // Builds an output chain of a +15 dB equaliser boost followed by a compressor at threshold -20
    // dB and ratio 10. Only the boost's stored bypass varies.
    auto chain = [](const char* boostBypass) {
        return std::string(kOneOutput) + "[outputs/0/plugins/0]\ntype=BASS\nfile=eq3\ncenter2=1000\ngain2=15\n" +
               "bypass=" + boostBypass + "\n[outputs/0/plugins/1]\ntype=BASS\nfile=comp\nthreshold=-20\nratio=10\n";
    };
    // a tone at -12 dBFS boosted to +3 dBFS, then 23 dB over the threshold cut to 2.3
    const float inOrder = std::pow(10.0f, (-20.0f + 2.3f) / 20.0f);
    // Restored bypassed: the boost is off from the start. Reopen: the boost starts on, is bypassed
    // while playing, and then Init re-opens the output with its own configuration.
    struct Case
    {
        const char* what;
        std::string file;
        bool reopen; // the boost is bypassed on air, then the output opens again
    };
    const Case cases[] = {
        {"restored bypassed", chain("1"), false},
        {"bypassed across a re-open", chain("0"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseConfig(c.file);
        Start start;
        vltAudioOutput* output = wxGetApp().outputs.at(0);
        ASSERT_EQ(Ids(*output), (std::vector<std::string>{"eq3", "comp"}));
        const HSTREAM tone = Tone();
        if (c.reopen) {
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(output->mixerStream, tone, 0));
            // With the boost on, the compressor output is 10^(-17.7/20) ≈ 0.130. If the boost ran
            // after the compressor, the level would differ by well over the 0.03 tolerance.
            ASSERT_NEAR(Peak(output->outStream, 1.0), inOrder, 0.03f);
            Plugin(*output, 0).SetParam("bypass", 1);
            ASSERT_TRUE(output->Init(output->GetConfig(), true));
        }
        // After a re-open the output has a new mixer stream, so the tone is added to it again; in
        // the other case this is the first add.
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(output->mixerStream, tone, 0));
        // Switching the boost back on must place it ahead of the compressor again, giving the same
        // ≈ 0.130 peak.
        Plugin(*output, 0).SetParam("bypass", 0);
        EXPECT_NEAR(Peak(output->outStream, 1.0), inOrder, 0.03f);
        start.Stop();
        BASS_StreamFree(tone);
    }
}

// An input on a capture device: its device vanishes and returns, the
// watchdog opens a new push stream, and the effect doubles the level again.
TEST_F(ChainStorage, AnInputReopenedByItsWatchdogKeepsItsEffects)
{
    const std::string tap = fixtures::dir() + "/tap.raw";
    const std::string mic = fixtures::dir() + "/mic.raw";
    // A capture file at a constant 0.1, so the input's level stays steady and a doubling is easy
    // to see.
    alsacfg::writeFloats(mic, std::vector<float>(48000 * 8 * 20, 0.1f));
    const alsacfg::Pcm out{"tap", "Tap", tap, ""};
    const alsacfg::Pcm in{"mic", "Microphone", "", mic};
    // Writes an ALSA setup with both a playback tap and the capture device.
    alsacfg::write({out, in});
    UseConfig("");

    VeltamoWXApp& app = wxGetApp();
    AudioChannelConfig oc;
    oc.uuid = "tap";
    oc.channel1 = 0;
    oc.channel2 = 1;
    auto* output = new vltAudioOutput("Main");
    app.outputs.push_back(output);
    ASSERT_TRUE(output->Init(oc, true));
    AudioChannelConfig ic = oc;
    ic.uuid = "mic";
    ic.samplerate = 48000;
    auto* input = new vltAudioInput();
    app.inputs.push_back(input);
    // The input is registered both as an input and as a virtual output, since it is routed to
    // output 0 like a player.
    app.virtualOutputs.push_back(input);
    ASSERT_TRUE(input->Init(ic, true));
    ASSERT_TRUE(input->ConnectOutput(0));

    // Waits until sound arrives, then lets the level settle before taking the plain reading.
    ASSERT_TRUE(RunUntil([&] { return input->GetLevel(1) > 0; })) << "no sound from the capture device";
    ProcessEventsFor(300);
    const int plain = input->GetLevel(1);
    audioPlugin* vol = CreateAudioPlugin(2, "vol");
    ASSERT_TRUE(input->AddPlugin(vol));
    vol->SetParam("vol", 2);
    // A vol of 2 should double the reported level. A tolerance of 2 allows for rounding of the
    // integer levels.
    EXPECT_TRUE(RunUntil([&] { return std::abs(input->GetLevel(1) - 2 * plain) <= 2; }))
        << input->GetLevel(1) << " against " << plain;

    // Rewriting the ALSA setup without the microphone makes the device vanish, so the input must
    // drop to uninitialised.
    alsacfg::write({out});
    ASSERT_TRUE(RunUntil([&] { return !input->IsInitialised(); }));
    // Putting the microphone back lets the input be initialised again with a new push stream, on
    // which the doubled level must return.
    alsacfg::write({out, in});
    ASSERT_TRUE(RunUntil([&] { return input->IsInitialised(); }));
    ProcessEventsFor(300);
    EXPECT_TRUE(RunUntil([&] { return std::abs(input->GetLevel(1) - 2 * plain) <= 2; }))
        << input->GetLevel(1) << " against " << plain;

    // Same teardown order as above: every list is emptied before the objects in it are deleted.
    app.virtualOutputs.clear();
    app.inputs.clear();
    delete input;
    app.outputs.clear();
    delete output;
}

} // namespace
