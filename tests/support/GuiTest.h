// Support for GUI tests: link the test with the library vlt_gui_test_main
// (defined in tests/support/CMakeLists.txt) and register it with
//
//     veltamo_add_test(test_x GUI SOURCES x_test.cpp LIBS vlt_gui_test_main)
//
// The library brings main(). It
//   - creates the application object VeltamoWXApp and starts the toolkit
//     without running VeltamoWXApp::OnInit (wxApp::SetInstance and
//     wxEntryStart), so wxGetApp() works and windows can be made; a test
//     sets up the members it needs itself;
//   - makes every toolkit assertion a test failure;
//   - installs the GUI log target of the program and the scripted
//     modal-interaction object (Scripted(), ScriptedInteraction.h): no
//     message box, file dialog or modal run ever blocks; a test queues the
//     answers it wants and checks the recorded calls;
//   - runs every test and shuts the toolkit down.
// Tests run on the GUI thread with no main loop running; ProcessEvents and
// RunUntil below let queued events, idle handling and the window system
// catch up. Each test process has its own HOME, display and window manager
// (tests/support/run-isolated).
#pragma once

#include <functional>

#include "ScriptedInteraction.h"

// Delivers pending window-system events, queued events and one round of idle
// handling (which also writes what worker threads logged).
void ProcessEvents();

// The limit of a wait for something that comes in the end: only a hang
// reaches it, however busy the machine is.
constexpr int kHangMs = 30000;

// Processes events until condition() holds or timeoutMs has passed; returns
// the last value of condition(). A wait for what must come keeps the
// default; a shorter limit is only for a wait that may rightly end unmet.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs = kHangMs);

// Processes events for the given time.
void ProcessEventsFor(int ms);

class wxWindow;
// A real mouse click in the middle of the window, as the operator gives it
// (moved there first, so the window system sees the pointer arrive).
void ClickInTheMiddle(wxWindow* window);
