// The ALSA message handler. A normal thread hands its message to the layer's
// reporter at once; a device or capture thread may neither allocate nor wait,
// so it formats into one of a fixed set of slots that the reporter empties.
// A line ALSA has said already is held back for a while and counted: a
// device search on a machine without the card the configuration names says
// the same few dozen lines on every retry, twice a second, all day.
#include "alsa_messages.h"

#include "health.h"
#include "internal.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vlt {
namespace {

thread_local bool tQuiet = false;

// Slots for messages of real-time threads: a writer claims a free slot, fills
// it and marks it full; the reporter takes full slots and frees them. A
// message that finds no free slot is dropped (ALSA repeating itself on a
// device thread many times a second says nothing new).
constexpr int kSlots = 32;
constexpr size_t kText = 256;
enum : int { kFree, kWriting, kFull };
struct Slot {
    std::atomic<int> state{kFree};
    char text[kText];
};
Slot gSlots[kSlots];

// The lines logged lately, each with the number held back since. Normal
// threads only (the handler's normal path and the reporter): it allocates
// and locks.
constexpr size_t kRemembered = 64;
struct Said {
    std::string text;
    Clock::time_point at;
    unsigned long held = 0;
};
struct Repeats {
    std::mutex m;
    std::vector<Said> said;
    Clock::duration interval = std::chrono::minutes(1);
};
Repeats &repeats() {
    static Repeats *r = new Repeats;  // the handler may run while static destructors do
    return *r;
}

// Whether a line is logged now. A line said within the interval is held back
// and counted; once the interval is over it is logged again, with the count
// of those held back: "... (repeated N times)".
bool admit(std::string &text) {
    Repeats &r = repeats();
    std::lock_guard<std::mutex> g(r.m);
    const auto now = Clock::now();
    auto it = std::find_if(r.said.begin(), r.said.end(), [&](const Said &s) { return s.text == text; });
    if (it != r.said.end()) {
        if (now - it->at < r.interval) {
            ++it->held;
            return false;
        }
        if (it->held > 0) text += " (repeated " + std::to_string(it->held) + " times)";
        it->at = now;
        it->held = 0;
        return true;
    }
    if (r.said.size() < kRemembered) {
        r.said.push_back({text, now, 0});
    } else {
        // the line said longest ago makes room; its count is lost, not its text
        auto oldest = std::min_element(r.said.begin(), r.said.end(),
                                       [](const Said &a, const Said &b) { return a.at < b.at; });
        *oldest = {text, now, 0};
    }
    return true;
}

int formatLine(char *buf, size_t size, const char *file, int line, const char *function, int err, const char *fmt,
               va_list ap) {
    // ALSA's own form of the line, so it reads in the log as it would have on
    // the terminal
    int n = std::snprintf(buf, size, "ALSA lib %s:%i:(%s) ", file ? file : "?", line, function ? function : "?");
    if (n < 0 || size_t(n) >= size) return int(size) - 1;
    int m = std::vsnprintf(buf + n, size - size_t(n), fmt ? fmt : "", ap);
    if (m > 0) n = size_t(n + m) >= size ? int(size) - 1 : n + m;
    if (err && size_t(n) < size - 1) {
        int k = std::snprintf(buf + n, size - size_t(n), ": %s", snd_strerror(err));
        if (k > 0) n = size_t(n + k) >= size ? int(size) - 1 : n + k;
    }
    return n;
}

void handler(const char *file, int line, const char *function, int err, const char *fmt, ...) {
    if (tQuiet) return;
    va_list ap;
    va_start(ap, fmt);
    if (onRealtimeThread()) {
        for (Slot &s : gSlots) {
            int expected = kFree;
            if (!s.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) continue;
            formatLine(s.text, sizeof s.text, file, line, function, err, fmt, ap);
            s.state.store(kFull, std::memory_order_release);
            break;
        }
    } else {
        char buf[kText * 2];
        formatLine(buf, sizeof buf, file, line, function, err, fmt, ap);
        std::string text(buf);
        if (admit(text)) postLayerMessage(0, std::move(text));
    }
    va_end(ap);
}

}  // namespace

void routeAlsaMessages() {
    static std::once_flag installed;
    std::call_once(installed, [] { snd_lib_error_set_handler(handler); });
}

QuietAlsa::QuietAlsa() : prev_(tQuiet) { tQuiet = true; }
QuietAlsa::~QuietAlsa() { tQuiet = prev_; }

void takeAlsaMessages(std::vector<std::pair<int, std::string>> &out) {
    for (Slot &s : gSlots) {
        if (s.state.load(std::memory_order_acquire) != kFull) continue;
        std::string text(s.text);
        s.state.store(kFree, std::memory_order_release);
        if (admit(text)) out.emplace_back(0, std::move(text));
    }
}

void setAlsaRepeatInterval(std::chrono::milliseconds interval) {
    Repeats &r = repeats();
    std::lock_guard<std::mutex> g(r.m);
    r.interval = interval;
    r.said.clear();
}

}  // namespace vlt
