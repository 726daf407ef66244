// Effect plug-ins: the effect table with its parameters and presets, how a
// plug-in sets its effect's blocks, presets, bypass, the chain's add and
// remove, and the list of effects offered. Sound checks pull a virtual
// output in decode mode.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/panel.h>

#include <cmath>
#include <functional>
#include <memory>

#include "GuiTest.h"
#include "app/VeltamoApp.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "mixer/audioPlugin.h"
#include "mixer/audioPluginInfo.h"
#include "internal.h"
#include "plugin_support.h"

namespace {

using namespace plugintest;

// Searches the list by exact key and returns the first match; a missing key records a non-fatal
// failure and returns a shared default parameter, so the caller can still read its fields.
const audioPluginParam& Param(const std::vector<audioPluginParam>& params, const char* key)
{
    for (const audioPluginParam& p : params)
        if (p.key == key) return p;
    // A function-level static, so the reference returned for a miss outlives the call; every miss
    // returns this same object.
    static audioPluginParam none;
    ADD_FAILURE() << "no parameter " << key;
    return none;
}

// Each row gives an effect id, its display name, its value parameters with their defaults in
// order, and its presets; the two fixed leading parameters, bypass and preset, are checked
// separately for every row.
TEST(Plugins, EveryEffectHasItsParametersDefaultsAndPresetsInOrder)
{
    struct Row
    {
        const char* id;
        const char* name;
        std::vector<std::pair<std::string, float>> params; // after bypass and preset
        std::vector<std::string> presets;                  // after "Custom"
    };
    // The rows include "flanger", an id no effect has: it must still give a plug-in, with only
    // bypass and preset and only the "Custom" choice.
    const Row rows[] = {
        {"vol", "Volume", {{"vol", 1}}, {"Default", "Loud", "Muted"}},
        {"comp", "Compressor",
         {{"gain", 0}, {"threshold", -15}, {"ratio", 3}, {"attack", 10}, {"release", 200}}, {}},
        // a new chorus passes the channel's sound at full level
        {"chorus", "Chorus / Flanger",
         {{"drymix", 1}, {"wetmix", 0}, {"feedback", 0}, {"minsweep", 0}, {"maxsweep", 0}, {"rate", 0}}, {}},
        {"echo", "Echo", {{"drymix", 0.99f}, {"wetmix", 0.99f}, {"feedback", 0}, {"delay", 0.2f}},
         {"Small Echo", "Many Echoes", "Reverse Echoes", "Robotic Voice"}},
        {"reverb", "Reverb", {{"drymix", 0}, {"wetmix", 1}, {"roomsize", 0.5f}, {"damp", 0.5f}, {"width", 1}}, {}},
        {"pitchshift", "Pitch shifter", {{"semitones", 0}}, {}},
        {"eq3", "Equalizer",
         {{"center1", 80}, {"gain1", 0}, {"center2", 800}, {"gain2", 0}, {"center3", 4000}, {"gain3", 0}},
         {"Default"}},
        {"eq5", "Equalizer",
         {{"center1", 50}, {"gain1", 0}, {"center2", 200}, {"gain2", 0}, {"center3", 1200}, {"gain3", 0},
          {"center4", 3000}, {"gain4", 0}, {"center5", 6000}, {"gain5", 0}},
         {"Default"}},
        // a hand-edited id: a plug-in that changes nothing
        {"flanger", "undefined plugin", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Only type 2 is asked for here; the end of this test shows that the types around it give
        // no plug-in.
        std::unique_ptr<audioPlugin> plugin(CreateAudioPlugin(2, row.id));
        ASSERT_TRUE(plugin);
        EXPECT_EQ(plugin->GetType(), 2);
        EXPECT_EQ(plugin->GetPath(), row.id);
        EXPECT_EQ(plugin->GetName(), row.name);
        const std::vector<audioPluginParam> params = plugin->GetParams();
        // Two more than the row lists, for bypass and preset; for example, the compressor's five
        // values make seven parameters.
        ASSERT_EQ(params.size(), row.params.size() + 2);
        EXPECT_EQ(params[0].key, "bypass");
        EXPECT_EQ(params[0].type, 0);
        EXPECT_EQ(params[0].value, 0.0f);
        EXPECT_EQ(params[1].key, "preset");
        EXPECT_EQ(params[1].type, 2);
        EXPECT_EQ(params[1].value, 0.0f);
        // The preset must ask for its controls to be refreshed, because choosing one changes other
        // values; the value parameters must not.
        EXPECT_TRUE(params[1].refreshControls);
        std::vector<std::string> choices;
        for (const wxString& c : params[1].choices) choices.push_back(c.ToStdString());
        // "Custom" is always item 0, and 0 is also the preset parameter's default, so a new
        // plug-in starts on "Custom".
        std::vector<std::string> expected = {"Custom"};
        expected.insert(expected.end(), row.presets.begin(), row.presets.end());
        EXPECT_EQ(choices, expected);
        // Value parameters start at index 2, after bypass (type 0) and preset (type 2), and each
        // has type 1.
        for (size_t i = 0; i < row.params.size(); ++i) {
            EXPECT_EQ(params[i + 2].key, row.params[i].first);
            EXPECT_EQ(params[i + 2].value, row.params[i].second) << row.params[i].first;
            EXPECT_EQ(params[i + 2].type, 1);
            EXPECT_FALSE(params[i + 2].refreshControls);
        }
    }
    // the echo's delay is held in seconds and shown in milliseconds
    std::unique_ptr<audioPlugin> echo(CreateAudioPlugin(2, "echo"));
    // A factor of 1000 turns the stored 0.2 s into the 200 ms shown; a max of 10 is 10 s, which
    // matches the 10000 end of the delay slider in the panel tests.
    const audioPluginParam& delay = Param(echo->GetParams(), "delay");
    EXPECT_EQ(delay.factor, 1000.0f);
    EXPECT_EQ(delay.unit, "ms");
    EXPECT_EQ(delay.max, 10.0f);
    std::unique_ptr<audioPlugin> vol(CreateAudioPlugin(2, "vol"));
    // The volume's factor is 100, so its stored 1.0 is shown as 100.
    EXPECT_EQ(Param(vol->GetParams(), "vol").factor, 100.0f);

    // Types below and above 2 must all give null, so the result is compared with nullptr and is
    // not wrapped.
    for (int type : {-1, 0, 1, 3})
        EXPECT_EQ(CreateAudioPlugin(type, "echo"), nullptr) << type;
}

// Keys are matched exactly and unknown keys are ignored: setting either kind changes no value and
// adds no parameter, and getting an unknown key returns kNoPluginParam.
TEST(Plugins, ParametersByKey)
{
    std::unique_ptr<audioPlugin> plugin(CreateAudioPlugin(2, "comp"));
    plugin->SetParam("ratio", 4.5);
    EXPECT_EQ(plugin->GetParam("ratio"), 4.5);
    // A copy of the list is kept to compare sizes after the bad keys, which shows that SetParam
    // never appends a parameter.
    const std::vector<audioPluginParam> before = plugin->GetParams();
    plugin->SetParam("Ratio", 9); // keys are exact
    plugin->SetParam("window", 1);
    EXPECT_EQ(plugin->GetParam("ratio"), 4.5);
    EXPECT_EQ(plugin->GetParam("window"), kNoPluginParam);
    // The sentinel's value is pinned, so code that compares against the literal stays in step with
    // it.
    EXPECT_EQ(kNoPluginParam, -99999999.9);
    ASSERT_EQ(plugin->GetParams().size(), before.size());
    // values are held in single precision
    plugin->SetParam("threshold", 0.1);
    // The double 0.1 and the float 0.1 widened to double are different values; expecting the
    // second shows that the stored value went through a float.
    EXPECT_EQ(plugin->GetParam("threshold"), double(0.1f));
}

// Both ways of filling the app's list are run twice each, and the list must still hold seven
// entries sorted by id; "vol" can be created but is never offered.
TEST(Plugins, TheListOfEffectsOffersSevenEffectsOnce)
{
    // The same expectations are looped over both fillers; the scan runs on a list the registration
    // has already filled, so it must not append to it either.
    for (void (*fill)() : {RegisterBassEffects, ScanAudioPlugins}) {
        fill();
        fill();
        const std::vector<audioPluginInfo>& list = wxGetApp().effectPlugins;
        // The names offered here carry the band count, unlike the plug-in's own name "Equalizer"
        // in the table test.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"chorus", "Chorus / Flanger"}, {"comp", "Compressor"},           {"echo", "Echo"},
            {"eq3", "Equalizer (3 bands)"}, {"eq5", "Equalizer (5 bands)"},   {"pitchshift", "Pitch shifter"},
            {"reverb", "Reverb"}};
        ASSERT_EQ(list.size(), expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].type, 2);
            EXPECT_EQ(list[i].id, expected[i].first);
            EXPECT_EQ(list[i].name, expected[i].second);
        }
    }
}

