// Module panes that float in a whole start of the program: a float the
// operator dragged stays where he put it while the information bar comes
// and goes and the window grows, and a pane that floats for want of room
// never lies over a docked control that starts or stops sound. Nothing the
// toolkit prints to the terminal along the way may be a critical message or
// a warning. The cases run in order and share the one start.
#include <gtest/gtest.h>

#include <wx/aui/framemanager.h>
#include <wx/infobar.h>

#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "broadcast/VeltamoModuleCaster.h"
#include "mixer/audioMixer.h"
#include "mixer/audioMixerPanelSource.h"
#include "modules/buttons/VeltamoModuleJinglePlayer.h"
#include "modules/buttons/samplerNotebook.h"
#include "modules/buttons/samplerPanelButtons.h"
#include "modules/buttons/vltButtonController.h"
#include "modules/players/VeltamoModulePlaylistPlayer.h"
#include "modules/players/VeltamoModuleRadio.h"
#include "modules/show/VeltamoModuleStopAll.h"
#include "modules/show/VeltamoModuleTalkover.h"
#include "panes_fixture.h"

extern char** environ;

namespace {

using namespace panestest;

// The mark the program keeps in a pane's state for a pane that floats for
// want of room.
const int kFloatedForRoomFlag = 1 << 29;

// A pane that floated for want of room, dragged by its caption with the
// pointer onto the docked panes: the operator's place holds while the
// information bar shows and hides and the panes are laid out again, and
// the pane no longer docks again when the window grows.
TEST_F(PanesTest, AFloatTheOperatorMovedStaysWhereHePutIt)
{
    VeltamoWXframeMain* frame = Frame();
    OpenFreshSampleShow("moved", wxSize(1400, 800));
    Resize(wxSize(800, 600));
    wxAuiPaneInfo* floated = nullptr;
    wxAuiPaneInfoArray& panes = frame->dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount() && !floated; ++i)
        if (panes[i].IsShown() && panes[i].IsFloating() && panes[i].frame && panes[i].name == "pplayer_1")
            floated = &panes[i];
    ASSERT_NE(floated, nullptr) << "the list player does not float in the small window";
    wxWindow* window = floated->window;
    wxWindow* floater = floated->frame;
    floater->Raise();
    ProcessEventsFor(300);

