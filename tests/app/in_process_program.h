// The whole program started in the test's own process, as the desktop starts
// it, on a private ALSA configuration whose default device is the given tap
// (empty: a null device); and closed the way an operator closes it.
#pragma once

#include <string>

#include "GuiTest.h"
#include "ScriptedInteraction.h"
#include "alsa_test_config.h"
#include "app/VeltamoApp.h"
#include "app/VeltamoFrameMain.h"

namespace inprocess {

inline bool StartProgram(const std::string& defaultTap)
{
    alsacfg::write({{"default", "Default tap", defaultTap, ""}});
    Scripted().Reset();
    return wxGetApp().OnInit();
}

// Closes the main frame, saying yes to its question, and ends the program.
inline void CloseProgram()
{
    VeltamoWXApp& app = wxGetApp();
    if (!app.mainFrame) return;
    Scripted().Reset();
    Scripted().messageBoxAnswers.push_back(wxYES);
    app.mainFrame->Close(false);
    RunUntil([&] { return app.mainFrame == nullptr || !app.mainFrame->IsShown(); });
    ProcessEvents();
    app.OnExit();
}

} // namespace inprocess
