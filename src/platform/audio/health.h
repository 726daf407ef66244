// What device and capture threads have to tell the program (xruns, real-time
// scheduling they did not get): they only count and flag; a normal thread of
// the layer turns that into messages for the program's log callback.
#pragma once

#include "internal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vlt {

// One open device as its thread reports it. The thread writes the atomics
// and nothing else; the reporter reads them.
struct DeviceHealth {
    std::string label;  // how messages name the device
    // what is said once when the thread gives up taking back queued audio
    std::string shortBufferLine;
    std::atomic<uint64_t> xruns{0};
    std::atomic<bool> realtime{false};     // its thread got real-time scheduling
    std::atomic<bool> shortBuffer{false};  // its thread gave up taking back queued audio
    std::atomic<bool> closed{false};
    // reporter only
    uint64_t reported = 0;
    Clock::time_point lastReport{};
    bool everReported = false;
    bool shortBufferSaid = false;
};

// Starts watching a device that has just opened: its xruns are reported at
// most once per report interval (a minute), shortBufferLine once if its
// thread gives up taking back queued audio, and a closed device stays
// watched until all that has been reported.
std::shared_ptr<DeviceHealth> watchDevice(std::string label, std::string shortBufferLine = {});

// Hands a message to the program's log callback from a normal thread of the
// layer; type as in VLTAUDIO_LOGPROC. Not for real-time threads (allocates).
void postLayerMessage(int type, std::string text);

// Starts the reporter unless it runs: a count of a line said again and again
// is held back, for it to write once the line's interval is over.
void keepReporting();

// Tests: the least time between two xrun reports of one device.
void setXrunReportInterval(std::chrono::milliseconds interval);

}  // namespace vlt
