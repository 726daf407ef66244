// The OSC receiver: a detached thread that queues one wxOSCThreadEvent per
// received message to its handler (the main frame).
#pragma once

#include <wx/thread.h>

#include <vector>

#include "app/VeltamoApp.h"

class wxEvtHandler;

class OSCServerThread : public wxThread
{
public:
    explicit OSCServerThread(wxEvtHandler* handler);
    // Clears VeltamoWXApp::oscServerThread under VeltamoWXApp::oscMutex.
    ~OSCServerThread() override;

protected:
    ExitCode Entry() override;

private:
    wxEvtHandler* handler;
    unsigned int port;
    // Copies taken when the thread is made; the GUI may change the
    // application's lists while the thread runs.
    std::vector<OscInputFilter> inputFilters;
};