// A virtual output playing the tone, pulled in decode mode.
class PluginsOnChannel : public ::testing::Test
{
protected:
    // The audio system is set up once per suite, before any fixture creates a virtual output.
    static void SetUpTestSuite() { InitAudioSystem(); }

    // Each test gets a new output and a new decoding tone, so no plug-in and no stream position
    // carries over from another test.
    void SetUp() override
    {
        channel = std::make_unique<outputVirtual>("Player");
        tone = Tone();
        // The tone feeds the output's mixer stream, and ChannelPeak pulls the output's outStream,
        // so every effect on the chain is heard in the peak.
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(channel->mixerStream, tone, 0));
    }

    // The output, and with it its plug-ins, goes first; the tone is freed after the mixer it fed.
    void TearDown() override
    {
        channel.reset();
        BASS_StreamFree(tone);
    }

    // Assumes type 2 creates an audioPlugin_Bass. A failed add is recorded but the pointer is
    // still returned. Once added, the channel holds the plug-in, and the pointer stays good until
    // the plug-in is removed.
    audioPlugin_Bass* Add(const char* id)
    {
        auto* plugin = static_cast<audioPlugin_Bass*>(CreateAudioPlugin(2, id));
        EXPECT_TRUE(channel->AddPlugin(plugin));
        return plugin;
    }

    // With the default 0.3 s, 30 blocks of 10 ms are pulled and the peak is taken over the last 15
    // of them.
    float ChannelPeak(double seconds = 0.3) { return Peak(channel->outStream, seconds); }

    // The chain positions of the effects the channel's stream runs, in the
    // order it runs them; -1 for an effect no plug-in of the chain holds.
    std::vector<int> OrderOnStream()
    {
        // Builds the list in the order of the stream's effect list, matching each effect handle
        // against the plug-ins' GetFx. For example, with the chain eq3, comp and eq3 bypassed,
        // only the compressor's effect runs, which gives {1}.
        std::vector<int> order;
        std::shared_ptr<vlt::Channel> stream = vlt::lookupChannel(channel->mixerStream);
        // ShownOrder never holds a negative value, so a stream that cannot be found (-2) always
        // fails the comparison.
        if (!stream) return {-2};
        // The stream's effect list is read under its lock for the whole walk.
        vlt::ChannelLock lock(stream.get());
        for (const auto& effect : stream->fx) {
            // Stays -1 when no plug-in in the chain holds this handle, for example an effect left
            // behind by a bypass.
            int position = -1;
            for (size_t i = 0; i < channel->GetPlugins().size(); ++i)
                if (static_cast<audioPlugin_Bass&>(*channel->GetPlugins()[i]).GetFx() == effect->handle)
                    position = int(i);
            order.push_back(position);
        }
        return order;
    }

    // The positions of the plug-ins whose effect is on: the order the strip
    // shows and the stream must keep.
    std::vector<int> ShownOrder()
    {
        // Lists the plug-ins whose bypass is 0, in chain order; the chain vol, echo, comp with
        // echo bypassed gives {0, 2}.
        std::vector<int> order;
        for (size_t i = 0; i < channel->GetPlugins().size(); ++i)
            if (channel->GetPlugins()[i]->GetParam("bypass") == 0) order.push_back(int(i));
        return order;
    }

    std::unique_ptr<outputVirtual> channel;
    HSTREAM tone = 0;
};

