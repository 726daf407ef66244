// Waits of the audio layer's tests: one passes the moment what it waits for
// comes, and gives up only at a limit that nothing but a hang reaches.
#pragma once

#include <chrono>
#include <thread>

namespace hang {

// Far beyond anything a busy machine makes of a wait that would end.
constexpr std::chrono::seconds kLimit{30};

// Looks at done() every `every` until it holds or kLimit has passed; what
// done() said last.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds every = std::chrono::milliseconds(2)) {
    const auto giveUp = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUp) return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace hang
