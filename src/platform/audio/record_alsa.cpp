// Recording on ALSA: one capture PCM per open recording device, read by its
// own thread and fanned out to every recording started on it, each with its
// own rate, channel count and sample format. A recording's callback runs on
// the recording's own thread, fed through a bounded queue: a slow callback
// loses data instead of stalling the capture or other recordings.
#include "callback_rules.h"
#include "device.h"
#include "rtsched.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

namespace vlt {
namespace {

class InDevice;

class Recording : public Channel {
public:
    RECORDPROC *proc = nullptr;
    void *user = nullptr;
    std::weak_ptr<InDevice> dev;

    // conversion, used by the capture thread only
    int devChans = 2;
    soxr_t rs = nullptr;
    long skip = 0;  // outputs of the zeros the resampler was run in on
    std::vector<float> mapped, resampled;
    std::vector<char> bytes;

    // delivery queue
    std::mutex qm;
    std::condition_variable qcv;
    std::vector<char> ring;
    size_t head = 0, count = 0;
    bool quitting = false;
    std::thread cb;

    ~Recording() override {
        joinOutsideLocks(std::move(cb));  // ended by release() in every normal path
        if (rs) soxr_delete(rs);
    }
    long produce(float *, long) override { return 0; }
    bool seekLocked(int64_t) override { return false; }
    DWORD activeState() override {
        if (stopped.load() || freed.load()) return BASS_ACTIVE_STOPPED;
        return paused.load() ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
    }

    void prepare(int devRate, int dChans, long period) {
        devChans = dChans;
        mapped.assign(size_t(period) * chans, 0.0f);
        long outMax = long(std::ceil(double(period) * rate / devRate)) + 64;
        if (rate != devRate) {
            rs = makeLowDelayResampler(devRate, rate, unsigned(chans));
            resampled.assign(size_t(outMax) * chans, 0.0f);
            if (rs) skip = primeResampler(rs, devRate, rate, unsigned(chans), period);
        }
        bytes.assign(size_t(outMax) * chans * 4, 0);
        // a second of audio: the bound on what a slow callback can fall behind
        ring.assign(size_t(rate) * chans * (isFloat ? 4 : 2), 0);
    }

    // Capture thread: one block of the device's frames.
    void feed(const float *in, long frames) {
        if (paused.load() || stopped.load() || freed.load()) return;
        float *m = mapped.data();
        const int C = chans, D = devChans;
        for (long i = 0; i < frames; ++i) {
            const float *f = in + size_t(i) * D;
            float *o = m + size_t(i) * C;
            if (C == 1 && D > 1) {
                o[0] = 0.5f * (f[0] + f[1]);  // mono takes the first pair
            } else {
                for (int k = 0; k < C; ++k) o[k] = f[k < D ? k : D - 1];
            }
        }
        const float *data = m;
        long n = frames;
        if (rs) {
            size_t idone = 0, odone = 0;
            soxr_process(rs, m, size_t(frames), &idone, resampled.data(), resampled.size() / size_t(C), &odone);
            data = resampled.data();
            n = dropPrimed(resampled.data(), long(odone), unsigned(C), skip);
        }
        if (n <= 0) return;
        size_t len;
        if (isFloat) {
            len = size_t(n) * C * 4;
            std::memcpy(bytes.data(), data, len);
        } else {
            len = size_t(n) * C * 2;
            floatTo16(data, reinterpret_cast<int16_t *>(bytes.data()), size_t(n) * C);
        }
        {
            std::lock_guard<std::mutex> g(qm);
            if (count + len > ring.size()) return;  // the callback is behind: drop this block
            for (size_t i = 0; i < len; ++i) ring[(head + count + i) % ring.size()] = bytes[i];
            count += len;
        }
        qcv.notify_one();
    }

    // The thread holds the recording: a callback that stops or frees its
    // own recording returns into a live object, and its thread may end after
    // every other reference is gone.
    void startCallbackThread() {
        auto self = std::static_pointer_cast<Recording>(shared_from_this());
        cb = std::thread([self] { self->deliver(); });
    }

    void deliver() {
        std::vector<char> chunk(ring.size());
        std::unique_lock<std::mutex> lk(qm);
        for (;;) {
            qcv.wait(lk, [this] { return quitting || count > 0; });
            if (quitting) return;
            size_t len = count;
            for (size_t i = 0; i < len; ++i) chunk[i] = ring[(head + i) % ring.size()];
            head = (head + len) % ring.size();
            count = 0;
            lk.unlock();
            bool more = true;
            if (proc) {
                InCallback in(CallbackKind::Record);
                more = proc(handle, chunk.data(), DWORD(len), user) != 0;
            }
            lk.lock();
            if (!more) {
                stopped.store(true);
                return;
            }
        }
    }