// For each effect, attach it, check that the block fields equal the plug-in's defaults, then give
// every value parameter a new value and check again. The plug-in is removed before the next id, so
// the chain holds one effect at a time.
TEST_F(PluginsOnChannel, EveryEffectSendsEachParameterToItsBlockField)
{
    for (const char* id : {"vol", "comp", "chorus", "echo", "reverb", "pitchshift", "eq3", "eq5"}) {
        SCOPED_TRACE(id);
        audioPlugin_Bass* plugin = Add(id);
        ASSERT_NE(plugin->GetFx(), 0u);
        // the defaults on attaching, then a distinct value per parameter
        EXPECT_EQ(EffectValues(*plugin), PluginValues(*plugin));
        // The n-th value parameter is set to min plus 7n percent of its range, so the values
        // differ from each other and stay in range. The equaliser with five bands has ten values,
        // which reach 70 percent.
        int n = 0;
        for (const audioPluginParam& p : plugin->GetParams())
            if (p.key != "bypass" && p.key != "preset")
                plugin->SetParam(p.key, p.min + (p.max - p.min) * 0.07 * ++n);
        const std::map<std::string, float> values = PluginValues(*plugin);
        EXPECT_EQ(EffectValues(*plugin), values);
        // Every new value must be non-zero, so a field left at zero on both sides cannot pass the
        // map comparison unnoticed.
        for (const auto& [key, value] : values) EXPECT_NE(Param(plugin->GetParams(), key.c_str()).value, 0) << key;
        // The plug-in went into an empty chain, so it sits at position 0.
        channel->RemovePlugin(0);
    }
}

