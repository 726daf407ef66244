// The effect strip and the editor panes: buttons per plug-in, adding through
// the list of effects, the editor's layout and controls moving parameters
// (and the sound of a channel pulled in decode mode), presets moving the
// sliders, and deleting a plug-in from its button's menu.
#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../app/frame_fixture.h"
#include "audio/VeltamoAudio.h"
#include "audio/outputVirtual.h"
#include "mixer/audioPlugin.h"
#include "mixer/audioPluginInfo.h"
#include "mixer/audioPluginsPanel.h"
#include "plugin_support.h"

namespace {

using namespace plugintest;

// Labels and names are compared as UTF-8 std::string values, so gtest prints them readably when
// they differ.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A main frame, a virtual output "Player" playing the tone and a strip for
// it in a window of its own.
class PluginsPanel : public frametest::FrameTest
{
protected:
    static void SetUpTestSuite() { InitAudioSystem(); }

    // The Bass effects are registered, so the add chooser offers the seven effects. The strip gets
    // its own frame, apart from the main frame that docks the editor panes.
    void SetUp() override
    {
        FrameTest::SetUp();
        RegisterBassEffects();
        MakeFrame(false);
        channel = std::make_unique<outputVirtual>("Player");
        tone = Tone();
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(channel->mixerStream, tone, 0));
        holder = new wxFrame(nullptr, wxID_ANY, "strip");
    }

    // The strip's frame is destroyed first, and events are processed so its destruction runs. Then
    // the channel goes, with its plug-ins' panes, and the app's list of effects is emptied.
    void TearDown() override
    {
        if (holder) holder->Destroy();
        ProcessEvents();
        channel.reset(); // the plug-ins' panes leave the frame's docks
        BASS_StreamFree(tone);
        wxGetApp().effectPlugins.clear();
        FrameTest::TearDown();
    }

    // The strip is built from the chain as it stands, so plug-ins added before this call get their
    // buttons straight away.
    audioPluginsPanel* MakeStrip()
    {
        auto* strip = new audioPluginsPanel(holder, channel.get());
        holder->Show();
        return strip;
    }

    // ASSERT inside this helper only returns from the helper, not from the test that calls it.
    void AddToChannel(const char* id) { ASSERT_TRUE(channel->AddPlugin(CreateAudioPlugin(2, id))); }

    // at() throws for a position past the chain's end, and the test then fails.
    audioPlugin_Bass* Plugin(size_t n) { return static_cast<audioPlugin_Bass*>(channel->GetPlugins().at(n).get()); }

    // The strip's buttons top to bottom, without those taken out.
    static std::vector<wxButton*> Buttons(audioPluginsPanel* strip)
    {
        // Only windows in the strip's sizer are read, so a button taken out of the sizer is no
        // longer counted even while it still exists.
        std::vector<wxButton*> buttons;
        for (wxSizerItem* item : strip->GetSizer()->GetChildren())
            if (auto* b = dynamic_cast<wxButton*>(item->GetWindow())) buttons.push_back(b);
        return buttons;
    }

    static std::vector<std::string> Labels(audioPluginsPanel* strip)
    {
        std::vector<std::string> labels;
        for (wxButton* b : Buttons(strip)) labels.push_back(S(b->GetLabel()));
        return labels;
    }

    // A press of one of the strip's buttons, travelling up from the button.
    static void Click(wxWindow* button)
    {
        // A command event sent to the button's own handler goes up through its parents to the
        // strip, as a real press would, without moving the mouse.
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->HandleWindowEvent(click);
    }

    // The next chooser picks the entry with this name (and records the
    // names offered); an empty name cancels.
    void Choose(const wxString& name)
    {
        // The next modal dialog runs this answer. It must be a single-choice dialog, or the cast
        // throws. The strings of its list are recorded in offered.
        Scripted().modalAnswers.push_back([this, name](wxDialog& dialog) {
            auto& chooser = dynamic_cast<wxSingleChoiceDialog&>(dialog);
            offered.clear();
            for (wxWindow* child : dialog.GetChildren())
                if (auto* list = dynamic_cast<wxListBox*>(child))
                    for (const wxString& item : list->GetStrings()) offered.push_back(S(item));
            if (name.empty()) return int(wxID_CANCEL);
            // A name that is not offered leaves the selection alone, but OK is still returned.
            for (size_t i = 0; i < offered.size(); ++i)
                if (offered[i] == S(name)) chooser.SetSelection(int(i));
            return int(wxID_OK);
        });
    }

