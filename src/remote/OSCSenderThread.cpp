#include "remote/OSCSenderThread.h"

OSCSenderThread::OSCSenderThread(const std::vector<OSCMessage>& messages_)
    : wxThread(wxTHREAD_DETACHED), messages(messages_)
{
}

wxThread::ExitCode OSCSenderThread::Entry()
{
    // Nothing goes on the network until OSC sending is built.
    return nullptr;
}
