// How often the calling thread gave up its processor to wait (on a lock, a
// file, a device, a sleep or the window system), as the kernel counts it.
// A call that never waits leaves the count as it was however busy the
// machine is: being preempted is counted apart from this.
#pragma once

#include <fstream>
#include <string>

inline long ThreadWaits()
{
    static const std::string kKey = "voluntary_ctxt_switches:";
    std::ifstream status("/proc/thread-self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, kKey.size(), kKey) == 0) return std::stol(line.substr(kKey.size()));
    return -1;
}
