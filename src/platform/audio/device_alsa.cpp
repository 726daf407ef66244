// Output devices on ALSA: opening and closing devices, the
// calling thread's selected device, and one device thread per open device
// that mixes the streams playing on it into their speaker slots and hands
// the result to ALSA.
//
// The device thread never waits for the GUI thread: the list of streams it
// plays is published under a short lock that it only tries to take (a busy
// lock means it keeps last block's list), and everything a stream needs for
// mixing (resampler, buffers, slot map) is made by the thread that adds it.
#include "alsa_messages.h"
#include "callback_rules.h"
#include "device.h"
#include "rtsched.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <thread>

namespace vlt {

// ---- PCM set-up and sample formats ------------------------------------------------------
int formatBytes(snd_pcm_format_t fmt) {
    switch (fmt) {
        case SND_PCM_FORMAT_S16_LE: return 2;
        default: return 4;
    }
}

void toDeviceFormat(const float *src, void *dst, long samples, snd_pcm_format_t fmt) {
    if (fmt == SND_PCM_FORMAT_FLOAT_LE) {
        std::memcpy(dst, src, size_t(samples) * sizeof(float));
    } else if (fmt == SND_PCM_FORMAT_S32_LE) {
        auto *o = static_cast<int32_t *>(dst);
        for (long i = 0; i < samples; ++i) {
            double v = double(src[i]) * 2147483648.0;
            o[i] = int32_t(std::max(-2147483648.0, std::min(2147483647.0, std::nearbyint(v))));
        }
    } else {
        floatTo16(src, static_cast<int16_t *>(dst), size_t(samples));
    }
}

void fromDeviceFormat(const void *src, float *dst, long samples, snd_pcm_format_t fmt) {
    if (fmt == SND_PCM_FORMAT_FLOAT_LE) {
        std::memcpy(dst, src, size_t(samples) * sizeof(float));
    } else if (fmt == SND_PCM_FORMAT_S32_LE) {
        auto *in = static_cast<const int32_t *>(src);
        for (long i = 0; i < samples; ++i) dst[i] = float(double(in[i]) / 2147483648.0);
    } else {
        auto *in = static_cast<const int16_t *>(src);
        for (long i = 0; i < samples; ++i) dst[i] = float(in[i]) / 32768.0f;
    }
}

int openPcm(const DeviceEntry &e, snd_pcm_stream_t dir, int rate, int maxChans, int preferChans, PcmSetup &s) {
    routeAlsaMessages();
    unsigned hwMax = 0;
    if (!e.probeName.empty()) {
        // a card's plug PCM takes any channel count; the raw device tells the truth
        snd_pcm_t *p = nullptr;
        if (snd_pcm_open(&p, e.probeName.c_str(), dir, SND_PCM_NONBLOCK) == 0) {
            snd_pcm_hw_params_t *hw;
            snd_pcm_hw_params_alloca(&hw);
            if (snd_pcm_hw_params_any(p, hw) >= 0) snd_pcm_hw_params_get_channels_max(hw, &hwMax);
            snd_pcm_close(p);
        }
    }
    snd_pcm_t *pcm = nullptr;
    int err = snd_pcm_open(&pcm, e.pcmName.c_str(), dir, SND_PCM_NONBLOCK);
    if (err < 0) return err == -EBUSY ? BASS_ERROR_BUSY : BASS_ERROR_DEVICE;
    snd_pcm_nonblock(pcm, 0);
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    auto bail = [&](int code) {
        snd_pcm_close(pcm);
        return code;
    };
    if (snd_pcm_hw_params_any(pcm, hw) < 0) return bail(BASS_ERROR_DRIVER);
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return bail(BASS_ERROR_FORMAT);
    const snd_pcm_format_t formats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE};
    bool haveFormat = false;
    for (snd_pcm_format_t f : formats)
        if (snd_pcm_hw_params_test_format(pcm, hw, f) == 0 && snd_pcm_hw_params_set_format(pcm, hw, f) == 0) {
            s.format = f;
            haveFormat = true;
            break;
        }
    if (!haveFormat) return bail(BASS_ERROR_FORMAT);
    unsigned mx = 0;
    snd_pcm_hw_params_get_channels_max(hw, &mx);
    if (hwMax > 0) mx = std::min(mx, hwMax);
    // a PCM that takes (almost) any count is virtual: give it what callers expect
    unsigned ch = mx > 64 ? unsigned(preferChans) : std::min(mx, unsigned(maxChans));
    if (ch < 1) ch = 1;
    if (snd_pcm_hw_params_set_channels_near(pcm, hw, &ch) < 0) return bail(BASS_ERROR_FORMAT);
    unsigned r = unsigned(rate > 0 ? rate : 48000);
    if (snd_pcm_hw_params_set_rate_near(pcm, hw, &r, nullptr) < 0) return bail(BASS_ERROR_FORMAT);
    // periods of the same length in time at 48 kHz and above (2.7 ms by default)
    snd_pcm_uframes_t period =
        snd_pcm_uframes_t(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD)) * std::max(1u, (r + 24000) / 48000);
    if (snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) < 0) return bail(BASS_ERROR_FORMAT);
    snd_pcm_uframes_t buffer = period * BASS_GetConfig(BASS_CONFIG_DEV_PERIODS);
    if (snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0) return bail(BASS_ERROR_FORMAT);
    if (snd_pcm_hw_params(pcm, hw) < 0) return bail(BASS_ERROR_FORMAT);
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    snd_pcm_hw_params_get_channels(hw, &ch);
    snd_pcm_hw_params_get_rate(hw, &r, nullptr);
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    snd_pcm_sw_params_set_start_threshold(pcm, sw, dir == SND_PCM_STREAM_PLAYBACK ? buffer : 1);
    if (snd_pcm_sw_params(pcm, sw) < 0) return bail(BASS_ERROR_DRIVER);
    if (snd_pcm_prepare(pcm) < 0) return bail(BASS_ERROR_DRIVER);
    s.pcm = pcm;
    s.rate = int(r);
    s.chans = int(ch);
    s.period = long(period);
    s.buffer = long(buffer);
    return 0;
}