    // By its caption, above its inside, to the left over the docked panes;
    // the pointer is let go beside the window, where the pane does not dock.
    // The program sees the moves while the button is held: it is let go
    // only once the frame has come where the pointer took it.
    const wxPoint inside = floater->ClientToScreen(wxPoint(0, 0));
    const wxPoint grip(inside.x + floater->GetClientSize().x - 40, inside.y - 8);
    const wxPoint from = floater->GetPosition();
    const wxPoint by(-300, 60);
    // Runs xdotool with the given words, the program's events handled
    // meanwhile.
    const auto xdotool = [](const wxString& command) {
        std::vector<std::string> words{"xdotool"};
        std::istringstream split(command.ToStdString());
        for (std::string word; split >> word;) words.push_back(word);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        if (posix_spawnp(&child, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = -1;
        return RunUntil([&] { return waitpid(child, &status, WNOHANG) == child; }) && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(xdotool(wxString::Format("mousemove --sync %d %d mousedown 1 mousemove --sync %d %d "
                                         "mousemove --sync %d %d mousemove --sync %d %d",
                                         grip.x, grip.y, grip.x - 5, grip.y + 1, grip.x + by.x / 2,
                                         grip.y + by.y / 2, grip.x + by.x, grip.y + by.y)));
    const bool moved = RunUntil([&] { return floater->GetPosition() == from + by; });
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(moved) << "the drag did not move the list player: at " << floater->GetPosition().x << ","
                       << floater->GetPosition().y << ", was at " << from.x << "," << from.y;
    ProcessEventsFor(300);
    const wxPoint put = floater->GetPosition();

    for (const char* step : {"bar shown", "bar hidden", "window grown"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "bar shown") {
            frame->ShowInfoMessage("Two tracks could not be opened.");
            ASSERT_TRUE(RunUntil([&] { return frame->infoBar->IsShown(); }));
        } else if (std::string(step) == "bar hidden") {
            frame->infoBar->Dismiss();
            ASSERT_TRUE(RunUntil([&] { return !frame->infoBar->IsShown(); }));
        } else {
            Resize(wxSize(1400, 800));
        }
        ProcessEventsFor(500);
        wxAuiPaneInfo& pane = frame->dockManager.GetPane(window);
        ASSERT_TRUE(pane.IsFloating());
        ASSERT_EQ(pane.frame, floater) << "a new floating window";
        EXPECT_EQ(floater->GetPosition(), put);
        // Nor does a later start dock it: the stored layout keeps no mark
        // of a pane that floats for want of room.
        EXPECT_FALSE(pane.HasFlag(kFloatedForRoomFlag));
    }
}

// Every control of a shown pane that starts or stops sound, named: the
// buttons of a button player's shown group, a list player's transport and
// Auto-DJ, Talkover, the Panic button, a station's and a broadcaster's start
// and stop, and the mixer's mute buttons.
std::vector<std::pair<std::string, wxRect>> ControlsThatStartOrStopSound(bool floating)
{
    std::vector<std::pair<std::string, wxRect>> controls;
    const auto add = [&](VeltamoModule* module, wxWindow* control) {
        if (!control || !control->IsShownOnScreen()) return;
        std::string name = Text(module->GetTitle()) + " " + Text(control->GetLabel());
        if (auto* button = dynamic_cast<vltButtonController*>(control)) name += Text(button->data.description);
        controls.emplace_back(name, control->GetScreenRect());
    };
    wxAuiPaneInfoArray& panes = Frame()->dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        auto* module = dynamic_cast<VeltamoModule*>(panes[i].window);
        if (!module || !panes[i].IsShown() || panes[i].IsFloating() != floating) continue;
        if (auto* panic = dynamic_cast<VeltamoModuleStopAll*>(module)) add(module, panic->stopButton);
        if (auto* caster = dynamic_cast<VeltamoModuleCaster*>(module)) add(module, caster->startStopButton);
        if (auto* talkover = dynamic_cast<VeltamoModuleTalkover*>(module)) add(module, talkover->toggleButton);
        if (auto* list = dynamic_cast<VeltamoModulePlaylistPlayer*>(module))
            for (wxWindow* control : {static_cast<wxWindow*>(list->nextButton), static_cast<wxWindow*>(list->pauseButton),
                                      static_cast<wxWindow*>(list->autoDJCheck)})
                add(module, control);
        if (auto* radio = dynamic_cast<VeltamoModuleRadio*>(module))
            for (wxWindow* control : {radio->startButton, radio->stopButton}) add(module, control);
        if (auto* buttons = dynamic_cast<VeltamoModuleJinglePlayer*>(module); buttons && buttons->notebook)
            if (auto* page = dynamic_cast<samplerPanelButtons*>(buttons->notebook->GetCurrentPage()))
                for (vltButtonController* button : page->GetButtons()) add(module, button);
        if (auto* mixer = dynamic_cast<audioMixer*>(module))
            for (wxWindow* strip : mixer->GetSourcesWindow()->GetChildren())
                if (auto* source = dynamic_cast<audioMixerPanelSource*>(strip)) add(module, source->FindWindow(source->GetMuteId()));
    }
    return controls;
}

// No pane that floats lies over a control that starts or stops sound in a
// docked pane.
void ExpectFloatsClearOfControlsOnAir(const char* when)
{
    SCOPED_TRACE(when);
    const std::vector<std::pair<std::string, wxRect>> onAir = ControlsThatStartOrStopSound(false);
    ASSERT_FALSE(onAir.empty());
    wxAuiPaneInfoArray& panes = Frame()->dockManager.GetAllPanes();
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        auto* module = dynamic_cast<VeltamoModule*>(panes[i].window);
        if (!module || !panes[i].IsShown() || !panes[i].IsFloating() || !panes[i].frame) continue;
        const wxRect floating = panes[i].frame->GetScreenRect();
        for (const auto& [name, rect] : onAir)
            EXPECT_FALSE(floating.Intersects(rect))
                << Text(module->GetTitle()) << " floats over " << name << ": the float at " << floating.x << ","
                << floating.y << " " << floating.width << "x" << floating.height;
    }
}

// A module added to a full window that finds no room floats where panes
// that float for want of room go at a start: never over a control that
// starts or stops sound, which the operator must reach at once.
TEST_F(PanesTest, ANewPaneFloatsClearOfTheButtonsOnAir)
{
    VeltamoWXframeMain* frame = Frame();
    OpenFreshSampleShow("newfloat");
    for (const char* type : {"caster", "metacollector", "radio"}) ToggleFromDisplayMenu(Module(type));
    VeltamoModule* added = nullptr;
    for (int i = 0; i < 4; ++i) {
        added = AddModule(frame->idAddListPlayer);
        ASSERT_NE(added, nullptr);
        if (frame->dockManager.GetPane(added).IsFloating()) break;
    }
    ASSERT_TRUE(frame->dockManager.GetPane(added).IsFloating()) << "a window too full to dock it";
    ExpectFloatsClearOfControlsOnAir("added");
    StartAgain(wxSize(1400, 800));
    ExpectFloatsClearOfControlsOnAir("after a start");
}

}  // namespace
