// The module panes of the sample show in a whole start of the program, as the
// window manager lays them out: panes shown from the Display menu, in any
// order, leave every shown pane large enough to use, and the button player
// still plays on a mouse click; the default view keeps it so. Nothing the
// toolkit prints to the terminal along the way may be a critical message or
// a warning. The cases run in order and share the one start.
#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stdpaths.h>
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
    static void OpenFreshSampleShow(const wxString& name)
    {
        const wxString folder = wxStandardPaths::Get().GetDocumentsDir() + "/Veltamo";
        const wxString copy = folder + "/" + name + ".showdeck";
        ASSERT_TRUE(wxCopyFile(wxString(getenv("VELTAMO_BUILD_DIR")) + "/sampledata/sample.showdeck", copy));
        VeltamoWXframeMain* frame = Frame();
        frame->closeShowdeck();
        ASSERT_TRUE(frame->LoadShowdeck(copy));
        if (frame->IsMaximized()) frame->Maximize(false);
        frame->SetSize(frame->GetPosition().x, frame->GetPosition().y, 1400, 800);
        frame->Raise();
        ProcessEventsFor(500);
        ASSERT_EQ(frame->GetSize(), wxSize(1400, 800));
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
        // 150 x 100 pixels, or less where the pane itself asks for less
        // (the panic button's and the clock's strips, the fader's column).
        const wxSize own = panes[i].min_size;
        const wxSize usable(own.x > 0 ? std::min(own.x, 150) : 150, own.y > 0 ? std::min(own.y, 100) : 100);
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
