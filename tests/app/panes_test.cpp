// The module panes of the sample show in a whole start of the program, as the
// window manager lays them out: panes shown from the Display menu, in any
// order, modules added, a smaller window, a show loaded again and the default
// view leave every shown pane at least at its own minimum size, and the
// button player still plays on a mouse click, its group tabs and buttons
// readable. A layout left and started again comes back as it was left, or,
// in a smaller window, with the panes that no longer fit floating where the
// operator can reach them and the menus. Module titles with the characters
// the layout text uses as separators survive it. Nothing the
// toolkit prints to the terminal along the way may be a critical message or
// a warning. The cases run in order and share the one start.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/aui/floatpane.h>
#include <wx/aui/framemanager.h>
#include <wx/display.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/wxsqlite3.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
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
#include "broadcast/VeltamoModuleCaster.h"
#include "broadcast/core/CastLink.h"
#include "in_process_program.h"
#include "mixer/audioMixer.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "mixer/audioMixerPanelSource.h"
#include "mixer/audioPlugin.h"
#include "mixer/audioPluginsPanel.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/show/VeltamoModuleTalkover.h"
#include "panes_fixture.h"

namespace {

using namespace panestest;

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
    EXPECT_TRUE(RunUntil([&] { return button->player && button->player->IsPlaying(); }));
    if (button->player && button->player->IsPlaying()) button->Stop(0);
    ProcessEventsFor(200);
}

// The window manager's stacking order of the program's top-level windows,
// bottom first, as X window ids.
std::vector<unsigned long> StackingOrder()
{
    std::vector<unsigned long> ids;
    FILE* pipe = popen("xprop -root -notype _NET_CLIENT_LIST_STACKING", "r");
    if (!pipe) return ids;
    std::string text;
    char chunk[512];
    while (fgets(chunk, sizeof chunk, pipe)) text += chunk;
    pclose(pipe);
    for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        ids.push_back(std::stoul(text.substr(at), nullptr, 16));
    return ids;
}

// The X window of a top-level window, through the toolkit's own GTK and GDK.
unsigned long XWindowOf(wxWindow* window)
{
    using WidgetWindow = void* (*)(void*);
    using WindowXid = unsigned long (*)(void*);
    static auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static auto windowXid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!widgetWindow || !windowXid || !window) return 0;
    void* gdkWindow = widgetWindow(window->GetHandle());
    return gdkWindow ? windowXid(gdkWindow) : 0;
}

// One module pane as the operator sees it.
struct PaneState
{
    bool shown = false, floating = false;
    int direction = 0, layer = 0, row = 0, position = 0;
    wxRect rect;  // docked: in the module panel; floating: its window on screen
    bool operator==(const PaneState& o) const
    {
        return shown == o.shown && floating == o.floating &&
               (floating || !shown ||
                (direction == o.direction && layer == o.layer && row == o.row && position == o.position)) &&
               (!shown || rect == o.rect);
    }
};

std::ostream& operator<<(std::ostream& out, const PaneState& s)
{
    out << (s.shown ? "shown" : "hidden") << (s.floating ? " floating" : " docked") << " dir " << s.direction
        << " layer " << s.layer << " row " << s.row << " pos " << s.position << " at " << s.rect.x << ","
        << s.rect.y << " " << s.rect.width << "x" << s.rect.height;
    return out;
}

// Every module pane by its module's type and title (keys are drawn anew
// for modules added from the menu, titles stay).
std::map<std::string, PaneState> Panes()
{
    std::map<std::string, PaneState> states;
    VeltamoWXframeMain* frame = Frame();
    wxAuiPaneInfoArray& panes = frame->dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        auto* module = dynamic_cast<VeltamoModule*>(panes[i].window);
        if (!module) continue;
        PaneState& state = states[Text(module->type + " " + module->GetTitle())];
        state.shown = panes[i].IsShown();
        state.floating = panes[i].IsFloating();
        state.direction = panes[i].dock_direction;
        state.layer = panes[i].dock_layer;
        state.row = panes[i].dock_row;
        state.position = panes[i].dock_pos;
        if (!state.shown) continue;
        if (state.floating && panes[i].frame)
            state.rect = panes[i].frame->GetScreenRect();
        else if (!state.floating)
            state.rect = module->GetRect();
    }
    return states;
}

// The docked panes of each dock row, in their order there.
std::map<std::string, std::vector<std::string>> DockRows(const std::map<std::string, PaneState>& states)
{
    std::map<std::string, std::vector<std::pair<int, std::string>>> rows;
    for (const auto& [name, state] : states)
        if (state.shown && !state.floating)
            rows[std::to_string(state.direction) + "/" + std::to_string(state.layer) + "/" +
                 std::to_string(state.row)]
                .emplace_back(state.position, name);
    std::map<std::string, std::vector<std::string>> names;
    for (auto& [row, panes] : rows) {
        std::sort(panes.begin(), panes.end());
        for (const auto& pane : panes) names[row].push_back(pane.second);
    }
    return names;
}