// Each case starts from a new echo with feedback 0.3 and delay 1.5. The preset is rounded to the
// nearest item: 1.6 becomes 2, "Many Echoes" (0.7, 0.5). Only items 1 to 4 copy values; 0, 0.4 and
// anything past the five items, including -3 and 1e30, leave the values as they were.
TEST_F(PluginsOnChannel, AChosenPresetCopiesItsValuesAndOnlyAnExistingOneDoes)
{
    struct Case
    {
        double preset;
        float feedback, delay; // expected afterwards
    };
    const Case cases[] = {
        {2, 0.7f, 0.5f},     // "Many Echoes"
        {1.6, 0.7f, 0.5f},   // rounded to the nearest item
        {4, 0.5f, 0.1f},     // "Robotic Voice"
        {0, 0.3f, 1.5f},     // "Custom" copies nothing
        {0.4, 0.3f, 1.5f},   // rounds to "Custom"
        {5, 0.3f, 1.5f},     // past the last preset
        {7.0, 0.3f, 1.5f},
        {1e30, 0.3f, 1.5f},
        {-3, 0.3f, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        audioPlugin_Bass* echo = Add("echo");
        echo->SetParam("feedback", 0.3);
        echo->SetParam("delay", 1.5);
        echo->SetParam("preset", c.preset);
        EXPECT_EQ(echo->GetParam("feedback"), double(c.feedback));
        EXPECT_EQ(echo->GetParam("delay"), double(c.delay));
        // The stored preset is the request as a float even when nothing was copied, so 1.6 stays
        // 1.6f and 7 stays 7.
        EXPECT_EQ(echo->GetParam("preset"), double(float(c.preset))); // the choice stays
        // Whatever was copied must also reach the effect's block fields.
        EXPECT_EQ(EffectValues(*echo), PluginValues(*echo));
        // The chain is emptied, so the next case's echo is added at position 0 again.
        channel->RemovePlugin(0);
    }
}

// An echo with an editor holding its preset choice, as the strip builds it.
class EchoWithEditor : public audioPlugin_Bass
{
public:
    // Only the preset gets a control. The choice is filled with the preset's items, and its id is
    // stored in the parameter's controlId, which is how the plug-in finds its control.
    explicit EchoWithEditor(wxWindow* parent) : audioPlugin_Bass("echo")
    {
        editor = new wxPanel(parent);
        // The inherited parameter list is edited in place, so the plug-in itself sees the control
        // id.
        for (audioPluginParam& p : params)
            if (p.key == "preset") {
                choice = new wxChoice(editor, wxID_ANY);
                for (const wxString& item : p.choices) choice->Append(item);
                p.controlId = choice->GetId();
            }
    }
    wxChoice* choice = nullptr;
};

// An echo without an editor keeps its preset when a value changes. An echo with an editor keeps it
// through a bypass change, but a value change resets the preset and the choice to "Custom" and
// leaves the preset's other values.
TEST_F(PluginsOnChannel, AMovedSliderSetsThePresetBackToCustomOnlyWhileTheEditorIsOpen)
{
    audioPlugin_Bass* plain = Add("echo");
    plain->SetParam("preset", 2);
    plain->SetParam("feedback", 0.1);
    EXPECT_EQ(plain->GetParam("preset"), 2.0); // restoring values keeps the preset

    // A throwaway frame parents the editor; it is destroyed at the end, and events are processed
    // so that the destruction runs.
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "editor");
    auto* edited = new EchoWithEditor(frame);
    // The echo with the editor is added behind the plain echo, so it sits at position 1.
    ASSERT_TRUE(channel->AddPlugin(edited));
    edited->SetParam("preset", 2);
    // The choice is set by hand to match the preset, so that the later reset of the choice to 0
    // can be seen.
    edited->choice->SetSelection(2);
    edited->SetParam("bypass", 1);
    EXPECT_EQ(edited->GetParam("preset"), 2.0); // the bypass box is no slider
    edited->SetParam("bypass", 0);
    edited->SetParam("feedback", 0.1);
    EXPECT_EQ(edited->GetParam("preset"), 0.0);
    EXPECT_EQ(edited->choice->GetSelection(), 0);
    EXPECT_EQ(edited->GetParam("feedback"), double(0.1f));
    EXPECT_EQ(edited->GetParam("delay"), 0.5); // the preset's other values stay
    channel->RemovePlugin(1); // destroys the editor with the plug-in
    // The frame has no children left, so removing the plug-in destroyed its editor panel.
    EXPECT_EQ(frame->GetChildren().GetCount(), 0u);
    frame->Destroy();
    ProcessEvents();
}

