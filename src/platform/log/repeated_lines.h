// A log line said again and again (a retry meeting the same fault twice a
// second, an assertion in a timer or a paint) is held back for a while and
// counted, so the log says it once per while and not all day.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vlt {

// The lines logged lately, each with the number held back since. Any normal
// thread may ask; it allocates and locks, so not a real-time one. The caller
// reads its clock and says when the line came.
class RepeatedLines {
public:
    using Clock = std::chrono::steady_clock;
    // How long a line is held back unless told otherwise.
    static constexpr std::chrono::minutes kInterval{1};

    explicit RepeatedLines(Clock::duration interval = kInterval);
    RepeatedLines(const RepeatedLines &) = delete;
    RepeatedLines &operator=(const RepeatedLines &) = delete;

    // Whether the line is logged now. A line said within the interval is held
    // back and counted; once the interval is over it is logged again, with
    // the count of those held back: "... (repeated N times)".
    bool admit(std::string &text, Clock::time_point now);

    // The counts held back of lines whose interval is over by now without
    // the line coming again to carry its count: each line with its count,
    // "... (repeated N times)", to be logged now, the line written longest
    // ago first. Such a line said again within the interval from now is held
    // back again.
    std::vector<std::string> ended(Clock::time_point now);
    // Every count held back, as ended gives them, whether or not its
    // interval is over: the program or its log is closing.
    std::vector<std::string> flush();
    // Whether a count is held back, which ended or flush will give.
    bool holding();

    // Forgets the lines said so far; from now on a line is held back for
    // interval.
    void restart(Clock::duration interval = kInterval);

private:
    std::vector<std::string> takeCounts(Clock::time_point now, bool all);

    struct Said {
        std::string text;
        Clock::time_point at;
        unsigned long held = 0;
    };
    static constexpr size_t kRemembered = 64;
    std::mutex m_;
    std::vector<Said> said_;
    Clock::duration interval_;
};

}  // namespace vlt
