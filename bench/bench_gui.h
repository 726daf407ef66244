// What the benchmarks that need the toolkit share: running its event loop for
// a while, blocking in it between events as the program does.
#pragma once

#include <wx/evtloop.h>
#include <wx/timer.h>

namespace bench {

// Runs the toolkit's event loop for ms, so what runs is what the windows and
// players under test ask for.
inline void Pump(int ms)
{
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(ms);
    loop.Run();
}

}  // namespace bench
