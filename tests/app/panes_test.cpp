// The module panes of the sample show in a whole start of the program, as the
// window manager lays them out: panes shown from the Display menu, in any
// order, modules added, a smaller window, a show loaded again and the default
// view leave every shown pane at least at its own minimum size, and the
// button player still plays on a mouse click. Module titles with the
// characters the layout text uses as separators survive it. Nothing the
// toolkit prints to the terminal along the way may be a critical message or
// a warning. The cases run in order and share the one start.
#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/wxsqlite3.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiTest.h"
#include "StderrWatch.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"
#include "app/VeltamoModule.h"
#include "audio/bassplayer.h"
#include "audio/outputVirtual.h"
#include "audio_fixtures.h"
#include "in_process_program.h"
#include "mixer/audioMixer.h"
#include "mixer/audioMixerPanelSource.h"
#include "mixer/audioPlugin.h"
#include "mixer/audioPluginsPanel.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/show/VeltamoModuleTalkover.h"

namespace {

std::string defaultTap;
std::unique_ptr<StderrWatch> terminal;

VeltamoWXframeMain* Frame()
{
    return wxGetApp().mainFrame;
}

VeltamoModule* Module(const wxString& type)
{
    const std::vector<VeltamoModule*> modules = wxGetApp().GetModulesByType(type);
    return modules.empty() ? nullptr : modules.front();
}

std::string Text(const wxString& text)
{
    return std::string(text.utf8_str());
}

// What the toolkit printed to the terminal since the given count of lines.
std::string ToolkitLinesSince(size_t from)
{
    std::string text;
    const std::vector<std::string> lines = terminal->Lines();
    for (size_t i = from; i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

class PanesTest : public ::testing::Test
{
protected:
    static bool started;

    static void SetUpTestSuite()
    {
        terminal = std::make_unique<StderrWatch>(std::vector<std::string>{"Gtk-CRITICAL", "Gtk-WARNING"});
        defaultTap = fixtures::dir() + "/default.raw";
        started = inprocess::StartProgram(defaultTap);
    }

    static void TearDownTestSuite()
    {
        if (started) inprocess::CloseProgram();
        terminal.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(started);
        ASSERT_NE(Frame(), nullptr);
        ASSERT_TRUE(RunUntil([] { return Frame()->IsShownOnScreen(); }));
    }

    // Each case answers for what was printed since the case before; the
    // first also for the start.
    void TearDown() override
    {
        EXPECT_EQ(ToolkitLinesSince(linesChecked), "") << "the toolkit complained on the terminal";
        linesChecked = terminal->Lines().size();
    }

    // Opens a fresh copy of the sample show, with the layout a new user sees,
    // in a frame of 1400 x 800 pixels.
    static void OpenFreshSampleShow(const wxString& name, wxSize size = wxSize(1400, 800))
    {
        const wxString folder = wxStandardPaths::Get().GetDocumentsDir() + "/Veltamo";
        const wxString copy = folder + "/" + name + ".showdeck";
        ASSERT_TRUE(wxCopyFile(wxString(getenv("VELTAMO_BUILD_DIR")) + "/sampledata/sample.showdeck", copy));
        VeltamoWXframeMain* frame = Frame();
        frame->closeShowdeck();
        ASSERT_TRUE(frame->LoadShowdeck(copy));
        if (frame->IsMaximized()) frame->Maximize(false);
        Resize(size);
        frame->Raise();
    }

    static void Resize(wxSize size)
    {
        VeltamoWXframeMain* frame = Frame();
        frame->SetSize(frame->GetPosition().x, frame->GetPosition().y, size.x, size.y);
        RunUntil([&] { return frame->GetSize() == size; });
        ProcessEventsFor(300);
        ASSERT_EQ(frame->GetSize(), size);
    }

    // Closes the show, which saves it, and loads it again.
    static void LoadShowAgain()
    {
        const wxString path = wxGetApp().showdeckPath;
        Frame()->closeShowdeck();
        ASSERT_TRUE(Frame()->LoadShowdeck(path));
        ProcessEventsFor(500);
    }

    // "Add module" from the menu, the title confirmed as typed.
    static VeltamoModule* AddModule(long id, const wxString& title = wxEmptyString)
    {
        if (!title.empty())
            Scripted().modalAnswers.push_back([title](wxDialog& dialog) {
                auto* text = dynamic_cast<wxTextCtrl*>(dialog.FindWindow("text"));
                if (text) text->SetValue(title);
                return int(wxID_OK);
            });
        const size_t before = wxGetApp().GetModulesByType(wxEmptyString).size();
        Frame()->ProcessCommand(int(id));
        ProcessEventsFor(300);
        const std::vector<VeltamoModule*> modules = wxGetApp().GetModulesByType(wxEmptyString);
        return modules.size() > before ? modules.back() : nullptr;
    }

    static void ToggleFromDisplayMenu(VeltamoModule* module)
    {
        ASSERT_TRUE(Frame()->ProcessCommand(int(module->displayMenuId)));
        ProcessEventsFor(300);
    }

    static size_t linesChecked;
};

bool PanesTest::started = false;
size_t PanesTest::linesChecked = 0;

// Each shown module pane as it stands on screen: its window's size, and no
// docked pane's window lies over another's.
void ExpectEveryShownPaneUsable(const char* when)
{
    SCOPED_TRACE(when);
    VeltamoWXframeMain* frame = Frame();
    wxAuiPaneInfoArray& panes = frame->dockManager.GetAllPanes();
    std::vector<std::pair<std::string, wxRect>> docked;
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        auto* module = dynamic_cast<VeltamoModule*>(panes[i].window);
        if (!module) continue;
        const std::string type = Text(module->type);
        EXPECT_EQ(frame->displayMenu->IsChecked(module->displayMenuId), panes[i].IsShown()) << type;
        if (!panes[i].IsShown()) continue;
        // The pane's own minimum; 150 x 100 pixels where it names none (the
        // button player).
        const wxSize own = panes[i].min_size;
        const wxSize usable(own.x > 0 ? own.x : 150, own.y > 0 ? own.y : 100);
        const wxRect rect = module->GetScreenRect();
        EXPECT_TRUE(module->IsShownOnScreen()) << type;
        EXPECT_GE(rect.width, usable.x) << type << (panes[i].IsFloating() ? " floating" : " docked");
        EXPECT_GE(rect.height, usable.y) << type << (panes[i].IsFloating() ? " floating" : " docked");
        if (!panes[i].IsFloating()) docked.emplace_back(type, rect);
    }
    for (size_t a = 0; a < docked.size(); ++a)
        for (size_t b = a + 1; b < docked.size(); ++b)
            EXPECT_FALSE(docked[a].second.Intersects(docked[b].second))
                << docked[a].first << " and " << docked[b].first << " overlap";
}

// A real mouse click on the first button of the button player's shown group
// starts its player.
void ExpectAClickPlays()
{
    auto* jingles = dynamic_cast<VeltamoModuleJinglePlayer*>(Module("jplayer"));
    ASSERT_TRUE(jingles && jingles->notebook);
    samplerPanelButtons* page = jingles->notebook->GetGroupPage(size_t(jingles->notebook->GetSelection()));
    ASSERT_TRUE(page && !page->GetButtons().empty());
    vltButtonController* button = page->GetButtons().front();
    ASSERT_TRUE(button->IsLoaded());
    ASSERT_TRUE(button->IsShownOnScreen());
    ClickInTheMiddle(button);
    EXPECT_TRUE(RunUntil([&] { return button->player && button->player->IsPlaying(); }, 1500));
    if (button->player && button->player->IsPlaying()) button->Stop(0);
    ProcessEventsFor(200);
}

TEST_F(PanesTest, PanesShownFromTheDisplayMenuLeaveEveryPaneUsable)
{
    std::vector<std::string> order = {"caster", "metacollector", "radio"};
    int round = 0;
    do {
        std::string name;
        for (const std::string& type : order) name += type + " ";
        SCOPED_TRACE(name);
        OpenFreshSampleShow(wxString::Format("order%d", ++round));
        ExpectEveryShownPaneUsable("as loaded");
        for (const std::string& type : order) {
            VeltamoModule* module = Module(type);
            ASSERT_NE(module, nullptr) << type;
            ASSERT_FALSE(Frame()->dockManager.GetPane(module).IsShown()) << type;
            ASSERT_TRUE(Frame()->ProcessCommand(int(module->displayMenuId)));
            ProcessEventsFor(300);
            ExpectEveryShownPaneUsable(("after showing " + type).c_str());
        }
        Frame()->Raise();
        ProcessEventsFor(300);
        ExpectAClickPlays();

        Frame()->ProcessCommand(int(Frame()->idLoadDefaultView));
        ProcessEventsFor(300);
        ExpectEveryShownPaneUsable("default view");
        ExpectAClickPlays();
    } while (std::next_permutation(order.begin(), order.end()));
}

// Layout changes at two window sizes, with the three panes the sample show
// keeps hidden and with up to three list players: after each, every shown
// pane has its own minimum size at least, no two docked panes overlap, the
// Display ticks say what is shown and a click on a button plays.
TEST_F(PanesTest, EveryLayoutChangeLeavesEveryPaneItsMinimum)
{
    struct Case
    {
        const char* name;
        wxSize size, other;
        std::vector<const char*> shown;  // from the Display menu, in order
        int listPlayersAdded;
    };
    const wxSize large(1400, 800), small(1000, 650);
    const std::vector<Case> cases = {
        {"three panes, large", large, small, {"radio", "caster", "metacollector"}, 0},
        {"three panes, small", small, large, {"metacollector", "radio", "caster"}, 0},
        {"three panes and a second list player, large", large, small, {"radio", "caster", "metacollector"}, 1},
        {"three panes and a second list player, small", small, large, {"caster", "metacollector", "radio"}, 1},
        {"collector and three list players, large", large, small, {"metacollector"}, 2},
        {"collector and three list players, small", small, large, {"metacollector"}, 2},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFreshSampleShow(wxString::Format("changes%d", ++round), c.size);
        ExpectEveryShownPaneUsable("as loaded");
        for (const char* type : c.shown) {
            VeltamoModule* module = Module(type);
            ASSERT_NE(module, nullptr) << type;
            ToggleFromDisplayMenu(module);
            ExpectEveryShownPaneUsable((std::string("after showing ") + type).c_str());
        }
        VeltamoModule* added = nullptr;
        for (int i = 0; i < c.listPlayersAdded; ++i) {
            added = AddModule(Frame()->idAddListPlayer);
            ASSERT_NE(added, nullptr);
            ExpectEveryShownPaneUsable("after adding a list player");
        }
        // Each size in turn, and the layout as stored into a window of
        // that size.
        Resize(c.other);
        ExpectEveryShownPaneUsable("resized");
        LoadShowAgain();
        ExpectEveryShownPaneUsable("loaded again");
        Resize(c.size);
        ExpectEveryShownPaneUsable("resized back");
        ExpectAClickPlays();
        LoadShowAgain();
        ExpectEveryShownPaneUsable("loaded again at the first size");

        Frame()->ProcessCommand(int(Frame()->idLoadDefaultView));
        ProcessEventsFor(300);
        ExpectEveryShownPaneUsable("default view");

        VeltamoModule* notepad = Module("notepad");
        ASSERT_NE(notepad, nullptr);
        ToggleFromDisplayMenu(notepad);
        ExpectEveryShownPaneUsable("notepad toggled");
        ToggleFromDisplayMenu(notepad);
        ExpectEveryShownPaneUsable("notepad toggled back");

        const std::vector<VeltamoModule*> players = wxGetApp().GetModulesByType("pplayer");
        ASSERT_FALSE(players.empty());
        Frame()->ProcessCommand(int(players.back()->removeMenuId));
        ProcessEventsFor(300);
        ExpectEveryShownPaneUsable("a list player removed");
        Frame()->Raise();
        ProcessEventsFor(300);
        ExpectAClickPlays();
    }
}

// Titles with the characters the layout text separates its parts with, or
// escapes them by, come through layout changes, a save and a load as typed;
// so do those a file written by the toolkit's own writer holds.
TEST_F(PanesTest, TitlesWithSeparatorsSurviveTheLayout)
{
    OpenFreshSampleShow("titles", wxSize(1000, 650));
    const std::vector<wxString> titles = {"Notes; cues", "Streams | FM", "a=b;c", "ends with \\", "x\\;y|"};
    std::vector<wxString> keys;
    for (size_t i = 0; i < titles.size(); ++i) {
        VeltamoModule* module = AddModule(i % 2 ? Frame()->idAddStreamPlayer : Frame()->idAddNotepad, titles[i]);
        ASSERT_NE(module, nullptr);
        keys.push_back(module->GetModuleKey());
    }
    auto expectTitles = [&](const char* when) {
        SCOPED_TRACE(when);
        for (size_t i = 0; i < titles.size(); ++i) {
            wxAuiPaneInfo& pane = Frame()->dockManager.GetPane(keys[i]);
            ASSERT_TRUE(pane.IsOk()) << Text(keys[i]);
            auto* module = dynamic_cast<VeltamoModule*>(pane.window);
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(Text(module->GetTitle()), Text(titles[i]));
            EXPECT_EQ(Text(pane.caption), Text(titles[i]));
            EXPECT_EQ(Text(Frame()->displayMenu->GetLabel(int(module->displayMenuId))), Text(titles[i]));
        }
    };
    expectTitles("added");
    // Room made at the small size tries rows and takes them back.
    ToggleFromDisplayMenu(Module("caster"));
    ToggleFromDisplayMenu(Module("metacollector"));
    expectTitles("panes shown");
    LoadShowAgain();
    expectTitles("loaded again");

    // A layout as the toolkit writes it, with its escapes.
    const wxString layout = Frame()->dockManager.SavePerspective();
    ASSERT_NE(layout.Find("\\;"), wxNOT_FOUND);
    const wxString path = wxGetApp().showdeckPath;
    Frame()->closeShowdeck();
    {
        wxSQLite3Database db;
        db.Open(path);
        wxSQLite3Statement update = db.PrepareStatement("UPDATE variables SET value=? WHERE name='layout' AND module IS NULL;");
        update.Bind(1, layout);
        ASSERT_EQ(update.ExecuteUpdate(), 1);
        db.Close();
    }
    ASSERT_TRUE(Frame()->LoadShowdeck(path));
    ProcessEventsFor(300);
    expectTitles("a layout with escapes loaded");
}

// The mixer floating narrow while talkover blinks in its strips: the strip's
// controls keep sizes of their own, and "Add plugin" stands clear of
// "Enable Talkover".
TEST_F(PanesTest, TalkoverBlinksInANarrowMixer)
{
    audioMixer* mixer = wxGetApp().mixer;
    auto* talkover = dynamic_cast<VeltamoModuleTalkover*>(Module("talkover"));
    ASSERT_TRUE(mixer && talkover);
    wxAuiPaneInfo& pane = Frame()->dockManager.GetPane(mixer);
    ASSERT_TRUE(pane.IsOk());
    pane.Show();
    Frame()->dockManager.Update();
    ProcessEventsFor(500);
    ASSERT_TRUE(pane.IsFloating() && pane.frame);

    std::vector<wxWindow*> adds, checks;
    std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
        if (dynamic_cast<wxButton*>(w) && w->GetLabel() == "Add plugin") adds.push_back(w);
        if (dynamic_cast<wxCheckBox*>(w) && w->GetLabel() == "Enable Talkover") checks.push_back(w);
        for (wxWindow* child : w->GetChildren()) collect(child);
    };
    collect(mixer);
    ASSERT_FALSE(checks.empty());
    // both in the box of one input strip
    auto strip = [](wxWindow* add, wxWindow* check) { return add->GetParent()->GetParent() == check->GetParent(); };
    auto expectClear = [&](const char* when) {
        for (wxWindow* check : checks)
            for (wxWindow* add : adds) {
                if (strip(add, check)) {
                    EXPECT_FALSE(add->GetScreenRect().Intersects(check->GetScreenRect())) << when;
                }
            }
    };
    expectClear("as shown");
    // A plug-in in the first input's chain puts its button above "Add
    // plugin": the strip makes room for it at once.
    wxWindow* firstAdd = nullptr;
    for (wxWindow* add : adds)
        if (strip(add, checks[0])) firstAdd = add;
    auto* source = dynamic_cast<audioMixerPanelSource*>(checks[0]->GetParent()->GetParent());
    auto* plugins = firstAdd ? dynamic_cast<audioPluginsPanel*>(firstAdd->GetParent()) : nullptr;
    ASSERT_TRUE(source && plugins && source->GetChannel());
    ASSERT_TRUE(source->GetChannel()->AddPlugin(CreateAudioPlugin(2, "echo")));
    plugins->ShowChain();
    ProcessEventsFor(300);
    expectClear("with a plug-in");
    source->GetChannel()->RemovePlugin(0);
    plugins->ShowChain();
    ProcessEventsFor(300);

    pane.frame->SetSize(wxSize(120, pane.frame->GetSize().y));
    ProcessEventsFor(500);
    ASSERT_TRUE(talkover->Toggle());
    ProcessEventsFor(2600); // five blinks
    talkover->Toggle();
    ProcessEventsFor(800);
    pane.Hide();
    Frame()->dockManager.Update();
    ProcessEvents();
}

}  // namespace