soxr_t makeLowDelayResampler(double from, double to, unsigned chans) {
    // the quick recipe (cubic interpolation) adds no filter delay; libsoxr's
    // filtered recipes hold back 4 to 16 ms of a live signal. The mixing buses
    // carry sources that are already band-limited to their own rates, so
    // little lies above the new rate's limit to alias.
    const unsigned long recipe = SOXR_QQ;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t err = nullptr;
    soxr_t s = soxr_create(from, to, chans, &err, &io, &q, &rt);
    return err ? nullptr : s;
}

long primeResampler(soxr_t rs, int from, int to, unsigned chans, long inBlock) {
    // whole periods of the two rates (inStep inputs make exactly outStep
    // outputs), so the zeros stand for a whole number of outputs
    const int64_t g = std::gcd(int64_t(from), int64_t(to));
    const int64_t inStep = from / g, outStep = to / g;
    const int64_t periods = std::max<int64_t>(1, (int64_t(from) + inStep - 1) / inStep);
    inBlock = std::max(1L, inBlock);
    const long outBlock = long(std::ceil(double(inBlock) * to / from)) + 16;
    std::vector<float> zeros(size_t(inBlock) * chans, 0.0f), out(size_t(outBlock) * chans);
    int64_t left = periods * inStep, made = 0;
    while (left > 0) {
        size_t idone = 0, odone = 0;
        soxr_process(rs, zeros.data(), size_t(std::min<int64_t>(left, inBlock)), &idone, out.data(), size_t(outBlock), &odone);
        left -= int64_t(idone);
        made += int64_t(odone);
        if (idone == 0 && odone == 0) break;
    }
    return long(std::max<int64_t>(0, periods * outStep - made));
}

