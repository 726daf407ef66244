// The connect worker of the stream player and the count of running workers
// that the program's exit waits for.
#include "modules/players/StationConnect.h"

#include <system_error>
#include <thread>

#include "app/WorkerCount.h"
#include "vltaudio.h"

namespace vlt {
namespace {

WorkerCount& TheWorkers()
{
    static WorkerCount* workers = new WorkerCount;
    return *workers;
}

}  // namespace

std::shared_ptr<StationConnect> StationConnect::Start(const std::string& url, uint32_t flags, Report report)
{
    std::shared_ptr<StationConnect> request(new StationConnect);
    request->report = std::move(report);
    TheWorkers().Started();
    try {
        std::thread(Run, request, url, flags).detach();
    } catch (const std::system_error&) {
        TheWorkers().Finished();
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
    TheWorkers().Finished();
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
    return TheWorkers().WaitForNone(timeoutMs);
}

int StationConnect::Running()
{
    return TheWorkers().Running();
}

}  // namespace vlt