    void release() override;
};

class InDevice : public PcmDevice<Recording> {
public:
    void start() {
        live_.reserve(64);
        raw_.assign(size_t(pcm.period) * pcm.chans * formatBytes(pcm.format), 0);
        buf_.assign(size_t(pcm.period) * pcm.chans, 0.0f);
        th_ = std::thread([this] { run(); });
    }
    void publishAdd(const std::shared_ptr<Recording> &r) {
        std::lock_guard<std::mutex> g(listMtx);
        list.push_back(r);
        listVersion.fetch_add(1, std::memory_order_release);
    }
    void publishRemove(const Recording *r) {
        std::lock_guard<std::mutex> g(listMtx);
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const std::shared_ptr<Recording> &x) { return x.get() == r; }),
                   list.end());
        listVersion.fetch_add(1, std::memory_order_release);
    }
    // Waits until the capture thread no longer uses the recording.
    void quiesce() {
        std::lock_guard<std::mutex> g(feedMtx_);
    }

private:
    std::vector<char> raw_;
    std::vector<float> buf_;
    std::mutex feedMtx_;  // held by the capture thread while it feeds recordings

    void run() {
        health->realtime.store(requestRealtimeScheduling());
        markRealtimeThread();
        snd_pcm_start(pcm.pcm);
        BlockPacer pacer;
        pacer.start(pcm.rate, pcm.buffer);
        int checks = 0;
        bool nonPacing = false;
        while (!quit.load()) {
            if (lost.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            snd_pcm_sframes_t r = snd_pcm_readi(pcm.pcm, raw_.data(), snd_pcm_uframes_t(pcm.period));
            if (r == -EAGAIN) continue;
            if (r < 0) {
                // overrun, or the system suspended
                if (r == -EPIPE || r == -ESTRPIPE) health->xruns.fetch_add(1, std::memory_order_relaxed);
                if (snd_pcm_recover(pcm.pcm, int(r), 1) < 0) {
                    lost.store(true);
                    continue;
                }
                snd_pcm_start(pcm.pcm);
                continue;
            }
            // ALSA's null capture (and file PCMs over it) deliver at once
            if (checks < 2) {
                nonPacing = snd_pcm_avail(pcm.pcm) >= pcm.buffer;
                ++checks;
            }
            fromDeviceFormat(raw_.data(), buf_.data(), long(r) * pcm.chans, pcm.format);
            {
                std::lock_guard<std::mutex> g(feedMtx_);
                refreshLive();
                for (auto &rec : live_) rec->feed(buf_.data(), long(r));
            }
            if (nonPacing && !pacer.advance(long(r))) health->xruns.fetch_add(1, std::memory_order_relaxed);
        }
    }
};

void Recording::release() {
    auto d = dev.lock();
    if (d) {
        d->publishRemove(this);
        // a block being fed when the list changed still reaches it; wait for it
        d->quiesce();
    }
    {
        std::lock_guard<std::mutex> g(qm);
        quitting = true;
    }
    qcv.notify_all();
    stopped.store(true);
    // Waits for a callback in progress, but not under the graph lock the
    // callback may be waiting for; stopped from its own callback, the thread
    // returns and ends by itself.
    joinOutsideLocks(std::move(cb));
}

using RecDevices = OpenDevices<InDevice>;
RecDevices &recDevices() {
    static RecDevices *d = new RecDevices;
    return *d;
}
thread_local long tlsRecSelected = -1;

long recSelected() { return tlsRecSelected >= 0 ? tlsRecSelected : recDevices().lastInit.load(); }

std::shared_ptr<InDevice> openRecDevice(DWORD n) { return recDevices().find(n); }

bool recDeviceExists(DWORD n) { return n == 0 || findDevice(true, n - 1, nullptr) != nullptr; }

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

BOOL BASS_RecordInit(int device) {
    VLT_NOT_ON_REALTIME_THREAD();
    if (device == -1) device = 0;
    if (device < 0) return fail(BASS_ERROR_DEVICE, FALSE);
    const DWORD n = DWORD(device);
    auto dev = std::make_shared<InDevice>();
    dev->number = n;
    if (n == 0) {
        dev->entry = defaultDeviceEntry();
    } else if (int err = entryToOpen(true, n - 1, bool(openRecDevice(n)), dev->entry)) {
        return fail(err, FALSE);
    }
    if (int err = recDevices().add(n, dev, SND_PCM_STREAM_CAPTURE, 48000, 32, 2)) return fail(err, FALSE);
    tlsRecSelected = long(n);
    return ok();
}

