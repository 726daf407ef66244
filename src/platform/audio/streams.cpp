// File streams and push streams.
#include "callback_rules.h"
#include "device.h"
#include "drift.h"
#include "internal.h"
#include "reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlt {
namespace {

// A file decoded through its read-ahead cache (reader.h): the pulling thread
// copies from the cache, and seeks only move the position, so neither waits
// for the file under the channel's lock.
class FileStream : public Channel {
public:
    std::shared_ptr<FileSource> file;
    float rateKbps = 0;

    // what the file holds, which is less than announced once it ran dry
    int64_t lengthFrames() override { return file->length(); }
    float bitrate() override { return rateKbps; }
    FileSource *fileSource() override { return file.get(); }

    long produce(float *out, long frames) override {
        int64_t p = pos.load();
        long want = long(std::min<int64_t>(frames, file->length() - p));
        if (want <= 0) {
            ended.store(true);
            return 0;
        }
        // fewer on a device thread the file is late for (the position holds
        // at what sounded), and where the file ran dry
        long got = file->read(p, out, want);
        pos.store(p + got);
        if (p + got >= file->length()) ended.store(true);
        return got;
    }

    bool seekLocked(int64_t frame) override {
        file->moved(frame);
        return true;
    }

    void release() override { file->close(); }
};

// A bounded ring of float frames fed by BASS_StreamPutData, usually on an
// input's clock, and read on an output's. The reader resamples what it takes
// by 1 + eps to hold the fill at a small target (see drift.h), so the two
// clocks drifting apart neither fills nor drains it. Only when it really
// overflows (the reader stopped) is the oldest data dropped; when it runs
// dry the reader gives nothing (silence in its mixer) and waits for the
// target fill before it reads again. It never queues without limit.
class PushStream : public Channel {
public:
    std::mutex ringMtx;
    std::vector<float> ring;
    int64_t capFrames = 0;  // most frames it holds unread
    int64_t ringFrames = 0;  // plus the interpolator's history
    int64_t writeAbs = 0, readAbs = 0;
    double frac = 0;
    bool endMarked = false;
    bool waiting = false;  // ran dry: waits for the target fill
    bool overflowed = false;  // the writer dropped data while nobody read
    DriftControl ctl;
    WindowMax readBlock, writeBlock;
    std::vector<float> window;
    int64_t dropped = 0, silence = 0;
    double lastTarget = 0, lastRatio = 1;

    bool isPush() const override { return true; }

    int64_t unread() const { return std::max<int64_t>(0, writeAbs - readAbs); }

    DWORD activeState() override {
        std::lock_guard<std::mutex> g(ringMtx);
        if (endMarked && unread() == 0) return BASS_ACTIVE_STOPPED;
        if (stopped.load()) return BASS_ACTIVE_STOPPED;
        if (paused.load()) return BASS_ACTIVE_PAUSED;
        return unread() == 0 ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    }

    bool ringState(RingStats &s) override {
        std::lock_guard<std::mutex> g(ringMtx);
        s.fill = double(writeAbs - readAbs) - frac;
        s.smoothedFill = ctl.smooth;
        s.target = lastTarget;
        s.ratio = lastRatio;
        s.dropped = dropped;
        s.silence = silence;
        return true;
    }

    void copyOut(int64_t from, long count, float *out) const {
        for (long i = 0; i < count; ++i) {
            const int64_t a = from + i;
            float *o = out + size_t(i) * chans;
            // before the start, and past the end of a finished stream: zeros
            if (a < 0 || a >= writeAbs) std::fill(o, o + chans, 0.0f);
            else std::memcpy(o, &ring[size_t(a % ringFrames) * chans], sizeof(float) * chans);
        }
    }

    long produce(float *out, long frames) override {
        std::lock_guard<std::mutex> g(ringMtx);
        long done = 0;
        while (done < frames) {
            long n = std::min(kMaxBlock, frames - done);
            long got = readLocked(out + size_t(done) * chans, n);
            done += got;
            if (got < n) {
                if (!endMarked) silence += frames - done;
                break;
            }
        }
        pos.store(pos.load() + done);
        if (endMarked && unread() == 0) ended.store(true);
        return done;
    }

