// A bounded single-producer single-consumer ring of interleaved float frames
// between a reader thread (CD drive, network) and whoever pulls the stream.
// Neither side ever waits on the other: the reader sleeps when the ring is
// full, the puller takes what is there and gives silence for the rest.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vlt {

class FrameRing {
public:
    void init(int chans, int64_t capFrames) {
        chans_ = chans;
        cap_ = capFrames;
        buf_.assign(size_t(capFrames) * size_t(chans), 0.0f);
        write_.store(0);
        read_.store(0);
    }
    int64_t capacity() const { return cap_; }
    // Frames the producer may write now.
    int64_t space() const { return cap_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire)); }
    // Frames the consumer may read now.
    int64_t available() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed); }
    int64_t writeIndex() const { return write_.load(std::memory_order_acquire); }
    int64_t readIndex() const { return read_.load(std::memory_order_acquire); }

    // Producer: copies up to frames frames; returns how many fitted.
    long write(const float *in, long frames) {
        const int64_t w = write_.load(std::memory_order_relaxed);
        const long n = long(std::min<int64_t>(frames, space()));
        for (long i = 0; i < n;) {
            const int64_t at = (w + i) % cap_;
            const long run = long(std::min<int64_t>(n - i, cap_ - at));
            std::memcpy(&buf_[size_t(at) * chans_], in + size_t(i) * chans_, sizeof(float) * size_t(run) * chans_);
            i += run;
        }
        write_.store(w + n, std::memory_order_release);
        return n;
    }

    // Consumer: copies up to frames frames; returns how many it took.
    long read(float *out, long frames) {
        const int64_t r = read_.load(std::memory_order_relaxed);
        const long n = long(std::min<int64_t>(frames, available()));
        for (long i = 0; i < n;) {
            const int64_t at = (r + i) % cap_;
            const long run = long(std::min<int64_t>(n - i, cap_ - at));
            std::memcpy(out + size_t(i) * chans_, &buf_[size_t(at) * chans_], sizeof(float) * size_t(run) * chans_);
            i += run;
        }
        read_.store(r + n, std::memory_order_release);
        return n;
    }

    // Consumer: drops everything before the absolute write index mark (a
    // seek's new data starts there).
    void skipTo(int64_t mark) {
        if (mark > read_.load(std::memory_order_relaxed)) read_.store(mark, std::memory_order_release);
    }

private:
    int chans_ = 2;
    int64_t cap_ = 1;
    std::vector<float> buf_;
    std::atomic<int64_t> write_{0}, read_{0};
};

}  // namespace vlt