// Volume 0.5 halves the tone's 0.25 peak to 0.125. A bypass removes the effect (GetFx 0), and the
// peak goes back to 0.25. The 0.2 set while bypassed is stored, and when the bypass ends it is
// heard: 0.25 × 0.2 = 0.05.
TEST_F(PluginsOnChannel, BypassTakesTheEffectOffAndBringsItBackWithTheCurrentValues)
{
    EXPECT_NEAR(ChannelPeak(), 0.25f, 0.01f);
    audioPlugin_Bass* vol = Add("vol");
    vol->SetParam("vol", 0.5);
    EXPECT_NEAR(ChannelPeak(), 0.125f, 0.01f);

    vol->SetParam("bypass", 1);
    EXPECT_EQ(vol->GetFx(), 0u);
    EXPECT_NEAR(ChannelPeak(), 0.25f, 0.01f);
    vol->SetParam("vol", 0.2); // stored, not heard
    EXPECT_EQ(vol->GetFx(), 0u);
    EXPECT_NEAR(ChannelPeak(), 0.25f, 0.01f);
    EXPECT_EQ(vol->GetParam("vol"), double(0.2f));

    vol->SetParam("bypass", 0);
    ASSERT_NE(vol->GetFx(), 0u);
    EXPECT_NEAR(ChannelPeak(), 0.05f, 0.01f);

    channel->RemovePlugin(0); // the effect goes with the plug-in
    EXPECT_NEAR(ChannelPeak(), 0.25f, 0.01f);
}

// An equaliser boost before a hard compressor: set again after a bypass,
// the boost must stay ahead of the compressor, or it follows it and the
// level jumps by about 15 dB.
TEST_F(PluginsOnChannel, ABypassOnAndOffLeavesTheChainSoundingAsBefore)
{
    // The band at 1000 Hz with a 15 dB gain sits on the 1 kHz tone, so the whole boost applies to
    // it.
    audioPlugin_Bass* eq = Add("eq3");
    eq->SetParam("center2", 1000);
    eq->SetParam("gain2", 15);
    audioPlugin_Bass* comp = Add("comp");
    comp->SetParam("threshold", -20);
    comp->SetParam("ratio", 10);
    // A full second is pulled, so the peak is read over the last half second, after the
    // compressor's 10 ms attack.
    const float before = ChannelPeak(1.0);
    // -12 dBFS boosted to +3 dBFS, then 23 dB over the threshold cut to 2.3
    ASSERT_NEAR(before, std::pow(10.0f, (-20.0f + 2.3f) / 20.0f), 0.03f);
    // Each effect in turn is bypassed and brought back; afterwards the peak must equal the first
    // reading within 0.01.
    for (audioPlugin_Bass* toggled : {eq, comp}) {
        SCOPED_TRACE(toggled->GetPath());
        toggled->SetParam("bypass", 1);
        toggled->SetParam("bypass", 0);
        EXPECT_NEAR(ChannelPeak(1.0), before, 0.01f);
    }
}