    long readLocked(float *o, long n) {
        readBlock.add(n, n, rate);
        const double tgt = std::min(driftTarget(readBlock.get(), writeBlock.get()), double(capFrames) / 4);
        lastTarget = tgt;
        // A reader that comes back to an overflowed ring (an input nobody
        // pulled for a while) would otherwise play a second late and only
        // slowly catch up: a live source starts again from its newest data.
        if (overflowed && !endMarked) {
            overflowed = false;
            const int64_t keep = int64_t(std::ceil(tgt));
            if (writeAbs - readAbs > keep) {
                dropped += writeAbs - keep - readAbs;
                readAbs = writeAbs - keep;
            }
            frac = 0;
            waiting = false;
            ctl.reset();
        }
        const double fill = double(writeAbs - readAbs) - frac;
        if (waiting) {
            if (fill < tgt && !endMarked) return 0;
            waiting = false;
            frac = 0;
            ctl.reset();
        }
        const double eps = ctl.update(fill, tgt, driftBand(readBlock.get(), writeBlock.get()), n, double(rate));
        const double ratio = 1.0 + eps;
        lastRatio = ratio;
        const bool copy = ratio == 1.0 && frac == 0.0;
        auto need = [&](long count) -> int64_t {
            if (count <= 0) return readAbs;
            if (copy) return readAbs + count;
            // a finished stream's last frames are read against zeros
            const int64_t ahead = endMarked ? 1 : kHalfTaps + 1;
            return readAbs + int64_t(std::floor(frac + double(count - 1) * ratio)) + ahead;
        };
        long count = n;
        while (count > 0 && need(count) > writeAbs) --count;
        if (count < n && !endMarked) waiting = true;
        if (count <= 0) return 0;
        if (copy) {
            copyOut(readAbs, count, o);
            readAbs += count;
            return count;
        }
        const int64_t lo = readAbs - (kHalfTaps - 1);
        const int64_t end = readAbs + int64_t(std::floor(frac + double(count - 1) * ratio)) + kHalfTaps + 1;
        copyOut(lo, long(end - lo), window.data());
        const double p = interpolate(window.data(), chans, frac, ratio, o, count);
        const double whole = std::floor(p);
        readAbs += int64_t(whole);
        frac = p - whole;
        return count;
    }
    bool seekLocked(int64_t) override { return false; }

    DWORD put(const void *buffer, DWORD length) {
        bool end = (length & BASS_STREAMPROC_END) != 0;
        length &= ~DWORD(BASS_STREAMPROC_END);
        size_t bps = isFloat ? 4 : 2;
        size_t frames = length / (bps * chans);
        std::lock_guard<std::mutex> g(ringMtx);
        if (endMarked) return fail(BASS_ERROR_ENDED, DWORD(-1));
        if (frames && !buffer) return fail(BASS_ERROR_ILLPARAM, DWORD(-1));
        const size_t samples = size_t(chans);
        for (size_t i = 0; i < frames; ++i) {
            float *dst = &ring[size_t(writeAbs % ringFrames) * samples];
            if (isFloat) {
                std::memcpy(dst, static_cast<const float *>(buffer) + i * samples, sizeof(float) * samples);
            } else {
                const int16_t *src = static_cast<const int16_t *>(buffer) + i * samples;
                for (size_t c = 0; c < samples; ++c) dst[c] = float(src[c]) / 32768.0f;
            }
            ++writeAbs;
            if (writeAbs - readAbs > capFrames) {  // full: drop the oldest frame
                ++readAbs;
                ++dropped;
                overflowed = true;
            }
        }
        if (frames) writeBlock.add(long(frames), long(frames), rate);
        if (end) endMarked = true;
        setError(BASS_OK);
        return DWORD(size_t(unread()) * bps * chans);
    }
};

void initAttrs(Channel &c) {
    c.vol.value = 1.0f;
    c.pan.value = 0.0f;
    c.freq.value = float(c.rate);
    c.mixLevel.rate.store(c.rate);
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags) {
    VLT_NOT_ON_REALTIME_THREAD();
    if (mem) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    if (!file) return fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    if (offset != 0 || length != 0) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    std::string path(static_cast<const char *>(file));
    auto dec = openDecoder(path);
    if (!dec) return 0;  // error set by openDecoder
    auto s = std::make_shared<FileStream>();
    s->rate = dec->rate;
    s->chans = dec->chans;
    s->ctype = dec->ctype;
    s->plugin = dec->plugin;
    s->rateKbps = dec->bitrate;
    s->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    s->flags = flags;
    s->filename = path;
    const int chans = dec->chans;
    const int64_t frames = dec->frames;
    s->file = openFileSource(std::move(dec), frames, chans, path);
    initAttrs(*s);
    if (!(flags & BASS_STREAM_DECODE)) {
        if (!bindNewStream(s)) return HSTREAM(0);
        s->file->startReadAhead();  // the device plays it
    }
    if (!registerObject(s)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    setError(BASS_OK);
    return s->handle;
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user) {
    (void)user;
    if (proc != STREAMPROC_PUSH) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    if (!formatSupported(freq, chans)) return fail(BASS_ERROR_FORMAT, HSTREAM(0));
    auto s = std::make_shared<PushStream>();
    s->rate = int(freq);
    s->chans = int(chans);
    s->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    s->flags = flags;
    s->ctype = BASS_CTYPE_STREAM_PUSH;
    s->capFrames = int64_t(freq);  // one second
    s->ringFrames = s->capFrames + 2 * kHalfTaps;
    s->ring.assign(size_t(s->ringFrames) * chans, 0.0f);
    prepareInterpolator();
    s->window.assign(size_t(double(kMaxBlock) * (1.0 + 2 * DriftControl::kMaxEps) + 2 * kHalfTaps + 8) * chans, 0.0f);
    initAttrs(*s);
    if (!(flags & BASS_STREAM_DECODE) && !bindNewStream(s)) return HSTREAM(0);
    if (!registerObject(s)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    setError(BASS_OK);
    return s->handle;
}

DWORD BASS_StreamPutData(HSTREAM handle, const void *buffer, DWORD length) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, DWORD(-1));
    if (!ch->isPush()) return fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
    return static_cast<PushStream *>(ch.get())->put(buffer, length);
}

}  // extern "C"

namespace vlt {
void initChannelAttrs(Channel &c) { initAttrs(c); }
}  // namespace vlt
