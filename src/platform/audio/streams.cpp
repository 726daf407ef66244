// File streams and push streams.
#include "device.h"
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace vlt {
namespace {

class FileStream : public Channel {
public:
    std::unique_ptr<Decoder> dec;
    int64_t len = 0;

    int64_t lengthFrames() override { return len; }
    float bitrate() override { return dec->bitrate; }

    long produce(float *out, long frames) override {
        int64_t p = pos.load();
        long want = long(std::min<int64_t>(frames, len - p));
        if (want <= 0) {
            ended.store(true);
            return 0;
        }
        long got = 0;
        while (got < want) {
            long n = dec->read(out + size_t(got) * chans, want - got);
            if (n <= 0) break;
            got += n;
        }
        if (got < want) {
            // the decoder ran dry before the length it announced (a truncated
            // file): deliver silence so lengths and positions stay what they were
            std::fill(out + size_t(got) * chans, out + size_t(want) * chans, 0.0f);
            got = want;
        }
        pos.store(p + got);
        if (p + got >= len) ended.store(true);
        return got;
    }

    bool seekLocked(int64_t frame) override {
        if (frame == pos.load() && !ended.load()) return true;
        if (frame >= len) return dec->seek(len) || true;  // at the end: nothing more to read
        return dec->seek(frame);
    }
};

// A bounded ring of float frames fed by BASS_StreamPutData. When the writer
// runs ahead (clock drift), the oldest data is dropped: it never queues
// without limit.
class PushStream : public Channel {
public:
    std::mutex ringMtx;
    std::vector<float> ring;
    size_t capFrames = 0, head = 0, count = 0;
    bool endMarked = false;

    bool isPush() const override { return true; }

    DWORD activeState() override {
        std::lock_guard<std::mutex> g(ringMtx);
        if (endMarked && count == 0) return BASS_ACTIVE_STOPPED;
        if (stopped.load()) return BASS_ACTIVE_STOPPED;
        if (paused.load()) return BASS_ACTIVE_PAUSED;
        return count == 0 ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    }

    long produce(float *out, long frames) override {
        std::lock_guard<std::mutex> g(ringMtx);
        long n = long(std::min<size_t>(size_t(frames), count));
        for (long i = 0; i < n; ++i) {
            std::memcpy(out + size_t(i) * chans, &ring[((head + size_t(i)) % capFrames) * chans], sizeof(float) * chans);
        }
        head = (head + size_t(n)) % capFrames;
        count -= size_t(n);
        pos.store(pos.load() + n);
        if (endMarked && count == 0) ended.store(true);
        return n;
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
            if (count == capFrames) {  // full: drop the oldest frame
                head = (head + 1) % capFrames;
                --count;
            }
            float *dst = &ring[((head + count) % capFrames) * samples];
            if (isFloat) {
                std::memcpy(dst, static_cast<const float *>(buffer) + i * samples, sizeof(float) * samples);
            } else {
                const int16_t *src = static_cast<const int16_t *>(buffer) + i * samples;
                for (size_t c = 0; c < samples; ++c) dst[c] = float(src[c]) / 32768.0f;
            }
            ++count;
        }
        if (end) endMarked = true;
        setError(BASS_OK);
        return DWORD(count * bps * chans);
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
    if (mem) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    if (!file) return fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    if (offset != 0 || length != 0) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    std::string path(static_cast<const char *>(file));
    auto dec = openDecoder(path);
    if (!dec) return 0;  // error set by openDecoder
    auto s = std::make_shared<FileStream>();
    s->rate = dec->rate;
    s->chans = dec->chans;
    s->len = dec->frames;
    s->ctype = dec->ctype;
    s->plugin = dec->plugin;
    s->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    s->flags = flags;
    s->filename = path;
    s->dec = std::move(dec);
    initAttrs(*s);
    if (!(flags & BASS_STREAM_DECODE) && !bindNewStream(s)) return HSTREAM(0);
    if (!registerObject(s)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    setError(BASS_OK);
    return s->handle;
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user) {
    (void)user;
    if (proc != STREAMPROC_PUSH) return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    if (freq < 100 || freq > 1000000 || chans < 1 || chans > 32) return fail(BASS_ERROR_FORMAT, HSTREAM(0));
    auto s = std::make_shared<PushStream>();
    s->rate = int(freq);
    s->chans = int(chans);
    s->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    s->flags = flags;
    s->ctype = BASS_CTYPE_STREAM_PUSH;
    s->capFrames = size_t(freq);  // one second
    s->ring.assign(s->capFrames * chans, 0.0f);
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