long dropPrimed(float *out, long odone, unsigned chans, long &skip) {
    if (skip <= 0 || odone <= 0) return odone;
    const long d = std::min(skip, odone);
    skip -= d;
    std::memmove(out, out + size_t(d) * chans, size_t(odone - d) * chans * sizeof(float));
    return odone - d;
}

// ---- output devices ------------------------------------------------------------------------
namespace {

constexpr long kGainRamp = 64;

// One stream playing on a device, with what mixing it needs.
struct PlayEntry {
    std::shared_ptr<Channel> ch;
    int slots[8] = {0};
    int nslots = 0;
    bool downmix = false;  // several channels onto one speaker
    soxr_t rs = nullptr;
    std::vector<float> in, tmp;
    long inCap = 0, inOff = 0, inCount = 0;
    long skip = 0;  // outputs of the zeros the resampler was run in on
    float last = 0;
    bool first = true;
    ~PlayEntry() {
        if (rs) soxr_delete(rs);
    }
};

class OutDevice : public PcmDevice<PlayEntry> {
public:
    DWORD initFlags = 0;

    std::atomic<bool> probeArmed{false}, probeHit{false};
    Clock::time_point probeAt{};
    long probeOffset = 0;

    void start() {
        live_.reserve(256);
        mix_.assign(size_t(pcm.period) * pcm.chans, 0.0f);
        raw_.assign(size_t(pcm.period) * pcm.chans * formatBytes(pcm.format), 0);
        // the buffer's worth of silence written when it starts and resumes
        zero_.assign(size_t(pcm.buffer) * pcm.chans * formatBytes(pcm.format), 0);
        th_ = std::thread([this] { run(); });
    }

private:
    std::vector<float> mix_;
    std::vector<char> raw_, zero_;
    bool nonPacing_ = false;

    long fetch(PlayEntry &e, long n) {
        Channel &c = *e.ch;
        if (!e.rs) return c.pull(e.tmp.data(), n);
        const int ch = c.chans;
        long got = 0;
        int guard = 0;
        while (got < n && guard++ < 64) {
            if (e.inCount == 0) {
                long want = long(std::ceil(double(n - got) * c.rate / pcm.rate)) + 2;
                want = std::max(1L, std::min(want, e.inCap));
                long r = c.pull(e.in.data(), want);
                if (r <= 0) break;
                e.inOff = 0;
                e.inCount = r;
            }
            size_t idone = 0, odone = 0;
            soxr_process(e.rs, e.in.data() + size_t(e.inOff) * ch, size_t(e.inCount), &idone,
                         e.tmp.data() + size_t(got) * ch, size_t(n - got), &odone);
            e.inOff += long(idone);
            e.inCount -= long(idone);
            got += dropPrimed(e.tmp.data() + size_t(got) * ch, long(odone), unsigned(ch), e.skip);
        }
        return got;
    }

    // Mixes one period of every playing stream; false when none plays.
    bool mixBlock() {
        const long n = pcm.period;
        const int C = pcm.chans;
        std::fill(mix_.begin(), mix_.end(), 0.0f);
        bool any = false;
        for (auto &ep : live_) {
            PlayEntry &e = *ep;
            Channel &c = *e.ch;
            if (c.freed.load() || c.stopped.load() || c.paused.load() || c.ended.load()) continue;
            any = true;
            long got = fetch(e, n);
            if (got <= 0) continue;
            const float v = c.attrNow(c.vol);
            const float p = c.attrNow(c.pan);
            const float pl = std::min(1.0f, 1.0f - p), pr = std::min(1.0f, 1.0f + p);
            if (e.first) {
                e.last = v;
                e.first = false;
            }
            const int sc = c.chans;
            const float *t = e.tmp.data();
            for (long i = 0; i < got; ++i) {
                float w = i < kGainRamp ? e.last + (v - e.last) * float(i + 1) / float(kGainRamp) : v;
                float *o = &mix_[size_t(i) * C];
                const float *f = t + size_t(i) * sc;
                if (e.downmix) {
                    float s = 0;
                    for (int k = 0; k < sc; ++k) s += f[k];
                    o[e.slots[0]] += s / float(sc) * w;
                } else if (sc == 1) {
                    if (e.nslots >= 2) {
                        o[e.slots[0]] += f[0] * w * pl;
                        o[e.slots[1]] += f[0] * w * pr;
                    } else {
                        o[e.slots[0]] += f[0] * w;
                    }
                } else {
                    const int m = std::min(sc, e.nslots);
                    for (int k = 0; k < m; ++k) {
                        float g = w;
                        if (sc == 2) g *= k == 0 ? pl : pr;
                        o[e.slots[k]] += f[k] * g;
                    }
                }
            }
            e.last = v;
        }
        return any;
    }

