// main() of the GUI tests; see GuiTest.h.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/window.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "GuiTest.h"
#include "app/VeltamoApp.h"

namespace {

// Set in main before any test runs; Scripted() dereferences it unchecked, so it may be called only
// after that.
ScriptedInteraction* scripted = nullptr;

// Installed as the toolkit's assert handler: a failed toolkit assertion becomes a non-fatal test
// failure at the assertion's file and line, and the test goes on.
void AssertionToFailure(const wxString& file, int line, const wxString& func,
                        const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion \"" << cond.utf8_str().data() << "\" in "
        << func.utf8_str().data() << ": " << msg.utf8_str().data();
}

} // namespace

ScriptedInteraction& Scripted()
{
    return *scripted;
}

void ProcessEvents()
{
    // Three rounds, since handling one batch of events or idle work can queue more.
    for (int i = 0; i < 3; ++i) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

bool RunUntil(const std::function<bool()>& condition, int timeoutMs)
{
    wxStopWatch watch;
    for (;;) {
        ProcessEvents();
        if (condition()) return true;
        // On timeout the condition is checked once more, so a condition met during the last sleep
        // still counts.
        if (watch.Time() > timeoutMs) return condition();
        wxMilliSleep(5);
    }
}

void ProcessEventsFor(int ms)
{
    wxStopWatch watch;
    while (watch.Time() < ms) {
        ProcessEvents();
        wxMilliSleep(5);
    }
}

void ClickInTheMiddle(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    wxUIActionSimulator mouse;
    mouse.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
    // Lets the pointer move be handled before the click.
    ProcessEventsFor(100);
    mouse.MouseClick();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    wxApp::SetInstance(new VeltamoWXApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "gui test main: the toolkit did not start\n");
        return 2;
    }
    wxSetAssertHandler(AssertionToFailure);
    // SetActiveTarget returns the previous target, deleted here; VeltamoInteraction::Set below is
    // handled the same way.
    delete wxLog::SetActiveTarget(new VeltamoLogGui);
    scripted = new ScriptedInteraction;
    delete VeltamoInteraction::Set(scripted);

    const int result = RUN_ALL_TESTS();

    // Windows the tests left behind go with the toolkit.
    for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    // Destroy only schedules deletion; processing events carries it out before the toolkit is
    // cleaned up.
    ProcessEvents();
    wxEntryCleanup();
    return result;
}
