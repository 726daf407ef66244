// What the kernel measured held up, over a stretch of a run, a device's
// thread and the thread that drives it (makes the calls, reads the
// positions): a latency, a position or a length written is judged by what
// it took less that, so a busy machine does not turn it red while a layer
// late by its own doing still is.
#pragma once

#include "device.h"
#include "kernel_holdups.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kernelholdups {

class DeviceHeldUp {
public:
    using Clock = std::chrono::steady_clock;
    explicit DeviceHeldUp(int dev)
        : dev_(dev), device_(vlt::deviceThreadId(DWORD(dev))), caller_(long(syscall(SYS_gettid))) {}
    // Stops measuring; then the rest answers. `cushionMs`: what the device
    // keeps in hand, past which a hold-up of its thread makes an xrun.
    void stop(double cushionMs = 5.0) {
        device_.follow(vlt::deviceThreadId(DWORD(dev_)));  // in case it had not run yet
        device = device_.stop(std::chrono::duration<double, std::milli>(cushionMs));
        caller = caller_.stop(std::chrono::milliseconds(1));
    }
    static int64_t ns(Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    }
    double deviceMs(Clock::time_point from, Clock::time_point to) const { return device.heldMsWithin(ns(from), ns(to)); }
    double callerMs(Clock::time_point from, Clock::time_point to) const { return caller.heldMsWithin(ns(from), ns(to)); }
    // Both threads between two times (CLOCK_MONOTONIC ns), added up: a
    // hold-up of either may have delayed the outcome.
    double ms(int64_t from, int64_t to) const { return device.heldMsWithin(from, to) + caller.heldMsWithin(from, to); }
    // The device thread from `from` to `to`, and the driving thread from
    // `from` until its call returned (not while it waited for a probe).
    double ms(Clock::time_point from, Clock::time_point to, Clock::time_point callReturned) const {
        return deviceMs(from, to) + callerMs(from, std::min(to, callReturned));
    }
    Verdict device, caller;

private:
    int dev_;
    KernelHoldUps device_, caller_;
};

}  // namespace kernelholdups