    // The pane is looked up by the plug-in's panel; false only reads the panel and does not build
    // one.
    wxAuiPaneInfo& Pane(audioPlugin* plugin) { return frame->dockManager.GetPane(plugin->GetPanel(false)); }

    // A control of the plug-in's editor by parameter key.
    template <typename Control>
    Control* ControlOf(audioPlugin* plugin, const char* key)
    {
        // The key gives the control id, which is looked up in the existing panel. The result is
        // null when there is no panel, no such key, or a control of another kind.
        for (const audioPluginParam& p : plugin->GetParams())
            if (p.key == key && plugin->GetPanel(false))
                return dynamic_cast<Control*>(plugin->GetPanel(false)->FindWindow(p.controlId));
        return nullptr;
    }

    // The operator moving a control: the control takes the new state and
    // sends its event, as the toolkit does for a user's change.
    static void Move(wxSlider* slider, int position)
    {
        // The control takes the position before the event is sent, so a handler reading either the
        // event's int or the control's value sees the new position.
        slider->SetValue(position);
        wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
        event.SetEventObject(slider);
        event.SetInt(position);
        slider->HandleWindowEvent(event);
    }
    static void Pick(wxChoice* choice, int item)
    {
        choice->SetSelection(item);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(item);
        choice->HandleWindowEvent(event);
    }
    static void Tick(wxCheckBox* box, bool on)
    {
        box->SetValue(on);
        wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
        event.SetEventObject(box);
        event.SetInt(on ? 1 : 0);
        box->HandleWindowEvent(event);
    }

    // Gives the slider positions of drymix, wetmix, feedback and delay, in that order; -999 marks
    // a slider that cannot be found.
    std::vector<int> EchoSliders(audioPlugin* echo)
    {
        std::vector<int> positions;
        for (const char* key : {"drymix", "wetmix", "feedback", "delay"}) {
            wxSlider* slider = ControlOf<wxSlider>(echo, key);
            positions.push_back(slider ? slider->GetValue() : -999);
        }
        return positions;
    }

    std::unique_ptr<outputVirtual> channel;
    HSTREAM tone = 0;
    wxFrame* holder = nullptr;
    // Filled by the answer Choose queues, with the names the last chooser offered.
    std::vector<std::string> offered;
};

// An empty chain shows only "Add plugin". Each button is labelled with ten characters of the
// plug-in's name plus " ...": "Chorus / Flanger" gives "Chorus / F ...", "Echo" gives "Echo ..."
// and "undefined plugin" gives "undefined  ..." with two spaces.
TEST_F(PluginsPanel, ShowsAButtonPerPluginInChainOrderAboveAddPlugin)
{
    audioPluginsPanel* empty = MakeStrip();
    EXPECT_EQ(Labels(empty), (std::vector<std::string>{"Add plugin"}));
    wxButton* add = Buttons(empty).back();
    EXPECT_EQ(add->GetId(), empty->GetAddButtonId());
    ASSERT_TRUE(add->GetToolTip());
    EXPECT_EQ(S(add->GetToolTip()->GetTip()), "Add a new plugin to channel ...");
    // The empty strip is destroyed before a second one is built on the same frame.
    empty->Destroy();

    AddToChannel("chorus");
    AddToChannel("comp");
    AddToChannel("echo");
    AddToChannel("flanger");
    audioPluginsPanel* strip = MakeStrip();
    // ten characters of the name, then " ..."; the whole name as tool tip
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Chorus / F ...", "Compressor ...", "Echo ...",
                                                        "undefined  ...", "Add plugin"}));
    // Each button must carry the id its plug-in holds as buttonId, since the strip finds a clicked
    // plug-in by that id.
    const std::vector<wxButton*> buttons = Buttons(strip);
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(buttons[n]->GetId(), Plugin(n)->buttonId);
        ASSERT_TRUE(buttons[n]->GetToolTip());
        EXPECT_EQ(buttons[n]->GetToolTip()->GetTip(), Plugin(n)->GetName());
    }
}

