// The layer's messages to the program: a reporter thread, running while a
// device is watched or a message waits, passes them to the log callback the
// program installed, never from a device thread and never under a lock of
// the layer, so the callback may call anything.
#include "health.h"

#include "alsa_messages.h"
#include "device_clock.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vlt {
namespace {

using namespace std::chrono_literals;

struct Reporter {
    std::mutex m;
    std::condition_variable work;
    std::vector<std::shared_ptr<DeviceHealth>> watched;
    std::deque<std::pair<int, std::string>> messages;
    // taken from messages and the devices, not yet passed to proc
    std::deque<std::pair<int, std::string>> due;
    bool running = false;
    std::chrono::milliseconds interval{60s};
    VLTAUDIO_LOGPROC *proc = nullptr;
    void *user = nullptr;
    // A call of a log callback is under way (by the reporter, or by a
    // replacement handing the old callback its messages): no other starts.
    bool calling = false;
    std::condition_variable idle;
};
Reporter &reporter() {
    static Reporter *r = new Reporter;  // the detached thread may outlive static destructors
    return *r;
}
thread_local bool tOnReporter = false;
thread_local bool tHandingOver = false;  // a replacement is calling the old callback

std::string xrunText(const DeviceHealth &h, uint64_t fresh, uint64_t total) {
    char buf[96];
    std::snprintf(buf, sizeof buf, ": %llu xrun%s recovered (%llu since it opened)", (unsigned long long)fresh,
                  fresh == 1 ? "" : "s", (unsigned long long)total);
    return h.label + buf;
}

// With r.m held: the reports that are due; drops closed devices whose last
// count has gone out. The interval is kept by the clock the device threads
// keep time by, on which their xruns happen.
void collectReports(Reporter &r, std::vector<std::pair<int, std::string>> &out) {
    const auto now = deviceClock().now();
    for (size_t i = 0; i < r.watched.size();) {
        DeviceHealth &h = *r.watched[i];
        const bool closed = h.closed.load();  // first: what its thread did before it closed is seen
        if (!h.shortBufferSaid && h.shortBuffer.load(std::memory_order_acquire)) {
            out.emplace_back(0, h.shortBufferLine);
            h.shortBufferSaid = true;
        }
        const uint64_t n = h.xruns.load(std::memory_order_relaxed);
        if (n > h.reported && (!h.everReported || now - h.lastReport >= r.interval)) {
            out.emplace_back(2, xrunText(h, n - h.reported, n));
            h.reported = n;
            h.lastReport = now;
            h.everReported = true;
        }
        if (closed && h.reported == h.xruns.load())
            r.watched.erase(r.watched.begin() + long(i));
        else
            ++i;
    }
}

// With r.m held: everything waiting for the log, in order, into out.
void takeAllDue(Reporter &r, std::vector<std::pair<int, std::string>> &out) {
    out.insert(out.end(), std::make_move_iterator(r.due.begin()), std::make_move_iterator(r.due.end()));
    r.due.clear();
    out.insert(out.end(), std::make_move_iterator(r.messages.begin()), std::make_move_iterator(r.messages.end()));
    r.messages.clear();
    takeAlsaMessages(out);
    collectReports(r, out);
}

void run(Reporter &r) {
    tOnReporter = true;
    std::unique_lock<std::mutex> lk(r.m);
    std::vector<std::pair<int, std::string>> taken;
    for (;;) {
        r.work.wait_for(lk, 250ms, [&] { return !r.messages.empty(); });
        takeAllDue(r, taken);
        r.due.assign(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
        taken.clear();
        for (;;) {
            r.idle.wait(lk, [&] { return !r.calling; });
            // a replacement may have handed them to the callback they were for
            if (r.due.empty()) break;
            const std::pair<int, std::string> msg = std::move(r.due.front());
            r.due.pop_front();
            VLTAUDIO_LOGPROC *proc = r.proc;
            void *user = r.user;
            if (!proc) continue;
            r.calling = true;
            lk.unlock();
            proc(msg.first, msg.second.c_str(), user);
            lk.lock();
            r.calling = false;
            r.idle.notify_all();
        }
        if (r.watched.empty() && r.messages.empty() && !alsaRepeatsHeld()) {
            r.running = false;
            return;
        }
    }
}

// With r.m held.
void ensureRunning(Reporter &r) {
    if (r.running) return;
    r.running = true;
    std::thread([&r] { run(r); }).detach();
}

}  // namespace

std::shared_ptr<DeviceHealth> watchDevice(std::string label, std::string shortBufferLine) {
    auto h = std::make_shared<DeviceHealth>();
    h->label = std::move(label);
    h->shortBufferLine = std::move(shortBufferLine);
    Reporter &r = reporter();
    std::lock_guard<std::mutex> g(r.m);
    r.watched.push_back(h);
    ensureRunning(r);
    return h;
}

void postLayerMessage(int type, std::string text) {
    Reporter &r = reporter();
    {
        std::lock_guard<std::mutex> g(r.m);
        r.messages.emplace_back(type, std::move(text));
        ensureRunning(r);
    }
    r.work.notify_one();
}

void keepReporting() {
    Reporter &r = reporter();
    std::lock_guard<std::mutex> g(r.m);
    ensureRunning(r);
}

void setXrunReportInterval(std::chrono::milliseconds interval) {
    Reporter &r = reporter();
    std::lock_guard<std::mutex> g(r.m);
    r.interval = interval;
}

}  // namespace vlt

extern "C" BOOL VLTAUDIO_SetLogProc(VLTAUDIO_LOGPROC *proc, void *user) {
    using namespace vlt;
    // from here on ALSA's own complaints reach the log, not the terminal
    routeAlsaMessages();
    Reporter &r = reporter();
    std::unique_lock<std::mutex> lk(r.m);
    // A callback handed its lines by a replacement is replaced already: what
    // it puts in would undo the call that replaced it, which returns with
    // its own callback in place.
    if (tHandingOver) return ok();
    if (tOnReporter) {
        // the callback replaces itself: what is held goes to the next one
        const bool changed = r.proc && (r.proc != proc || r.user != user);
        r.proc = proc;
        r.user = user;
        if (changed) {
            std::vector<std::pair<int, std::string>> counts;
            flushAlsaRepeats(counts);
            for (auto &c : counts) r.messages.push_back(std::move(c));
            if (!counts.empty()) ensureRunning(r);
        }
        return ok();
    }
    // Once this returns the old callback is not running and never runs
    // again: the reporter's call ends first, and none starts meanwhile.
    r.idle.wait(lk, [&] { return !r.calling; });
    VLTAUDIO_LOGPROC *const oldProc = r.proc;
    void *const oldUser = r.user;
    r.proc = proc;
    r.user = user;
    // What was said before the replacement belongs to the log that had the
    // callback then (the program closing takes its callback away): the
    // reporter's queue, the devices' due reports and the counts still held
    // back go to it now.
    if (oldProc && (oldProc != proc || oldUser != user)) {
        std::vector<std::pair<int, std::string>> owed;
        takeAllDue(r, owed);
        flushAlsaRepeats(owed);
        if (!owed.empty()) {
            r.calling = true;
            tHandingOver = true;
            lk.unlock();
            for (auto &c : owed) oldProc(c.first, c.second.c_str(), oldUser);
            lk.lock();
            tHandingOver = false;
            r.calling = false;
            r.idle.notify_all();
        }
    }
    return ok();
}
