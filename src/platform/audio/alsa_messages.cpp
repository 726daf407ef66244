// The ALSA message handler. A normal thread hands its message to the layer's
// reporter at once; a device or capture thread may neither allocate nor wait,
// so it formats into one of a fixed set of slots that the reporter empties.
// A line ALSA has said already is held back for a while and counted: a
// device search on a machine without the card the configuration names says
// the same few dozen lines on every retry, twice a second, all day. The
// count goes out with the next line said after the interval, or, when none
// comes, once the interval is over; time is the device clock's.
#include "alsa_messages.h"

#include "device_clock.h"
#include "health.h"
#include "internal.h"
#include "repeated_lines.h"

#include <alsa/asoundlib.h>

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

// The lines logged lately (normal threads only: it allocates and locks).
RepeatedLines &repeats() {
    static RepeatedLines *r = new RepeatedLines;  // the handler may run while static destructors do
    return *r;
}

void moveCounts(std::vector<std::string> counts, std::vector<std::pair<int, std::string>> &out) {
    for (std::string &c : counts) out.emplace_back(0, std::move(c));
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
        const auto now = deviceClock().now();
        const bool admitted = repeats().admit(text, now);
        // a count that fell due goes before the line said after it
        for (std::string &c : repeats().ended(now)) postLayerMessage(0, std::move(c));
        if (admitted)
            postLayerMessage(0, std::move(text));
        else
            keepReporting();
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
    const auto now = deviceClock().now();
    for (Slot &s : gSlots) {
        if (s.state.load(std::memory_order_acquire) != kFull) continue;
        std::string text(s.text);
        s.state.store(kFree, std::memory_order_release);
        if (repeats().admit(text, now)) out.emplace_back(0, std::move(text));
    }
    moveCounts(repeats().ended(now), out);
}

bool alsaRepeatsHeld() { return repeats().holding(); }

void flushAlsaRepeats(std::vector<std::pair<int, std::string>> &out) { moveCounts(repeats().flush(), out); }

void setAlsaRepeatInterval(std::chrono::milliseconds interval) { repeats().restart(interval); }

}  // namespace vlt
