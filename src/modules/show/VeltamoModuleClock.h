// The clock module: a pane with the date and the time of day. It redraws
// once a second, just after each full second of the wall clock, and does
// nothing in between. GUI thread only.
#pragma once

#include <wx/datetime.h>
#include <wx/timer.h>

#include <functional>

#include "app/VeltamoModule.h"

class specialStaticText;
class wxStaticText;

class VeltamoModuleClock : public VeltamoModule
{
    wxDECLARE_DYNAMIC_CLASS(VeltamoModuleClock);

public:
    // Only for the class-information factory: no window, not registered.
    VeltamoModuleClock();
    VeltamoModuleClock(wxWindow* parent, int id);
    // Stops the timer before the window goes.
    ~VeltamoModuleClock() override;

    // Takes no commands.
    void OnRemoteCommand(RemoteCommand command) override;

    // Shows the current moment and sets the timer for the next full second.
    void OnTimer(wxTimerEvent& event);

    // Where the current moment comes from: the wall clock, or a test's own.
    std::function<wxDateTime()> now = [] { return wxDateTime::UNow(); };
    wxTimer timer;
    wxStaticText* dateLabel = nullptr;
    // Its font follows its height.
    specialStaticText* timeLabel = nullptr;

private:
    wxDECLARE_EVENT_TABLE();
};