    // false when the device is gone
    bool writeBlock(const char *data, long frames) {
        const long bpf = long(pcm.chans) * formatBytes(pcm.format);
        long off = 0;
        while (off < frames && !quit.load()) {
            snd_pcm_sframes_t r = snd_pcm_writei(pcm.pcm, data + off * bpf, snd_pcm_uframes_t(frames - off));
            if (r == -EAGAIN) continue;
            if (r < 0) {
                // underrun, or the system suspended: the card restarts once refilled
                if (r == -EPIPE || r == -ESTRPIPE) health->xruns.fetch_add(1, std::memory_order_relaxed);
                if (snd_pcm_recover(pcm.pcm, int(r), 1) < 0) return false;
                continue;
            }
            off += long(r);
        }
        return true;
    }

    void prefill() {
        if (pcm.format == SND_PCM_FORMAT_FLOAT_LE || pcm.format == SND_PCM_FORMAT_S32_LE ||
            pcm.format == SND_PCM_FORMAT_S16_LE)
            writeBlock(zero_.data(), pcm.buffer);
    }

    void run() {
        health->realtime.store(requestRealtimeScheduling());
        markRealtimeThread();
        prefill();
        // ALSA's null PCM and file PCMs over it take any amount at once
        nonPacing_ = snd_pcm_avail(pcm.pcm) >= pcm.buffer;
        BlockPacer pacer;
        pacer.start(pcm.rate, pcm.buffer);
        bool idle = false;
        while (!quit.load()) {
            if (lost.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            refreshLive();
            bool any = mixBlock();
            if (!any && BASS_GetConfig(BASS_CONFIG_DEV_NONSTOP) == 0) {
                if (!idle) {
                    snd_pcm_drop(pcm.pcm);
                    idle = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (idle) {
                idle = false;
                snd_pcm_prepare(pcm.pcm);
                prefill();
                pacer.start(pcm.rate, pcm.buffer);
            }
            toDeviceFormat(mix_.data(), raw_.data(), pcm.period * pcm.chans, pcm.format);
            if (probeArmed.load(std::memory_order_relaxed)) {
                for (long i = 0; i < pcm.period * pcm.chans; ++i)
                    if (mix_[size_t(i)] != 0.0f) {
                        probeAt = Clock::now();
                        probeOffset = i / pcm.chans;
                        probeArmed.store(false);
                        probeHit.store(true, std::memory_order_release);
                        break;
                    }
            }
            if (!writeBlock(raw_.data(), pcm.period)) {
                lost.store(true);
                continue;
            }
            if (nonPacing_ && !pacer.advance(pcm.period)) health->xruns.fetch_add(1, std::memory_order_relaxed);
        }
    }
};

// m also guards the "no sound" device
struct Devices : OpenDevices<OutDevice> {
    bool noSound = false;
    DWORD noSoundFreq = 44100;
};
Devices &devices() {
    static Devices *d = new Devices;
    return *d;
}

thread_local long tlsSelected = -1;

long selected() {
    if (tlsSelected >= 0) return tlsSelected;
    return devices().lastInit.load();
}

std::shared_ptr<OutDevice> openDevice(DWORD n) { return devices().find(n); }

// Speaker slots of a stream: the pair its speaker flag names (front 0-1, rear
// 2-3, centre/LFE 4-5, rear2 6-7), one side of it with LEFT or RIGHT, or
// from the first slot on without a flag.
bool speakerSlots(const Channel &c, int devChans, PlayEntry &e) {
    const DWORD pair = (c.flags >> 24) & 0x0f;
    const bool left = (c.flags & BASS_SPEAKER_LEFT) != 0, right = (c.flags & BASS_SPEAKER_RIGHT) != 0;
    if (pair == 0) {
        e.nslots = std::min(std::max(c.chans, c.chans == 1 ? 2 : 1), std::min(devChans, 8));
        for (int k = 0; k < e.nslots; ++k) e.slots[k] = k;
        e.downmix = false;
        return true;
    }
    const int base = int(pair - 1) * 2;
    if (left || right) {
        e.nslots = 1;
        e.slots[0] = base + (right ? 1 : 0);
        e.downmix = c.chans > 1;
    } else {
        e.nslots = std::min(std::max(c.chans, 2), 8 - base);
        for (int k = 0; k < e.nslots; ++k) e.slots[k] = base + k;
        e.downmix = false;
    }
    for (int k = 0; k < e.nslots; ++k)
        if (e.slots[k] >= devChans) return false;
    return true;
}

std::shared_ptr<PlayEntry> makeEntry(const std::shared_ptr<Channel> &ch, const OutDevice &dev) {
    auto e = std::make_shared<PlayEntry>();
    e->ch = ch;
    if (!speakerSlots(*ch, dev.pcm.chans, *e)) return fail(BASS_ERROR_SPEAKER, nullptr);
    e->tmp.assign(size_t(dev.pcm.period) * ch->chans, 0.0f);
    if (ch->rate != dev.pcm.rate) {
        e->rs = makeLowDelayResampler(ch->rate, dev.pcm.rate, unsigned(ch->chans));
        if (!e->rs) return fail(BASS_ERROR_FORMAT, nullptr);
        e->inCap = long(std::ceil(double(dev.pcm.period) * ch->rate / dev.pcm.rate)) + 16;
        e->in.assign(size_t(e->inCap) * ch->chans, 0.0f);
        e->skip = primeResampler(e->rs, ch->rate, dev.pcm.rate, unsigned(ch->chans), e->inCap);
    }
    return e;
}

void publish(OutDevice &dev, const std::function<void(std::vector<std::shared_ptr<PlayEntry>> &)> &edit) {
    std::lock_guard<std::mutex> g(dev.listMtx);
    auto &v = dev.list;
    v.erase(std::remove_if(v.begin(), v.end(), [](const std::shared_ptr<PlayEntry> &e) { return e->ch->freed.load(); }),
            v.end());
    edit(v);
    dev.listVersion.fetch_add(1, std::memory_order_release);
}

bool deviceExists(DWORD n) {
    if (n <= 1) return true;
    return findDevice(false, n - 2, nullptr) != nullptr;
}

}  // namespace

void detachFromDevice(Channel *ch) {
    DWORD cur = ch->device.load();
    if (cur == 0 || (ch->flags & BASS_STREAM_DECODE)) return;
    auto dev = openDevice(cur);
    if (!dev) return;
    publish(*dev, [&](std::vector<std::shared_ptr<PlayEntry>> &v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](const std::shared_ptr<PlayEntry> &e) { return e->ch.get() == ch; }),
                v.end());
    });
}

