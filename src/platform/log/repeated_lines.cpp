// The hold-back of repeated log lines: a short list of the lines said
// lately, searched by text.
#include "repeated_lines.h"

#include <algorithm>

namespace vlt {

RepeatedLines::RepeatedLines(Clock::duration interval) : interval_(interval) {}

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

void RepeatedLines::restart(Clock::duration interval) {
    std::lock_guard<std::mutex> g(m_);
    interval_ = interval;
    said_.clear();
}

}  // namespace vlt
