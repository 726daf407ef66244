// Sends one batch of OSC feedback messages to the active OSC targets.
#pragma once

#include <wx/thread.h>

#include <vector>

#include "remote/OSCMessage.h"

class OSCSenderThread : public wxThread
{
public:
    explicit OSCSenderThread(const std::vector<OSCMessage>& messages);

protected:
    ExitCode Entry() override;

private:
    std::vector<OSCMessage> messages;
};
