// What the benchmarks that need the toolkit share: running its event loop for
// a while, blocking in it between events as the program does, and the log
// and art the program's start sets up.
#pragma once

#include <wx/artprov.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/image.h>
#include <wx/stdpaths.h>
#include <wx/timer.h>

#include "app/VeltamoApp.h"
#include "app/VeltamoInteraction.h"
#include "app/VeltamoLog.h"
#include "controls/VeltamoArtprovider.h"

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

// The log (to logFile) and the art (the build's res/std.art beside bench/)
// as the program's start sets them up, so windows and players under test do
// what they do in a show: write their log lines, show their pictures.
inline void SetUpProgramLogAndArt(const wxString& logFile)
{
    wxInitAllImageHandlers();
    wxLog::SetLogLevel(10000);
    delete wxLog::SetActiveTarget(new VeltamoLogGui);
    OpenLogFile(logFile);
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    wxGetApp().artArchive = exe.GetPath() + "/../res/std.art#zip:";
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxArtProvider::Push(new VeltamoArtprovider);
    wxArtProvider::PushBack(new VeltamoArtproviderNotFound);
}

}  // namespace bench
