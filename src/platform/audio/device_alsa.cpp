// Output devices on ALSA: opening and closing devices, the
// calling thread's selected device, and one device thread per open device
// that mixes the streams playing on it into their speaker slots and hands
// the result to ALSA.
//
// The device thread never waits for the GUI thread: the list of streams it
// plays is published under a short lock that it only tries to take (a busy
// lock means it keeps last block's list), and everything a stream needs for
// mixing (resampler, buffers, slot map) is made by the thread that adds it.
#include "callback_rules.h"
#include "channel_layout.h"
#include "out_device.h"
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

// ---- output devices ------------------------------------------------------------------------
namespace {

constexpr long kGainRamp = 64;

}  // namespace

long OutDevice::fetch(PlayEntry &e, long n) {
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
bool OutDevice::mixBlock() {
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
        if (silenceShortcuts() && lastSoundFrame(e.tmp.data(), got, c.chans) < 0 && std::isfinite(v) && std::isfinite(p) &&
            (e.first || std::isfinite(e.last))) {
            // silence adds nothing; the gain moves on as mixing it would
            e.first = false;
            e.last = v;
            continue;
        }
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
            if (!e.fold.empty()) {
                float s = 0;
                for (int k = 0; k < sc; ++k) s += f[k] * e.fold[size_t(k)];
                o[e.slots[0]] += s * w;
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

void OutDevice::prefill() {
    if (pcm.format == SND_PCM_FORMAT_FLOAT_LE || pcm.format == SND_PCM_FORMAT_S32_LE ||
        pcm.format == SND_PCM_FORMAT_S16_LE)
        writeBlock(zero_.data(), pcm.buffer, true);
}

void OutDevice::run() {
    health->realtime.store(requestRealtimeScheduling());
    markRealtimeThread();
    if (pcm.rewinds)
        runDeep();
    else
        runShort();
    deviceClock().threadEnds();
}

// Hands frames to the PCM at wr_; false when the device is gone. The
// card running dry counts as an xrun only where it was to sound
// (countXrun): silence running on while nothing plays is no dropout. In
// the deep buffer it is one dropout with the late block or short rewind
// that led to it. A PCM prepared again starts its pointers anew; the
// timeline goes on, since where the card is is always read against wr_.
bool OutDevice::writeBlock(const char *data, long frames, bool countXrun) {
    const long bpf = long(pcm.chans) * formatBytes(pcm.format);
    long off = 0;
    while (off < frames && !quit.load()) {
        snd_pcm_sframes_t r = snd_pcm_writei(pcm.pcm, data + off * bpf, snd_pcm_uframes_t(frames - off));
        if (r == -EAGAIN) continue;
        if (r < 0) {
            // underrun, or the system suspended: the card starts again
            // from what comes now
            if (r == -EPIPE || r == -ESTRPIPE) {
                if (!pcm.rewinds) {
                    if (countXrun) health->xruns.fetch_add(1, std::memory_order_relaxed);
                } else {
                    dropout(countXrun);
                }
            }
            if (snd_pcm_recover(pcm.pcm, int(r), 1) < 0) return false;
            ++restarts_;
            continue;
        }
        off += long(r);
        wr_ += int64_t(r);
    }
    return true;
}

// A PCM that cannot take back what it was given: a buffer of a few
// periods, refilled a period at a time.
void OutDevice::runShort() {
    prefill();
    // ALSA's null PCM and file PCMs over it take any amount at once
    nonPacing_ = snd_pcm_avail(pcm.pcm) >= pcm.buffer;
    BlockPacer pacer;
    pacer.start(pcm.rate, pcm.buffer);
    bool idle = false;
    // Silence still to be written after the streams stopped playing: the
    // buffer holds their last frames, which the card plays out before it
    // stops.
    long playOut = 0;
    while (!quit.load()) {
        if (lost.load()) {
            sleepFor(std::chrono::milliseconds(5));
            continue;
        }
        refreshLive();
        bool any = mixBlock();
        if (any) {
            playOut = pcm.buffer;
        } else if (playOut > 0 && !deviceKeepsRunning()) {
            playOut -= pcm.period;
            any = true;
        }
        if (!any && !deviceKeepsRunning()) {
            if (!idle) {
                snd_pcm_drop(pcm.pcm);
                idle = true;
            }
            sleepFor(std::chrono::milliseconds(2));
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
                    probeAt = deviceClock().now();
                    probeOffset = i / pcm.chans;
                    probeQueued = pcm.buffer;
                    probeArmed.store(false);
                    probeHit.store(true, std::memory_order_release);
                    break;
                }
        }
        if (!writeBlock(raw_.data(), pcm.period, true)) {
            lost.store(true);
            continue;
        }
        queuedFrames.store(pcm.buffer, std::memory_order_relaxed);
        wakeups.fetch_add(1, std::memory_order_relaxed);
        if (nonPacing_ && !pacer.advance(pcm.period)) health->xruns.fetch_add(1, std::memory_order_relaxed);
    }
}

namespace {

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
        e.fold.clear();
        return true;
    }
    const int base = int(pair - 1) * 2;
    if (left || right) {
        e.nslots = 1;
        e.slots[0] = base + (right ? 1 : 0);
        // each channel where it belongs on a single speaker, as a mixer of one does
        if (c.chans > 1)
            e.fold = channelMatrix(c.chans, 1, true);
        else
            e.fold.clear();
    } else {
        e.nslots = std::min(std::max(c.chans, 2), 8 - base);
        for (int k = 0; k < e.nslots; ++k) e.slots[k] = base + k;
        e.fold.clear();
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
    wakeDevices();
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

long firstSoundQueued(DWORD device) {
    auto dev = openDevice(device);
    return dev ? dev->probeQueued : 0;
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
    return dev ? double(dev->pcm.ahead) / dev->pcm.rate : 0.0;
}

uint64_t deviceXruns(DWORD device) {
    auto dev = openDevice(device);
    return dev ? dev->health->xruns.load() : 0;
}

uint64_t deviceWakeups(DWORD device) {
    auto dev = openDevice(device);
    return dev ? dev->wakeups.load() : 0;
}

long deviceAheadFrames(DWORD device) {
    auto dev = openDevice(device);
    return dev ? dev->aheadFrames.load() : 0;
}

long deviceQueuedFrames(DWORD device) {
    auto dev = openDevice(device);
    return dev ? dev->queuedFrames.load() : 0;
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
    info->latency = DWORD(std::lround(1000.0 * dev->pcm.ahead / dev->pcm.rate));
    info->minbuf = DWORD(std::lround(1000.0 * dev->pcm.period / dev->pcm.rate));
    return ok();
}

}  // extern "C"
