// Opening an internet station off the GUI thread: connecting can take
// seconds, and nothing of the show may wait for it. Free of the toolkit, so
// the sanitizer builds test it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vlt {

// One connect request, shared by its requester and its worker thread. The
// worker opens the address with BASS_StreamCreateURL and hands the result
// to the report; a request cancelled before that frees its stream itself,
// so a stream never outlives the one who asked for it.
class StationConnect
{
public:
    // Runs on the worker thread with the request's lock held and owns the
    // stream from then on (0 when the open failed, with the audio library's
    // error code). It must only queue the result, e.g. to the GUI thread:
    // no waiting, no window, no call back into this request.
    using Report = std::function<void(uint32_t stream, int error)>;

    // Starts the worker (detached); null when no thread can be made.
    static std::shared_ptr<StationConnect> Start(const std::string& url, uint32_t flags, Report report);

    // Cuts the request from its requester: the report is not called after
    // this returns (a report running on the worker is waited for; it only
    // queues). Any thread; more than once is harmless.
    void Cancel();

    // Waits at most timeoutMs until no worker runs; true when none is left.
    // Workers still running afterwards touch only the audio library.
    static bool WaitForAll(int timeoutMs);
    static int Running();

private:
    StationConnect() = default;
    static void Run(std::shared_ptr<StationConnect> self, std::string url, uint32_t flags);

    std::mutex mutex;
    Report report;  // empty once cancelled or reported
};

}  // namespace vlt
