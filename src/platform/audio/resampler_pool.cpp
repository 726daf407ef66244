// The pool of ready-made mixer resamplers (see resampler_pool.h): a few per
// spec recently asked for, refilled by one worker thread at normal priority.
#include "resampler_pool.h"

#include "device.h"

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

namespace vlt {

bool ResamplerSpec::operator<(const ResamplerSpec &o) const {
    return std::tie(from, to, chans, lowDelay, inBlock, outCap) <
           std::tie(o.from, o.to, o.chans, o.lowDelay, o.inBlock, o.outCap);
}

PrimedResampler makePrimedResampler(const ResamplerSpec &spec) {
    PrimedResampler p;
    if (spec.lowDelay) {
        p.rs = makeLowDelayResampler(double(spec.from), double(spec.to), unsigned(spec.chans));
    } else {
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        soxr_runtime_spec_t rt = soxr_runtime_spec(1);
        soxr_error_t err = nullptr;
        p.rs = soxr_create(double(spec.from), double(spec.to), unsigned(spec.chans), &err, &io, &q, &rt);
        if (err) p.rs = nullptr;
    }
    if (!p.rs) return p;
    // about a second of zeros, in whole periods, grows every buffer libsoxr
    // keeps; their outputs are dropped as they come
    const int64_t g = std::gcd(int64_t(spec.from), int64_t(spec.to));
    const int64_t inStep = int64_t(spec.from) / g, outStep = int64_t(spec.to) / g;
    int64_t count = (int64_t(spec.from) + inStep - 1) / inStep * inStep;
    const long inBlock = std::max(1L, spec.inBlock), outCap = std::max(1L, spec.outCap);
    std::vector<float> zeros(size_t(inBlock) * size_t(spec.chans), 0.0f), out(size_t(outCap) * size_t(spec.chans));
    int64_t rawIn = 0, rawOut = 0;
    while (count > 0) {
        size_t idone = 0, odone = 0;
        soxr_process(p.rs, zeros.data(), size_t(std::min<int64_t>(count, inBlock)), &idone, out.data(), size_t(outCap),
                     &odone);
        count -= int64_t(idone);
        rawIn += int64_t(idone);
        rawOut += int64_t(odone);
        if (idone == 0 && odone == 0) break;
    }
    p.rawOut = rawOut - rawIn / inStep * outStep;
    return p;
}

namespace {

class Pool {
public:
    PrimedResampler take(const ResamplerSpec &spec) {
        {
            std::lock_guard<std::mutex> lk(m_);
            Slot &s = slot(spec);
            if (!s.ready.empty()) {
                PrimedResampler p = s.ready.back();
                s.ready.pop_back();
                cv_.notify_one();
                return p;
            }
            cv_.notify_one();
        }
        return makePrimedResampler(spec);
    }

private:
    // Ready ones kept per spec, and the specs kept at all (the least recently
    // asked for goes first).
    static constexpr size_t kSpare = 4, kSpecs = 8;
    struct Slot {
        std::vector<PrimedResampler> ready;
        uint64_t used = 0;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::map<ResamplerSpec, Slot> slots_;
    uint64_t clock_ = 0;
    bool started_ = false;

    // m_ held: the slot of spec, marked as just asked for.
    Slot &slot(const ResamplerSpec &spec) {
        if (!started_) {
            started_ = true;
            // lives as long as the process, like the pool
            std::thread([this] { work(); }).detach();
        }
        Slot &s = slots_[spec];
        s.used = ++clock_;
        if (slots_.size() > kSpecs) {
            auto oldest = slots_.begin();
            for (auto it = slots_.begin(); it != slots_.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            for (PrimedResampler &p : oldest->second.ready) soxr_delete(p.rs);
            slots_.erase(oldest);
        }
        return s;
    }

    void work() {
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            // the emptiest first, then the one asked for last
            const ResamplerSpec *want = nullptr;
            const Slot *ws = nullptr;
            for (auto &e : slots_)
                if (e.second.ready.size() < kSpare &&
                    (!ws || e.second.ready.size() < ws->ready.size() ||
                     (e.second.ready.size() == ws->ready.size() && e.second.used > ws->used))) {
                    want = &e.first;
                    ws = &e.second;
                }
            if (!want) {
                cv_.wait(lk);
                continue;
            }
            const ResamplerSpec spec = *want;
            lk.unlock();
            PrimedResampler p = makePrimedResampler(spec);
            lk.lock();
            auto it = slots_.find(spec);
            if (!p.rs) {
                if (it != slots_.end()) slots_.erase(it);  // rates libsoxr refuses: nothing to keep ready
            } else if (it == slots_.end() || it->second.ready.size() >= kSpare) {
                soxr_delete(p.rs);
            } else {
                it->second.ready.push_back(p);
            }
        }
    }
};

Pool &pool() {
    static Pool *p = new Pool;  // never destroyed: its worker runs to the process's end
    return *p;
}

}  // namespace

PrimedResampler takePrimedResampler(const ResamplerSpec &spec) { return pool().take(spec); }

}  // namespace vlt