bool bindNewStream(const std::shared_ptr<Channel> &ch) {
    long sel = selected();
    if (sel <= 0) {
        ch->device.store(0);
        return true;
    }
    auto dev = openDevice(DWORD(sel));
    if (!dev) return fail(BASS_ERROR_INIT, false);
    auto e = makeEntry(ch, *dev);
    if (!e) return false;
    ch->device.store(DWORD(sel));
    ch->stopped.store(true);  // plays from BASS_ChannelPlay on
    publish(*dev, [&](std::vector<std::shared_ptr<PlayEntry>> &v) { v.push_back(e); });
    return true;
}

bool moveStreamToDevice(const std::shared_ptr<Channel> &ch, DWORD device) {
    std::shared_ptr<OutDevice> dev;
    if (device != 0) {
        dev = openDevice(device);
        if (!dev) return fail(deviceExists(device) ? BASS_ERROR_INIT : BASS_ERROR_DEVICE, false);
    }
    if (ch->flags & BASS_STREAM_DECODE) {
        ch->device.store(device);  // a decoding stream only carries the number
        return true;
    }
    if (ch->device.load() == device) return true;
    std::shared_ptr<PlayEntry> e;
    if (dev) {
        e = makeEntry(ch, *dev);
        if (!e) return false;
    }
    detachFromDevice(ch.get());
    ch->device.store(device);
    if (dev) publish(*dev, [&](std::vector<std::shared_ptr<PlayEntry>> &v) { v.push_back(e); });
    return true;
}