TEST_F(PluginsPanel, AddPluginOffersTheSortedEffectsAndOpensTheNewEditor)
{
    audioPluginsPanel* strip = MakeStrip();
    wxButton* add = Buttons(strip).back();

    // A cancelled chooser still records what was offered, adds no plug-in and leaves the strip
    // unchanged.
    Choose(""); // cancelled
    Click(add);
    EXPECT_EQ(offered, (std::vector<std::string>{"Chorus / Flanger", "Compressor", "Echo", "Equalizer (3 bands)",
                                                 "Equalizer (5 bands)", "Pitch shifter", "Reverb"}));
    EXPECT_TRUE(channel->GetPlugins().empty());
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Add plugin"}));

    // Picking "Echo" adds the echo with its effect attached, gives it a button above "Add plugin",
    // and shows its editor at once as a floating pane captioned with the channel name and the
    // plug-in's caption.
    Choose("Echo");
    Click(add);
    ASSERT_EQ(channel->GetPlugins().size(), 1u);
    audioPlugin_Bass* echo = Plugin(0);
    EXPECT_EQ(echo->GetPath(), "echo");
    EXPECT_NE(echo->GetFx(), 0u);
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Echo ...", "Add plugin"}));
    ASSERT_TRUE(echo->GetPanel(false));
    const wxAuiPaneInfo& pane = Pane(echo);
    ASSERT_TRUE(pane.IsOk());
    EXPECT_TRUE(pane.IsShown());
    EXPECT_TRUE(pane.IsFloating());
    EXPECT_EQ(S(pane.caption), "Player: Echo");
    EXPECT_EQ(S(echo->GetCaption(true)), "Echo");

    // a second plug-in goes below the first
    Choose("Equalizer (5 bands)");
    Click(add);
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Echo ...", "Equalizer ...", "Add plugin"}));
    EXPECT_EQ(Plugin(1)->GetPath(), "eq5");
    EXPECT_EQ(Scripted().Count("MessageBox"), 0u);
}

TEST_F(PluginsPanel, WithoutEffectsAddPluginOnlyTellsSo)
{
    // With no effects registered, pressing "Add plugin" shows the message and opens no chooser.
    wxGetApp().effectPlugins.clear();
    audioPluginsPanel* strip = MakeStrip();
    Click(Buttons(strip).back());
    ASSERT_EQ(Scripted().Count("MessageBox"), 1u);
    EXPECT_EQ(S(Scripted().calls.back().message), "No plugins available!\nPlease check the settings!");
    EXPECT_EQ(S(Scripted().calls.back().caption), "Message");
    EXPECT_EQ(Scripted().Count("ShowModal"), 0u);
    EXPECT_TRUE(channel->GetPlugins().empty());
}