// Every floating pane wholly on the frame's screen, clear of the frame's
// caption and menu bar, and above the frame in the window manager's
// stacking order.
void ExpectFloatsPlaced(const char* when)
{
    SCOPED_TRACE(when);
    VeltamoWXframeMain* frame = Frame();
    const int display = wxDisplay::GetFromWindow(frame);
    const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry();
    const wxRect outer = frame->GetScreenRect();
    const wxRect panel = frame->modulePanel->GetScreenRect();
    const wxRect bars(outer.x, outer.y, outer.width, panel.y - outer.y);
    const std::vector<unsigned long> stacking = StackingOrder();
    const auto place = [&](wxWindow* w) {
        return std::find(stacking.begin(), stacking.end(), XWindowOf(w)) - stacking.begin();
    };
    wxAuiPaneInfoArray& panes = frame->dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        auto* module = dynamic_cast<VeltamoModule*>(panes[i].window);
        if (!module || !panes[i].IsShown() || !panes[i].IsFloating()) continue;
        const std::string type = Text(module->type);
        ASSERT_NE(panes[i].frame, nullptr) << type;
        const wxRect rect = panes[i].frame->GetScreenRect();
        EXPECT_TRUE(screen.Contains(rect)) << type << " at " << rect.x << "," << rect.y;
        EXPECT_FALSE(rect.Intersects(bars)) << type << " over the caption or menu bar, at " << rect.x << ","
                                            << rect.y;
        const auto floatPlace = place(panes[i].frame), framePlace = place(frame);
        ASSERT_LT(size_t(framePlace), stacking.size());
        EXPECT_GT(floatPlace, framePlace) << type << " beneath the main window";
        EXPECT_LT(size_t(floatPlace), stacking.size()) << type << " not known to the window manager";
    }
}

// The button player's group tabs show their titles whole, and its buttons
// are wide enough that no word of a description is cut.
void ExpectButtonPlayerReadable(const char* when)
{
    SCOPED_TRACE(when);
    auto* jingles = dynamic_cast<VeltamoModuleJinglePlayer*>(Module("jplayer"));
    ASSERT_TRUE(jingles && jingles->notebook);
    wxAuiTabCtrl* tabs = nullptr;
    for (wxWindow* child : jingles->notebook->GetChildren())
        if (auto* found = dynamic_cast<wxAuiTabCtrl*>(child)) tabs = found;
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->GetTabOffset(), 0u) << "tabs scrolled away";
    wxFont bold = jingles->notebook->GetFont().Bold();
    for (size_t i = 0; i < tabs->GetPageCount(); ++i) {
        const wxAuiNotebookPage& page = tabs->GetPage(i);
        int text = 0;
        tabs->GetTextExtent(page.caption, &text, nullptr, nullptr, nullptr, &bold);
        const int image = page.bitmap.IsOk() ? page.bitmap.GetPreferredLogicalSizeFor(tabs).x : 0;
        // The tab's own margins, its image and the close button of the
        // active tab, around the title.
        EXPECT_GE(page.rect.width, text + image + 16 + 24) << Text(page.caption);
        EXPECT_LE(page.rect.GetRight(), tabs->GetClientSize().x) << Text(page.caption) << " out of sight";
    }
    samplerPanelButtons* page = jingles->notebook->GetGroupPage(size_t(jingles->notebook->GetSelection()));
    ASSERT_NE(page, nullptr);
    for (vltButtonController* button : page->GetButtons()) {
        int widest = 0;
        wxFont font = button->GetFont();
        for (const wxString& word : wxSplit(button->GetData()->description, ' ')) {
            int width = 0;
            button->GetTextExtent(word, &width, nullptr, nullptr, nullptr, &font);
            widest = std::max(widest, width);
        }
        EXPECT_GE(button->GetClientSize().x - 15, widest) << Text(button->GetData()->description);
    }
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

