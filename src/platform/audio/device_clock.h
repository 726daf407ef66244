// The clock an output device's thread keeps time by: where it reads the time
// and how it sleeps. The steady clock unless a test puts its own in place.
// Internal; nothing here is part of include/vltaudio.h.
#pragma once

#include <chrono>
#include <cstdint>

namespace vlt {

class DeviceClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~DeviceClock() = default;
    virtual time_point now() = 0;
    // Returns at t (at once when t has passed).
    virtual void sleepUntil(time_point t) = 0;
    // Returns at t, or sooner once wakeDevices has run after seen was read
    // from soundEpoch().
    virtual void sleepUntilWoken(uint32_t seen, time_point t) = 0;
    // wakeDevices moved the sound epoch.
    virtual void woken() {}
    // A device thread found nothing that can sound and is about to rest
    // until woken: a start from the moment it looked on must still wake it.
    // A simulated clock lets its test act in this moment.
    virtual void restDecided() {}
    // A device thread that keeps time by this clock is about to start (on
    // the thread that starts it), or has ended (on its own thread).
    virtual void threadStarts() {}
    virtual void threadEnds() {}
};

// The clock in use; a call, nothing more, on a device thread.
DeviceClock &deviceClock();
// Puts a clock in place of the steady clock (null: back to it). For tests,
// while no output device is open.
void setDeviceClock(DeviceClock *clock);

}  // namespace vlt
