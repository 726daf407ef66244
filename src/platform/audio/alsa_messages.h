// ALSA prints its own errors on the terminal unless told otherwise; the layer
// routes them into the program's log instead, from any thread, real-time ones
// included, and mutes them where it only probes.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vlt {

// Installs the layer's ALSA message handler; the first call does it, later
// ones return at once. Called before every first ALSA call of the layer.
void routeAlsaMessages();

// While one lives, ALSA's messages on the calling thread are dropped: a probe
// that is expected to fail (is there a "default" device?) says nothing.
class QuietAlsa {
public:
    QuietAlsa();
    ~QuietAlsa();
    QuietAlsa(const QuietAlsa &) = delete;
    QuietAlsa &operator=(const QuietAlsa &) = delete;

private:
    bool prev_;
};

// Reporter thread: moves the messages that real-time threads left waiting
// into out, as status lines, and after them the counts of repeated lines
// whose interval ended, by the device clock, with no line to carry them.
void takeAlsaMessages(std::vector<std::pair<int, std::string>> &out);
// Whether a count of a repeated line is held back; the reporter stays for it.
bool alsaRepeatsHeld();
// Moves every count held back into out, whether or not its interval is over:
// the log callback that was there when the lines came is going.
void flushAlsaRepeats(std::vector<std::pair<int, std::string>> &out);

// Tests: how long a line ALSA repeats is held back (a minute, by the device
// clock); also forgets the lines said so far.
void setAlsaRepeatInterval(std::chrono::milliseconds interval);

}  // namespace vlt