void armFirstSoundProbe(DWORD device) {
    auto dev = openDevice(device);
    if (!dev) return;
    dev->probeHit.store(false);
    dev->probeArmed.store(true);
}

bool firstSoundProbe(DWORD device, Clock::time_point &handedAt, long &frameOffset) {
    auto dev = openDevice(device);
    if (!dev || !dev->probeHit.load(std::memory_order_acquire)) return false;
    handedAt = dev->probeAt;
    frameOffset = dev->probeOffset;
    return true;
}

double deviceBufferSeconds(DWORD device) {
    auto dev = openDevice(device);
    return dev ? double(dev->pcm.buffer) / dev->pcm.rate : 0.0;
}

uint64_t deviceXruns(DWORD device) {
    auto dev = openDevice(device);
    return dev ? dev->health->xruns.load() : 0;
}

bool deviceRealtime(DWORD device) {
    auto dev = openDevice(device);
    return dev && dev->health->realtime.load();
}

}  // namespace vlt

using namespace vlt;

extern "C" {

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, void *clsid) {
    VLT_NOT_ON_REALTIME_THREAD();
    (void)win;
    (void)clsid;
    Devices &d = devices();
    if (device == -1) device = 1;
    if (device < 0) return fail(BASS_ERROR_DEVICE, FALSE);
    if (device == 0) {
        std::lock_guard<std::mutex> g(d.m);
        if (d.noSound) return fail(BASS_ERROR_ALREADY, FALSE);
        d.noSound = true;
        d.noSoundFreq = freq ? freq : 44100;
        tlsSelected = 0;
        d.lastInit.store(0);
        return ok();
    }
    const DWORD n = DWORD(device);
    auto dev = std::make_shared<OutDevice>();
    dev->number = n;
    dev->initFlags = flags;
    if (n == 1) {
        if (!BASS_GetConfig(BASS_CONFIG_DEV_DEFAULT)) return fail(BASS_ERROR_DEVICE, FALSE);
        dev->entry = defaultDeviceEntry();
    } else if (int err = entryToOpen(false, n - 2, bool(openDevice(n)), dev->entry)) {
        return fail(err, FALSE);
    }
    if (int err = d.add(n, dev, SND_PCM_STREAM_PLAYBACK, int(freq ? freq : 48000), 8, 8)) return fail(err, FALSE);
    tlsSelected = long(n);
    return ok();
}

