// Sends one batch of OSC feedback messages to the active OSC targets.
#pragma once

#include <wx/thread.h>

#include <vector>

#include "remote/OSCMessage.h"

class OSCSenderThread : public wxThread
{
public:
    explicit OSCSenderThread(const std::vector<OSCMessage>& messages);
    ~OSCSenderThread() override;

    // Nobody waits for a single sender; at exit the program waits, at most
    // timeoutMs, until every sender has ended. True when none is left.
    static bool WaitForAll(int timeoutMs);

protected:
    ExitCode Entry() override;

private:
    std::vector<OSCMessage> messages;
};