// Whatever sets an effect again or changes the chain, the stream runs the
// effects that are on in the order of the chain.
TEST_F(PluginsOnChannel, TheStreamRunsTheEffectsInTheChainsOrderAfterEveryChange)
{
    using Step = std::function<void()>;
    // Each factory returns a step that looks its plug-in up with at() only when the step runs, so
    // an index refers to the chain as the earlier steps left it.
    auto bypass = [this](size_t i, double on) {
        return [this, i, on] { channel->GetPlugins().at(i)->SetParam("bypass", on); };
    };
    auto preset = [this](size_t i, double item) {
        return [this, i, item] { channel->GetPlugins().at(i)->SetParam("preset", item); };
    };
    auto add = [this](const char* id) { return [this, id] { Add(id); }; };
    auto remove = [this](unsigned i) { return [this, i] { channel->RemovePlugin(i); }; };
    struct Case
    {
        const char* what;
        std::vector<const char*> chain;
        std::vector<Step> steps;
    };
    // For example, in "the first removed…", two removals of position 0 leave echo and comp, so
    // bypass(1) acts on the compressor and ShownOrder goes from {0, 1} to {0} and back.
    const Case cases[] = {
        {"first effect bypassed and back", {"eq3", "comp"}, {bypass(0, 1), bypass(0, 0)}},
        {"middle effect bypassed and back", {"vol", "echo", "comp"}, {bypass(1, 1), bypass(1, 0)}},
        {"last effect bypassed and back", {"vol", "echo", "comp"}, {bypass(2, 1), bypass(2, 0)}},
        {"two bypassed, back in the other order", {"eq5", "vol", "echo", "comp"},
         {bypass(1, 1), bypass(0, 1), bypass(1, 0), bypass(0, 0)}},
        {"one stays bypassed while another comes back", {"eq3", "vol", "comp"},
         {bypass(0, 1), bypass(2, 1), bypass(2, 0)}},
        {"a preset chosen on a bypassed effect, then back", {"echo", "vol"},
         {bypass(0, 1), preset(0, 2), bypass(0, 0), preset(1, 2)}},
        {"an effect added behind a bypassed one", {"eq3", "comp"}, {bypass(0, 1), add("vol"), bypass(0, 0)}},
        {"the first removed, then one bypassed and back", {"vol", "eq3", "echo", "comp"},
         {remove(0), remove(0), bypass(1, 1), bypass(1, 0)}},
        {"one removed while another is bypassed", {"vol", "eq3", "echo", "comp"},
         {bypass(3, 1), remove(1), bypass(2, 0), bypass(0, 1), bypass(0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* id : c.chain) Add(id);
        // The chain as first built must already match; if it does not, the case stops before its
        // steps run.
        ASSERT_EQ(OrderOnStream(), ShownOrder());
        for (size_t s = 0; s < c.steps.size(); ++s) {
            c.steps[s]();
            // Steps are numbered from 1 in the failure message.
            EXPECT_EQ(OrderOnStream(), ShownOrder()) << "after step " << s + 1;
        }
        while (!channel->GetPlugins().empty()) channel->RemovePlugin(0);
    }
}

// A new chorus, with drymix 1 and wetmix 0, must leave the tone's 0.25 peak unchanged.
TEST_F(PluginsOnChannel, ANewChorusKeepsTheChannelAudible)
{
    const float before = ChannelPeak();
    ASSERT_NEAR(before, 0.25f, 0.01f);
    Add("chorus");
    EXPECT_NEAR(ChannelPeak(), before, 0.01f);
}

// An unknown id still joins the chain, but it has no effect (GetFx 0), before and after a bypass
// off and on, and the sound is unchanged.
TEST_F(PluginsOnChannel, AnUnknownEffectAttachesAndChangesNothing)
{
    audioPlugin_Bass* unknown = Add("flanger");
    EXPECT_EQ(unknown->GetFx(), 0u);
    unknown->SetParam("bypass", 1);
    unknown->SetParam("bypass", 0);
    EXPECT_EQ(unknown->GetFx(), 0u);
    EXPECT_NEAR(ChannelPeak(), 0.25f, 0.01f);
    EXPECT_EQ(channel->GetPlugins().size(), 1u);
}

// Removing at 3 in a chain of three is ignored. Removing the last entry and then the first keeps
// the order of the rest, and a null plug-in is refused without changing the chain.
TEST_F(PluginsOnChannel, RemovingKeepsTheOrderOfTheOthersAndIgnoresPositionsPastTheEnd)
{
    Add("echo");
    Add("vol");
    Add("comp");
    auto ids = [this] {
        std::vector<wxString> v;
        for (const auto& p : channel->GetPlugins()) v.push_back(p->GetPath());
        return v;
    };
    channel->RemovePlugin(3);
    EXPECT_EQ(ids(), (std::vector<wxString>{"echo", "vol", "comp"}));
    channel->RemovePlugin(2);
    EXPECT_EQ(ids(), (std::vector<wxString>{"echo", "vol"}));
    channel->RemovePlugin(0);
    EXPECT_EQ(ids(), (std::vector<wxString>{"vol"}));
    EXPECT_FALSE(channel->AddPlugin(nullptr));
    EXPECT_EQ(channel->GetPlugins().size(), 1u);
}

} // namespace