// A show left at one window size and started again, at that size or in a
// smaller window, twice: at the same size every pane comes back as it was
// left, docked where it was, at the same place, in the same order; in a
// smaller window every docked pane has its minimum, the panes that float
// for want of room lie wholly on the screen above the frame and clear of its
// caption and menu bar, and a floating pane keeps its window while the frame
// changes its size. The second start shows what the first showed. The
// button player keeps its tabs and buttons readable throughout.
TEST_F(PanesTest, StoredLayoutsComeBackAsLeft)
{
    struct Case
    {
        const char* name;
        std::vector<long VeltamoWXframeMain::*> added;  // from the Add module menu, in order
        std::vector<const char*> shown;                  // from the Display menu, in order
        bool defaultView;
        wxSize start;
        const char* givesWay;  // the one pane that may float; the others give way first
    };
    VeltamoWXframeMain* frame = Frame();
    const wxSize left(1400, 800), small(1000, 650);
    const std::vector<Case> cases = {
        {"three hidden panes shown, same size", {}, {"radio", "caster", "metacollector"}, false, left, nullptr},
        {"three hidden panes shown, smaller", {}, {"radio", "caster", "metacollector"}, false, small, nullptr},
        {"stream player alone, same size", {}, {"radio"}, false, left, "radio Stream player"},
        {"list player, notepad, clock and panic added, same size",
         {&VeltamoWXframeMain::idAddListPlayer, &VeltamoWXframeMain::idAddNotepad, &VeltamoWXframeMain::idAddClock,
          &VeltamoWXframeMain::idAddPanic},
         {},
         false,
         left,
         "pplayer List player (2)"},
        {"list player, notepad, clock, stream player, default view, same size",
         {&VeltamoWXframeMain::idAddListPlayer, &VeltamoWXframeMain::idAddNotepad, &VeltamoWXframeMain::idAddClock},
         {"radio"},
         true,
         left,
         nullptr},
        {"list player, notepad, clock, stream player, default view, smaller",
         {&VeltamoWXframeMain::idAddListPlayer, &VeltamoWXframeMain::idAddNotepad, &VeltamoWXframeMain::idAddClock},
         {"radio"},
         true,
         small,
         nullptr},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFreshSampleShow(wxString::Format("left%d", ++round), left);
        for (long VeltamoWXframeMain::*id : c.added) ASSERT_NE(AddModule(frame->*id), nullptr);
        for (const char* type : c.shown) ToggleFromDisplayMenu(Module(type));
        if (c.defaultView) {
            frame->ProcessCommand(int(frame->idLoadDefaultView));
            ProcessEventsFor(300);
        }
        ExpectEveryShownPaneUsable("as left");
        ExpectButtonPlayerReadable("as left");
        const std::map<std::string, PaneState> asLeft = Panes();
        if (c.givesWay) {
            // The pane shown last gives way when the others, down to their
            // own minimums, leave the button player too little.
            for (const auto& [name, state] : asLeft) {
                if (name != c.givesWay) {
                    EXPECT_FALSE(state.shown && state.floating) << name << " floats";
                }
            }
        }

        std::map<std::string, PaneState> firstStart;
        for (int start = 1; start <= 2; ++start) {
            const std::string when = "start " + std::to_string(start);
            SCOPED_TRACE(when);
            StartAgain(c.start);
            ExpectEveryShownPaneUsable(when.c_str());
            ExpectFloatsPlaced(when.c_str());
            ExpectButtonPlayerReadable(when.c_str());
            const std::map<std::string, PaneState> now = Panes();
            if (c.start == left) {
                for (const auto& [name, state] : asLeft) EXPECT_EQ(now.at(name), state) << name;
            } else {
                // Panes that stay docked together in a row keep their order.
                const std::map<std::string, std::vector<std::string>> before = DockRows(asLeft);
                for (const auto& [row, names] : DockRows(now)) {
                    if (!before.count(row)) continue;
                    const auto common = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
                        std::vector<std::string> kept;
                        for (const std::string& n : a)
                            if (std::find(b.begin(), b.end(), n) != b.end()) kept.push_back(n);
                        return kept;
                    };
                    EXPECT_EQ(common(names, before.at(row)), common(before.at(row), names)) << row;
                }
            }
            if (start == 1) {
                firstStart = now;
            } else {
                for (const auto& [name, state] : firstStart) EXPECT_EQ(now.at(name), state) << name;
            }

            // A floating pane keeps its window while the frame changes its
            // size a little and back.
            std::map<wxWindow*, wxWindow*> floating;
            wxAuiPaneInfoArray& panes = frame->dockManager.GetAllPanes();
            for (size_t i = 0; i < panes.GetCount(); ++i)
                if (panes[i].IsShown() && panes[i].IsFloating()) floating[panes[i].window] = panes[i].frame;
            Resize(c.start + wxSize(0, 40));
            Resize(c.start);
            for (const auto& [window, floater] : floating) {
                wxAuiPaneInfo& pane = frame->dockManager.GetPane(window);
                EXPECT_TRUE(pane.IsFloating()) << Text(window->GetName());
                EXPECT_EQ(pane.frame, floater) << "a new floating window for " << Text(pane.caption);
            }
        }
    }
}