// Closes the calling thread's recording device and ends its recordings.
BOOL BASS_RecordFree(void) {
    VLT_NOT_ON_REALTIME_THREAD();
    RecDevices &d = recDevices();
    long sel = recSelected();
    std::shared_ptr<InDevice> dev;
    {
        std::lock_guard<std::mutex> g(d.m);
        dev = d.takeLocked(sel, -1);
        if (!dev) return fail(BASS_ERROR_INIT, FALSE);
    }
    std::vector<std::shared_ptr<Recording>> recs;
    {
        std::lock_guard<std::mutex> g(dev->listMtx);
        recs = dev->list;
    }
    {
        GraphLock gl;
        for (auto &r : recs)
            if (gl.locked()) destroyChannel(r);
    }
    dev->stop();
    recs.clear();
    drainRetired();  // what the capture thread retired
    return ok();
}

BOOL BASS_RecordSetDevice(DWORD device) {
    if (openRecDevice(device)) {
        tlsRecSelected = long(device);
        return ok();
    }
    return fail(recDeviceExists(device) ? BASS_ERROR_INIT : BASS_ERROR_DEVICE, FALSE);
}

DWORD BASS_RecordGetDevice(void) {
    long sel = recSelected();
    if (sel < 0 || !openRecDevice(DWORD(sel))) return fail(BASS_ERROR_INIT, DWORD(-1));
    setError(BASS_OK);
    return DWORD(sel);
}

BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO *info) {
    VLT_NOT_ON_REALTIME_THREAD();
    if (!info) return fail(BASS_ERROR_ILLPARAM, FALSE);
    auto dev = openRecDevice(device);
    const bool lost = dev && dev->lost.load();
    if (device == 0) {
        defaultDeviceInfo(true, true, bool(dev), lost, info);
        return ok();
    }
    return listedDeviceInfo(true, device - 1, bool(dev), lost, info);
}

BOOL BASS_RecordGetInfo(BASS_RECORDINFO *info) {
    if (!info) return fail(BASS_ERROR_ILLPARAM, FALSE);
    long sel = recSelected();
    auto dev = sel >= 0 ? openRecDevice(DWORD(sel)) : nullptr;
    if (!dev) return fail(BASS_ERROR_INIT, FALSE);
    info->flags = 0;
    info->formats = DWORD(std::min(dev->pcm.chans, 255)) << 24;
    info->inputs = 1;  // ALSA offers no input selector here
    info->singlein = FALSE;
    info->freq = DWORD(dev->pcm.rate);
    return ok();
}

// One logical input per device, named after the device.
const char *BASS_RecordGetInputName(int input) {
    long sel = recSelected();
    auto dev = sel >= 0 ? openRecDevice(DWORD(sel)) : nullptr;
    if (!dev) return fail(BASS_ERROR_INIT, static_cast<const char *>(nullptr));
    if (input != 0) return fail(BASS_ERROR_ILLPARAM, static_cast<const char *>(nullptr));
    setError(BASS_OK);
    return dev->entry.name.c_str();
}

HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user) {
    VLT_NOT_ON_REALTIME_THREAD();
    long sel = recSelected();
    auto dev = sel >= 0 ? openRecDevice(DWORD(sel)) : nullptr;
    if (!dev) return fail(BASS_ERROR_INIT, HRECORD(0));
    if (freq == 0) freq = DWORD(dev->pcm.rate);
    if (chans == 0) chans = DWORD(dev->pcm.chans);
    if (!formatSupported(freq, chans)) return fail(BASS_ERROR_FORMAT, HRECORD(0));
    auto r = std::make_shared<Recording>();
    r->rate = int(freq);
    r->chans = int(chans);
    r->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    r->flags = flags;
    r->ctype = BASS_CTYPE_RECORD;
    r->device.store(DWORD(sel));
    r->proc = proc;
    r->user = user;
    r->dev = dev;
    r->paused.store((flags & BASS_RECORD_PAUSE) != 0);
    initChannelAttrs(*r);
    r->prepare(dev->pcm.rate, dev->pcm.chans, dev->pcm.period);
    if (!registerObject(r)) return fail(BASS_ERROR_MEM, HRECORD(0));
    r->startCallbackThread();
    dev->publishAdd(r);
    setError(BASS_OK);
    return r->handle;
}

}  // extern "C"
