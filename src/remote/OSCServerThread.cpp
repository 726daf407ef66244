#include "remote/OSCServerThread.h"

OSCServerThread::OSCServerThread(wxEvtHandler* handler_)
    : wxThread(wxTHREAD_DETACHED), handler(handler_), port(wxGetApp().oscPort),
      inputFilters(wxGetApp().oscInputFilters)
{
}

OSCServerThread::~OSCServerThread()
{
    VeltamoWXApp& app = wxGetApp();
    wxMutexLocker lock(app.oscMutex);
    app.oscServerThread = nullptr;
}

wxThread::ExitCode OSCServerThread::Entry()
{
    // Reception itself is not built yet: the thread only honours the
    // destroy request, so starting and stopping behave as they will later.
    while (!TestDestroy()) wxMilliSleep(10);
    return nullptr;
}