// A show whose information bar is tall (its button files missing) and the
// show opened after it: the next show's room is measured with the bar as it
// is then, gone, so it comes up as it does when opened first, whether it is
// opened or made new.
TEST_F(PanesTest, TheNextShowsPanesAreLaidOutWithoutTheLastShowsInformationBar)
{
    struct Case
    {
        const char* name;
        bool createNew;
    };
    const Case cases[] = {{"opened", false}, {"made new", true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto next = [&](const char* name) {
            const wxString title = wxString::Format("%s%d", name, round);
            if (!c.createNew) return OpenFreshSampleShow(title);
            Scripted().fileAnswers.push_back(wxStandardPaths::Get().GetDocumentsDir() + "/Veltamo/" + title +
                                             ".showdeck");
            ASSERT_TRUE(Frame()->ProcessCommand(int(Frame()->idNewShowdeck)));
            ProcessEventsFor(500);
        };
        ++round;
        // After a show without a bar.
        OpenFreshSampleShow(wxString::Format("plain%d", round));
        next("alone");
        const std::map<std::string, PaneState> alone = Panes();

        // After a show whose button files are all gone, a line in the bar each.
        OpenFreshSampleShow(wxString::Format("tallbar%d", round));
        const wxString tall = wxGetApp().showdeckPath;
        Frame()->closeShowdeck();
        {
            wxSQLite3Database db;
            db.Open(tall);
            db.ExecuteUpdate("UPDATE jingles SET path = '/gone/' || rowid || '.wav';");
        }
        ASSERT_TRUE(Frame()->LoadShowdeck(tall));
        ProcessEventsFor(300);
        ASSERT_GE(Frame()->shownInfoMessage.Freq('\n'), 10) << Text(Frame()->shownInfoMessage);
        next("after");
        EXPECT_EQ(Panes(), alone);
    }
}

// The broadcaster's status texts as the watcher writes them, each shown in
// the pane wherever the layout puts it: at the default size with the pane
// alone or beside the other panes the sample show keeps hidden, in a smaller
// window, and after the window shrank further. Every line of each text lies
// within the status area, so "not connected" is never cut off below
// "Service is running".
TEST_F(PanesTest, TheBroadcasterStatusReadsWhole)
{
    struct Case
    {
        const char* name;
        wxSize size;
        std::vector<const char*> shown;  // from the Display menu, in order
        wxSize shrunk;                   // the window made smaller afterwards; 0 x 0 for none
    };
    const std::vector<Case> cases = {
        {"alone, default size", wxSize(1400, 800), {"caster"}, wxSize()},
        {"with the other hidden panes, default size", wxSize(1400, 800), {"radio", "caster", "metacollector"}, wxSize()},
        {"with the other hidden panes, smaller", wxSize(1000, 650), {"metacollector", "radio", "caster"}, wxSize()},
        {"with the other hidden panes, window shrunk", wxSize(1400, 800), {"caster", "radio", "metacollector"},
         wxSize(800, 600)},
    };
    using T = vlt::CastServerType;
    const auto report = [](T type, bool active, int clients) {
        vlt::CastReport r;
        r.type = type;
        r.active = active;
        r.hasStats = active && type != T::Local;
        r.stats = "<icestats><source><listeners>120</listeners></source></icestats>";
        r.clients = clients;
        return r;
    };
    const std::vector<vlt::CastReport> reports = {report(T::Icecast2, false, 0), report(T::Icecast2, true, 0),
                                                  report(T::Local, true, 12)};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenFreshSampleShow(wxString::Format("status%d", ++round), c.size);
        for (const char* type : c.shown) ToggleFromDisplayMenu(Module(type));
        if (c.shrunk != wxSize()) Resize(c.shrunk);
        auto* caster = dynamic_cast<VeltamoModuleCaster*>(Module("caster"));
        ASSERT_TRUE(caster && caster->statusText);
        ASSERT_TRUE(RunUntil([&] { return caster->IsShownOnScreen() && !caster->statusText->GetLabel().empty(); }))
            << "the idle text never came";
        ExpectEveryShownPaneUsable("shown");
        for (const vlt::CastReport& r : reports) {
            const wxString text = VeltamoModuleCaster::StatusText(r, "8100");
            SCOPED_TRACE(Text(text));
            caster->SetInfoText(text);
            ProcessEventsFor(100);
            // The words as wrapped, nothing dropped or cut.
            wxString shown = caster->statusText->GetLabel();
            shown.Replace("\n", " ");
            wxString whole = text;
            whole.Replace("\n", " ");
            EXPECT_EQ(Text(shown), Text(whole));
            wxClientDC dc(caster->statusText);
            dc.SetFont(caster->statusText->GetFont());
            wxCoord width = 0, height = 0;
            dc.GetMultiLineTextExtent(caster->statusText->GetLabel(), &width, &height);
            const wxSize area = caster->statusText->GetClientSize();
            EXPECT_LE(width, area.x) << "status text needs " << width << " px, gets " << area.x << " px";
            EXPECT_LE(height, area.y) << "status text needs " << height << " px, gets " << area.y << " px";
        }
    }
}

}  // namespace
