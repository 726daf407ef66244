// The hold-back of repeated log lines: a short list of the lines said
// lately, searched by text.
#include "repeated_lines.h"

#include <algorithm>

namespace vlt {

RepeatedLines::RepeatedLines(Clock::duration interval) : interval_(interval) {}

// Searches at most kRemembered lines by text under the lock and may append to text in place, so
// the caller logs text as it stands afterwards. Example with a one-minute interval: logged at 0 s,
// held at 20 s and 40 s (held 2), logged at 70 s as "... (repeated 2 times)", and the while starts
// again at 70 s.
bool RepeatedLines::admit(std::string &text, Clock::time_point now) {
    std::lock_guard<std::mutex> g(m_);
    auto it = std::find_if(said_.begin(), said_.end(), [&](const Said &s) { return s.text == text; });
    if (it != said_.end()) {
        if (now - it->at < interval_) {
            ++it->held;
            return false;
        }
        if (it->held > 0) text += " (repeated " + std::to_string(it->held) + " times)";
        it->at = now;
        it->held = 0;
        return true;
    }
    if (said_.size() < kRemembered) {
        said_.push_back({text, now, 0});
    } else {
        // the line said longest ago makes room; its count is lost, not its text
        auto oldest = std::min_element(said_.begin(), said_.end(),
                                       [](const Said &a, const Said &b) { return a.at < b.at; });
        *oldest = {text, now, 0};
    }
    return true;
}

std::vector<std::string> RepeatedLines::ended(Clock::time_point now) { return takeCounts(now, false); }

// With all set the interval test is skipped, so the maximum time point only keeps the at values as
// they were.
std::vector<std::string> RepeatedLines::flush() { return takeCounts(Clock::time_point::max(), true); }

bool RepeatedLines::holding() {
    std::lock_guard<std::mutex> g(m_);
    return std::any_of(said_.begin(), said_.end(), [](const Said &s) { return s.held > 0; });
}

// Counts come out oldest line first; ended moves each line's start to now, so a repeat within the
// interval is held back again.
std::vector<std::string> RepeatedLines::takeCounts(Clock::time_point now, bool all) {
    std::lock_guard<std::mutex> g(m_);
    std::vector<Said *> due;
    for (Said &s : said_)
        if (s.held > 0 && (all || now - s.at >= interval_)) due.push_back(&s);
    std::sort(due.begin(), due.end(), [](const Said *a, const Said *b) { return a->at < b->at; });
    std::vector<std::string> out;
    out.reserve(due.size());
    for (Said *s : due) {
        out.push_back(s->text + " (repeated " + std::to_string(s->held) + " times)");
        s->held = 0;
        if (!all) s->at = now;
    }
    return out;
}

// Counts still held back are dropped with the lines; flush first to keep them.
void RepeatedLines::restart(Clock::duration interval) {
    std::lock_guard<std::mutex> g(m_);
    interval_ = interval;
    said_.clear();
}

}  // namespace vlt