// Labels in the editor's direct child panels count as top labels, and those in the scrolled window
// count as grid labels. A unit is added in parentheses, as in "Delay (ms):". The unknown effect
// still shows the bypass and preset rows.
TEST_F(PluginsPanel, EditorShowsEachParameterWithItsLabelUnitAndRange)
{
    struct Row
    {
        const char* id;
        std::vector<std::string> top, grid; // label texts in order
    };
    const Row rows[] = {
        {"echo", {"Bypass Effect:", "Preset:"}, {"Dry Mix:", "Wet Mix:", "Feedback:", "Delay (ms):"}},
        {"comp", {"Bypass Effect:", "Preset:"},
         {"Gain (dB):", "Threshold (dB):", "Ratio:", "Attack (ms):", "Release (ms):"}},
        {"flanger", {"Bypass Effect:", "Preset:"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        AddToChannel(row.id);
        audioPlugin* plugin = channel->GetPlugins().back().get();
        // Asking with false does not build the panel; asking with true builds it once, under the
        // main frame's modulePanel, and returns the same panel after that.
        EXPECT_EQ(plugin->GetPanel(false), nullptr);
        wxPanel* editor = plugin->GetPanel(true);
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->GetParent(), frame->modulePanel);
        EXPECT_EQ(plugin->GetPanel(true), editor); // built once
        std::vector<std::string> top, grid;
        for (wxWindow* part : editor->GetChildren())
            for (wxWindow* child : part->GetChildren())
                if (auto* label = dynamic_cast<wxStaticText*>(child))
                    (dynamic_cast<wxScrolledWindow*>(part) ? grid : top).push_back(S(label->GetLabel()));
        EXPECT_EQ(top, row.top);
        EXPECT_EQ(grid, row.grid);
        // every shown parameter has its control
        for (const audioPluginParam& p : plugin->GetParams()) EXPECT_TRUE(editor->FindWindow(p.controlId)) << p.key;
    }

    audioPlugin* echo = Plugin(0);
    wxSlider* delay = ControlOf<wxSlider>(echo, "delay");
    ASSERT_TRUE(delay);
    // The slider shows milliseconds: 0 to 10000 is 0 to 10 s at a factor of 1000, and the default
    // 0.2 s sits at 200.
    EXPECT_EQ(delay->GetMin(), 0);
    EXPECT_EQ(delay->GetMax(), 10000);
    EXPECT_EQ(delay->GetValue(), 200);
    wxSlider* dry = ControlOf<wxSlider>(echo, "drymix");
    // At 10 steps per unit, the drymix slider's -20 to 20 covers stored values from -2 to 2.
    EXPECT_EQ(dry->GetMin(), -20);
    EXPECT_EQ(dry->GetMax(), 20);
    EXPECT_EQ(dry->GetValue(), 10); // 0.99 × 10, rounded
    EXPECT_FALSE(ControlOf<wxCheckBox>(echo, "bypass")->GetValue());
    wxChoice* preset = ControlOf<wxChoice>(echo, "preset");
    // Five items: "Custom" and the echo's four presets.
    EXPECT_EQ(preset->GetCount(), 5u);
    EXPECT_EQ(preset->GetSelection(), 0);
}

// Out-of-range values still give controls. A preset of 7 leaves the choice with no selection, a 25
// s delay (25000) stops at the slider's end of 10000, and a NaN feedback shows as 0.
// UpdateControls leaves the delay at the slider's end.
TEST_F(PluginsPanel, StoredValuesOutsideTheControlsStillBuildAnEditor)
{
    AddToChannel("echo");
    audioPlugin_Bass* echo = Plugin(0);
    echo->SetParam("bypass", 1);
    echo->SetParam("preset", 7); // past the last preset
    echo->SetParam("delay", 25); // past the slider's end
    echo->SetParam("feedback", std::nan(""));
    wxPanel* editor = echo->GetPanel(true);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(ControlOf<wxCheckBox>(echo, "bypass")->GetValue());
    EXPECT_EQ(ControlOf<wxChoice>(echo, "preset")->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(ControlOf<wxSlider>(echo, "delay")->GetValue(), 10000);
    EXPECT_EQ(ControlOf<wxSlider>(echo, "feedback")->GetValue(), 0);
    echo->UpdateControls();
    EXPECT_EQ(ControlOf<wxSlider>(echo, "delay")->GetValue(), 10000);
}

TEST_F(PluginsPanel, ControlsSetTheParametersAndTheSound)
{
    AddToChannel("echo");
    audioPlugin_Bass* echo = Plugin(0);
    ASSERT_TRUE(echo->GetPanel(true));
    wxSlider* dry = ControlOf<wxSlider>(echo, "drymix");
    wxSlider* wet = ControlOf<wxSlider>(echo, "wetmix");
    wxChoice* preset = ControlOf<wxChoice>(echo, "preset");
    wxCheckBox* bypass = ControlOf<wxCheckBox>(echo, "bypass");

    // the dry signal at half, nothing of the echo
    Move(wet, 0);
    Move(dry, 5);
    EXPECT_EQ(echo->GetParam("drymix"), 0.5);
    EXPECT_EQ(echo->GetParam("wetmix"), 0.0);
    EXPECT_EQ(EffectValues(*echo), PluginValues(*echo));
    EXPECT_NEAR(Peak(channel->outStream), 0.125f, 0.01f);

    // a preset moves the sliders; a moved slider sets it back to "Custom"
    Pick(preset, 4); // "Robotic Voice"
    EXPECT_EQ(echo->GetParam("preset"), 4.0);
    // "Robotic Voice" stores feedback 0.5 and delay 0.1 s, which show as positions 5 and 100;
    // "Many Echoes" stores 0.7 and 0.5 s, which show as 7 and 500.
    EXPECT_EQ(EchoSliders(echo), (std::vector<int>{5, 8, 5, 100}));
    EXPECT_EQ(EffectValues(*echo), PluginValues(*echo));
    Pick(preset, 2); // "Many Echoes"
    EXPECT_EQ(EchoSliders(echo), (std::vector<int>{10, 10, 7, 500}));
    Move(ControlOf<wxSlider>(echo, "feedback"), 3);
    EXPECT_EQ(echo->GetParam("feedback"), double(0.3f));
    EXPECT_EQ(echo->GetParam("preset"), 0.0);
    EXPECT_EQ(preset->GetSelection(), 0);

    // the bypass box leaves the preset alone and takes the effect off
    Pick(preset, 2);
    Move(wet, 0);
    Move(dry, 5);
    Tick(bypass, true);
    EXPECT_EQ(echo->GetParam("bypass"), 1.0);
    EXPECT_EQ(echo->GetFx(), 0u);
    EXPECT_NEAR(Peak(channel->outStream), 0.25f, 0.01f);
    // While bypassed, drymix 1.0 is stored; when the bypass ends, the effect returns with drymix
    // 1.0 and wetmix 0, so the peak is still 0.25.
    Move(dry, 10); // stored, not heard
    EXPECT_EQ(echo->GetFx(), 0u);
    Tick(bypass, false);
    ASSERT_NE(echo->GetFx(), 0u);
    EXPECT_EQ(EffectValues(*echo), PluginValues(*echo));
    EXPECT_NEAR(Peak(channel->outStream), 0.25f, 0.01f);

    // an event from a window the editor does not know changes nothing
    const std::vector<audioPluginParam> before = echo->GetParams();
    // A new id matches no control id of the editor, so none of the three handlers may change a
    // value.
    wxCommandEvent stray(wxEVT_SLIDER, wxWindow::NewControlId());
    stray.SetInt(17);
    echo->OnSlider(stray);
    echo->OnChoice(stray);
    echo->OnCheckBox(stray);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(echo->GetParams()[i].value, before[i].value) << i;
}

TEST_F(PluginsPanel, UpdateControlsMovesOnlyTheSlidersToTheValues)
{
    AddToChannel("echo");
    audioPlugin_Bass* echo = Plugin(0);
    // With no editor built yet, UpdateControls has no controls to move.
    echo->UpdateControls(); // without an editor: nothing to do
    ASSERT_TRUE(echo->GetPanel(true));
    // values changed without the editor, as the channel restores them
    echo->SetParam("preset", 3); // "Reverse Echoes"
    echo->SetParam("bypass", 1);
    EXPECT_EQ(EchoSliders(echo), (std::vector<int>{10, 10, 0, 200}));
    echo->UpdateControls();
    // "Reverse Echoes" stores feedback -0.7 and delay 0.8 s. The choice and the checkbox keep
    // their old state, so only the sliders follow the values.
    EXPECT_EQ(EchoSliders(echo), (std::vector<int>{10, 10, -7, 800}));
    EXPECT_EQ(ControlOf<wxChoice>(echo, "preset")->GetSelection(), 0);
    EXPECT_FALSE(ControlOf<wxCheckBox>(echo, "bypass")->GetValue());
}

TEST_F(PluginsPanel, APluginButtonReopensTheSameEditorWhereItWas)
{
    AddToChannel("comp");
    audioPluginsPanel* strip = MakeStrip();
    wxButton* button = Buttons(strip).front();
    // The first click on a plug-in's button builds its editor and shows its pane.
    Click(button);
    audioPlugin* comp = Plugin(0);
    wxPanel* editor = comp->GetPanel(false);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(Pane(comp).IsShown());
    Move(ControlOf<wxSlider>(comp, "ratio"), 7);

    // closing the pane only hides it
    Pane(comp).Hide();
    frame->dockManager.Update();
    Click(button);
    EXPECT_EQ(comp->GetPanel(false), editor);
    EXPECT_TRUE(Pane(comp).IsShown());
    EXPECT_EQ(ControlOf<wxSlider>(comp, "ratio")->GetValue(), 7);
    EXPECT_EQ(comp->GetParam("ratio"), 7.0);

    // a click whose id belongs to no plug-in of the channel changes nothing
    const size_t panes = frame->dockManager.GetAllPanes().GetCount();
    wxCommandEvent stray(wxEVT_BUTTON, wxWindow::NewControlId());
    strip->HandleWindowEvent(stray);
    EXPECT_EQ(frame->dockManager.GetAllPanes().GetCount(), panes);
}

TEST_F(PluginsPanel, DeletingFromTheMenuRemovesOnlyThatPluginAndItsButtonAfterTheHandler)
{
    AddToChannel("echo");
    AddToChannel("comp");
    AddToChannel("reverb");
    audioPluginsPanel* strip = MakeStrip();
    // The middle of three buttons, so the test can check that the other two keep their order and
    // their plug-ins.
    wxButton* middle = Buttons(strip)[1];
    Click(middle); // its editor is open
    wxWeakRef<wxPanel> editor(Plugin(1)->GetPanel(false));
    ASSERT_TRUE(editor);
    const size_t panes = frame->dockManager.GetAllPanes().GetCount();

    // The menu runs inside the button's own mouse handler: the button must
    // outlive that handler.
    wxWeakRef<wxWindow> button(middle);
    bool aliveInHandler = false;
    const int id = middle->GetId();
    // The delete command is sent from inside a mouse handler of the button being deleted. Within
    // that handler, the weak reference must still be set and the id unchanged, so the button may
    // only be destroyed later.
    middle->Bind(wxEVT_MIDDLE_DOWN, [&](wxMouseEvent&) {
        wxCommandEvent menu(wxEVT_MENU, id);
        strip->HandleWindowEvent(menu);
        aliveInHandler = button && middle->GetId() == id;
    });
    wxMouseEvent press(wxEVT_MIDDLE_DOWN);
    press.SetId(id);
    press.SetEventObject(middle);
    middle->HandleWindowEvent(press);
    EXPECT_TRUE(aliveInHandler);

    std::vector<wxString> ids;
    for (const auto& p : channel->GetPlugins()) ids.push_back(p->GetPath());
    EXPECT_EQ(ids, (std::vector<wxString>{"echo", "reverb"}));
    // The deleted plug-in's editor panel is destroyed and its pane leaves the dock manager. The
    // button leaves the sizer at once, but is only destroyed when events are processed.
    EXPECT_FALSE(editor); // the pane went with the plug-in
    EXPECT_EQ(frame->dockManager.GetAllPanes().GetCount(), panes - 1);
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Echo ...", "Reverb ...", "Add plugin"}));
    ProcessEvents();
    EXPECT_FALSE(button);
    EXPECT_NE(Plugin(0)->GetFx(), 0u);
    EXPECT_NE(Plugin(1)->GetFx(), 0u);

    // the remaining buttons still find their plug-ins
    Click(Buttons(strip)[1]);
    EXPECT_TRUE(Plugin(1)->GetPanel(false));
    // a second command with the deleted id, and one of no plug-in at all
    for (int stale : {id, int(wxWindow::NewControlId())}) {
        wxCommandEvent menu(wxEVT_MENU, stale);
        strip->HandleWindowEvent(menu);
        EXPECT_EQ(channel->GetPlugins().size(), 2u);
    }
    ProcessEvents();
}

TEST_F(PluginsPanel, RightClickOffersDeletePluginAndItDeletes)
{
    AddToChannel("echo");
    AddToChannel("comp");
    audioPluginsPanel* strip = MakeStrip();
    // The popup needs the strip on screen, so the test waits until it is shown and lets events run
    // for 200 ms more.
    ASSERT_TRUE(RunUntil([&] { return strip->IsShownOnScreen(); }));
    ProcessEventsFor(200);
    wxButton* first = Buttons(strip).front();
    const int id = first->GetId();
    wxWeakRef<wxWindow> button(first);

    // The menu opens in a loop of its own: once it is up, the keyboard
    // picks its item, as the operator would.
    std::vector<std::pair<int, std::string>> items;
    // When the menu opens, its items are recorded. CallAfter sends Down and Return from inside the
    // menu's own loop, which picks the first item, and Skip lets the menu's own handling go on.
    strip->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        if (wxMenu* menu = event.GetMenu())
            for (wxMenuItem* item : menu->GetMenuItems()) items.push_back({item->GetId(), S(item->GetItemLabelText())});
        strip->CallAfter([] {
            wxUIActionSimulator keys;
            keys.Char(WXK_DOWN);
            keys.Char(WXK_RETURN);
        });
        event.Skip();
    });
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    right.SetId(id);
    right.SetEventObject(first);
    first->HandleWindowEvent(right);
    ASSERT_TRUE(RunUntil([&] { return channel->GetPlugins().size() == 1; }));

    // The menu holds a single item, "Delete plugin", and its id is the button's id, which is how
    // the delete finds its plug-in.
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{id, "Delete plugin"}}));
    EXPECT_EQ(Plugin(0)->GetPath(), "comp");
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Compressor ...", "Add plugin"}));
    // The button is destroyed only once the menu loop has finished, so the test waits for the weak
    // reference to clear.
    EXPECT_TRUE(RunUntil([&] { return !button; }));
}

