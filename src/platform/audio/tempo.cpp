// Tempo streams: SoundTouch time-stretching around a decoding stream.
// Positions, lengths and syncs are in the source's frames: the output is
// mapped back to the source position it has reached, so an end or loop point
// fires when the stretched output gets there, with nothing of the tail lost.
#include "internal.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace vlt {
namespace {

void warmStretcher(soundtouch::SoundTouch &st, std::vector<float> &zeros, int chans);

class TempoStream : public Channel {
public:
    std::shared_ptr<Channel> source;
    soundtouch::SoundTouch st;
    double srcPos = 0;  // source frame the output has reached
    float curTempo = 0;
    bool srcDone = false, flushed = false;
    std::vector<float> inBuf;

    bool isTempo() const override { return true; }
    int64_t lengthFrames() override { return source->lengthFrames(); }
    float bitrate() override { return source->bitrate(); }
    FileSource *fileSource() override { return source->fileSource(); }

    int syncOwners(Channel **out, int max) override {
        out[0] = this;
        return 1 + (max > 1 ? source->syncOwners(out + 1, max - 1) : 0);
    }

    double ratio() { return 1.0 + double(attrNow(tempo)) / 100.0; }

    long framesUntil(int64_t target) override {
        double r = ratio();
        return long(std::ceil((double(target) - srcPos) / r - 1e-9));
    }
    void snapTo(int64_t target) override {
        srcPos = double(target);
        pos.store(target);
    }

    bool seekLocked(int64_t frame) override {
        {
            ChannelLock lk(source.get());
            source->pendingSeek.store(-1);
            if (!source->doSeek(frame)) return false;
        }
        st.clear();
        srcPos = double(frame);
        srcDone = flushed = false;
        return true;
    }

    long produce(float *out, long frames) override {
        const float t = attrNow(tempo);
        const double r = 1.0 + double(t) / 100.0;
        const int64_t len = source->lengthFrames();
        long want = frames;
        if (len >= 0) {
            double left = (double(len) - srcPos) / r;
            long maxOut = left <= 0 ? 0 : long(std::ceil(left - 1e-9));
            want = std::min<long>(want, maxOut);
        }
        long done = 0;
        if (t == 0.0f && st.numSamples() == 0 && st.numUnprocessedSamples() == 0) {
            // unchanged speed: the source as it is, sample for sample
            done = source->pull(out, want, false);
            // short without an end: the source stalls (its file is late)
            srcDone = done < want && (source->ended.load() || source->freed.load());
        } else {
            if (t != curTempo || st.getInputOutputSampleRatio() == 0) {
                st.setTempo(r);
                curTempo = t;
            }
            while (done < want) {
                unsigned avail = st.numSamples();
                if (avail > 0) {
                    done += long(st.receiveSamples(out + size_t(done) * chans, unsigned(want - done)));
                    continue;
                }
                if (srcDone) {
                    if (!flushed) {
                        st.flush();
                        flushed = true;
                        continue;
                    }
                    // whatever the stretcher did not give back up to the end
                    std::fill(out + size_t(done) * chans, out + size_t(want) * chans, 0.0f);
                    done = want;
                    break;
                }
                long ask = std::min<long>(kMaxBlock, long(inBuf.size() / size_t(chans)));
                long n = source->pull(inBuf.data(), ask, false);
                if (n > 0) st.putSamples(inBuf.data(), unsigned(n));
                if (n < ask) {
                    if (source->ended.load() || source->freed.load())
                        srcDone = true;
                    else if (n <= 0)
                        break;  // the source stalls
                }
            }
        }
        srcPos += double(done) * r;
        if (len >= 0 && srcPos >= double(len) - 1e-6) {
            srcPos = double(len);
            ended.store(true);
        }
        pos.store(int64_t(std::floor(srcPos + 1e-9)));
        return done;
    }

    void release() override {
        if (flags & BASS_FX_FREESOURCE)
            destroyChannel(source);
        else if (source->parent.load() == this)
            source->parent.store(nullptr);
    }
};

// SoundTouch grows its sample buffers over the first blocks it stretches,
// further for slower tempos (more output per input): grown here, on the
// creating thread, for the tempos players use, and cleared again, so the
// mixing thread finds them large enough. clear() keeps the buffers.
void warmStretcher(soundtouch::SoundTouch &st, std::vector<float> &zeros, int chans) {
    const long frames = long(zeros.size() / size_t(chans));
    std::vector<float> out(size_t(frames) * 4 * size_t(chans));
    for (double r : {0.5, 0.75, 1.0, 1.5, 2.0}) {
        st.setTempo(r);
        for (int i = 0; i < 24; ++i) {
            st.putSamples(zeros.data(), unsigned(frames));
            while (st.receiveSamples(out.data(), unsigned(frames * 4)) > 0) {
            }
        }
        st.flush();
        while (st.receiveSamples(out.data(), unsigned(frames * 4)) > 0) {
        }
        st.clear();
    }
}

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags) {
    auto src = lookupChannel(chan);
    if (!src) return fail(BASS_ERROR_HANDLE, HSTREAM(0));
    if (!(src->flags & BASS_STREAM_DECODE)) return fail(BASS_ERROR_DECODE, HSTREAM(0));
    GraphLock gl;
    if (!gl.locked()) return HSTREAM(0);
    if (src->freed.load()) return fail(BASS_ERROR_HANDLE, HSTREAM(0));
    if (src->parent.load() || src->splits) return fail(BASS_ERROR_ALREADY, HSTREAM(0));
    auto t = std::make_shared<TempoStream>();
    t->source = src;
    t->rate = src->rate;
    t->chans = src->chans;
    t->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    t->flags = flags;
    t->ctype = BASS_CTYPE_STREAM_TEMPO;
    t->filename = src->filename;
    t->plugin = src->plugin;
    initChannelAttrs(*t);
    t->tempo.value = 0;
    t->st.setSampleRate(unsigned(src->rate));
    t->st.setChannels(unsigned(src->chans));
    t->inBuf.assign(size_t(kMaxBlock) * src->chans, 0.0f);
    warmStretcher(t->st, t->inBuf, src->chans);
    t->st.setTempo(1.0);
    {
        ChannelLock lk(src.get());
        int64_t p = src->currentPosition();
        src->applyPendingSeek();
        t->srcPos = double(p);
        t->pos.store(p);
        t->ended.store(src->ended.load());
    }
    if (!registerObject(t)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    src->parent.store(t.get());
    setError(BASS_OK);
    return t->handle;
}

float BASS_FX_TempoGetRateRatio(DWORD chan) {
    auto ch = lookupChannel(chan);
    if (!ch) return fail(BASS_ERROR_HANDLE, 0.0f);
    if (!ch->isTempo()) return fail(BASS_ERROR_ILLTYPE, 0.0f);
    setError(BASS_OK);
    return float(1.0 + double(ch->attrNow(ch->tempo)) / 100.0);
}

}  // extern "C"
