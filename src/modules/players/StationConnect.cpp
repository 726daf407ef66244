// The connect worker of the stream player and the count of running workers
// that the program's exit waits for.
#include "modules/players/StationConnect.h"

#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "vltaudio.h"

namespace vlt {
namespace {

struct Workers
{
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

// Never freed: a worker still running after the exit's wait finds it.
Workers& TheWorkers()
{
    static Workers* workers = new Workers;
    return *workers;
}

void CountDown()
{
    Workers& workers = TheWorkers();
    std::lock_guard<std::mutex> lock(workers.mutex);
    --workers.running;
    workers.changed.notify_all();
}

}  // namespace

std::shared_ptr<StationConnect> StationConnect::Start(const std::string& url, uint32_t flags, Report report)
{
    std::shared_ptr<StationConnect> request(new StationConnect);
    request->report = std::move(report);
    {
        std::lock_guard<std::mutex> lock(TheWorkers().mutex);
        ++TheWorkers().running;
    }
    try {
        std::thread(Run, request, url, flags).detach();
    } catch (const std::system_error&) {
        CountDown();
        return nullptr;
    }
    return request;
}

void StationConnect::Run(std::shared_ptr<StationConnect> self, std::string url, uint32_t flags)
{
    HSTREAM stream = BASS_StreamCreateURL(url.c_str(), 0, flags, nullptr, nullptr);
    const int error = stream ? BASS_OK : BASS_ErrorGetCode();
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->report) {
            Report report = std::move(self->report);
            self->report = nullptr;
            report(stream, error);
            stream = 0;
        }
    }
    // Nobody wants it any more.
    if (stream) BASS_StreamFree(stream);
    self.reset();
    CountDown();
}

void StationConnect::Cancel()
{
    Report dropped;
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped = std::move(report);
        report = nullptr;
    }
    // what the report captured goes outside the lock
}

bool StationConnect::WaitForAll(int timeoutMs)
{
    Workers& workers = TheWorkers();
    std::unique_lock<std::mutex> lock(workers.mutex);
    return workers.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return workers.running == 0; });
}

int StationConnect::Running()
{
    std::lock_guard<std::mutex> lock(TheWorkers().mutex);
    return TheWorkers().running;
}

}  // namespace vlt