TEST_F(PluginsPanel, AnOpenEditorIsStoredWithTheChainAndComesBackWithItsValues)
{
    AddToChannel("echo");
    audioPluginsPanel* strip = MakeStrip();
    Click(Buttons(strip).front());
    // Position 300 on the delay slider stores 0.3 s, and the slider and the value are checked
    // again after the reload.
    Move(ControlOf<wxSlider>(Plugin(0), "delay"), 300);
    channel->SavePlugins("/restored/");
    strip->Destroy();
    channel.reset();
    // Destroying the channel removed its plug-in's pane, so whatever pane exists later was made by
    // the load.
    EXPECT_EQ(frame->dockManager.GetAllPanes().GetCount(), 0u);

    channel = std::make_unique<outputVirtual>("Player");
    // The load path lacks the trailing slash the save path had, and the chain must still come
    // back.
    channel->LoadPlugins("/restored");
    ASSERT_EQ(channel->GetPlugins().size(), 1u);
    audioPlugin* echo = Plugin(0);
    ASSERT_TRUE(echo->GetPanel(false));
    const wxAuiPaneInfo& pane = Pane(echo);
    ASSERT_TRUE(pane.IsOk());
    EXPECT_TRUE(pane.IsFloating());
    EXPECT_EQ(S(pane.caption), "Player: Echo");
    EXPECT_EQ(ControlOf<wxSlider>(echo, "delay")->GetValue(), 300);
    EXPECT_EQ(echo->GetParam("delay"), double(0.3f));
}

TEST_F(PluginsPanel, ShowChainFollowsAChainChangedElsewhere)
{
    AddToChannel("echo");
    audioPluginsPanel* strip = MakeStrip();
    // The chain is changed without the strip being told, so the strip keeps its old buttons until
    // ShowChain rebuilds them.
    AddToChannel("pitchshift");
    channel->RemovePlugin(0);
    strip->ShowChain();
    // "Pitch shifter" cut to ten characters gives "Pitch shif ...", and the rebuilt button must
    // open the new plug-in's editor.
    EXPECT_EQ(Labels(strip), (std::vector<std::string>{"Pitch shif ...", "Add plugin"}));
    Click(Buttons(strip).front());
    EXPECT_TRUE(Plugin(0)->GetPanel(false));
    ProcessEvents();
}

} // namespace
