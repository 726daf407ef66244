// The application's one OSC sender, made on first use with the application's
// target list and stopped with a bound at exit.
#pragma once

#include <vector>

#include "remote/OSCMessage.h"

class OSCSenderThread
{
public:
    // GUI thread. Hands the batch to the sender thread and returns.
    static void Send(std::vector<OSCMessage> batch);
    // GUI thread: a batch the sender is done with, to build the next one in
    // (see OSCSender::TakeSpent); empty before the first Send.
    static std::vector<OSCMessage> TakeSpent();
    // GUI thread: the application's target list changed.
    static void UpdateTargets();
    // At exit: stops the sender, waiting at most timeoutMs. True when it
    // ended in time (or none was made).
    static bool WaitForAll(int timeoutMs);
};
