#include "remote/OSCSenderThread.h"

#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <atomic>

namespace {
std::atomic<int> alive{0};
}

OSCSenderThread::OSCSenderThread(const std::vector<OSCMessage>& messages_)
    : wxThread(wxTHREAD_DETACHED), messages(messages_)
{
    ++alive;
}

OSCSenderThread::~OSCSenderThread()
{
    --alive;
}

bool OSCSenderThread::WaitForAll(int timeoutMs)
{
    wxStopWatch watch;
    while (alive > 0 && watch.Time() < timeoutMs) wxMilliSleep(1);
    return alive == 0;
}

wxThread::ExitCode OSCSenderThread::Entry()
{
    // Nothing goes on the network until OSC sending is built.
    return nullptr;
}