// Closes the calling thread's selected device; the streams playing on it
// are freed with it.
BOOL BASS_Free(void) {
    VLT_NOT_ON_REALTIME_THREAD();
    // Where the check above is compiled out: a device thread would wait for
    // itself here, a mixing step for another device's thread.
    if (onRealtimeThread()) return fail(BASS_ERROR_BUSY, FALSE);
    Devices &d = devices();
    long sel = selected();
    if (sel < 0) return fail(BASS_ERROR_INIT, FALSE);
    if (sel == 0) {
        std::lock_guard<std::mutex> g(d.m);
        if (!d.noSound) return fail(BASS_ERROR_INIT, FALSE);
        d.noSound = false;
        return ok();
    }
    std::shared_ptr<OutDevice> dev;
    {
        std::lock_guard<std::mutex> g(d.m);
        dev = d.takeLocked(sel, d.noSound ? 0 : -1);
        if (!dev) return fail(BASS_ERROR_INIT, FALSE);
    }
    dev->stop();
    drainRetired();  // what its thread retired
    std::vector<std::shared_ptr<PlayEntry>> entries;
    {
        std::lock_guard<std::mutex> g(dev->listMtx);
        entries.swap(dev->list);
    }
    {
        GraphLock gl;
        for (auto &e : entries)
            if (!e->ch->freed.load() && gl.locked()) destroyChannel(e->ch);
    }
    entries.clear();
    drainRetired();
    return ok();
}

BOOL BASS_SetDevice(DWORD device) {
    Devices &d = devices();
    if (device == 0) {
        std::lock_guard<std::mutex> g(d.m);
        if (!d.noSound) return fail(BASS_ERROR_INIT, FALSE);
        tlsSelected = 0;
        return ok();
    }
    if (openDevice(device)) {
        tlsSelected = long(device);
        return ok();
    }
    return fail(deviceExists(device) ? BASS_ERROR_INIT : BASS_ERROR_DEVICE, FALSE);
}

DWORD BASS_GetDevice(void) {
    long sel = selected();
    if (sel < 0) return fail(BASS_ERROR_INIT, DWORD(-1));
    if (sel == 0) {
        std::lock_guard<std::mutex> g(devices().m);
        if (!devices().noSound) return fail(BASS_ERROR_INIT, DWORD(-1));
    } else if (!openDevice(DWORD(sel))) {
        return fail(BASS_ERROR_INIT, DWORD(-1));
    }
    setError(BASS_OK);
    return DWORD(sel);
}

BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO *info) {
    VLT_NOT_ON_REALTIME_THREAD();
    if (!info) return fail(BASS_ERROR_ILLPARAM, FALSE);
    Devices &d = devices();
    if (device == 0) {
        std::lock_guard<std::mutex> g(d.m);
        info->name = "No sound";
        info->driver = "";
        info->flags = BASS_DEVICE_ENABLED | (d.noSound ? BASS_DEVICE_INIT : 0);
        return ok();
    }
    auto dev = openDevice(device);
    const bool lost = dev && dev->lost.load();
    if (device == 1) {
        defaultDeviceInfo(false, BASS_GetConfig(BASS_CONFIG_DEV_DEFAULT) != 0, bool(dev), lost, info);
        return ok();
    }
    return listedDeviceInfo(false, device - 2, bool(dev), lost, info);
}

BOOL BASS_GetInfo(BASS_INFO *info) {
    if (!info) return fail(BASS_ERROR_ILLPARAM, FALSE);
    long sel = selected();
    std::memset(info, 0, sizeof *info);
    if (sel == 0) {
        std::lock_guard<std::mutex> g(devices().m);
        if (!devices().noSound) return fail(BASS_ERROR_INIT, FALSE);
        info->speakers = 2;
        info->freq = devices().noSoundFreq;
        return ok();
    }
    auto dev = sel > 0 ? openDevice(DWORD(sel)) : nullptr;
    if (!dev) return fail(BASS_ERROR_INIT, FALSE);
    info->speakers = DWORD(dev->pcm.chans);
    info->freq = DWORD(dev->pcm.rate);
    info->initflags = dev->initFlags;
    info->latency = DWORD(std::lround(1000.0 * dev->pcm.buffer / dev->pcm.rate));
    info->minbuf = DWORD(std::lround(1000.0 * dev->pcm.period / dev->pcm.rate));
    return ok();
}

}  // extern "C"
