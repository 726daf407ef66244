// Encoders: the queue tapped in the pull path, the encoder thread that
// encodes and feeds files, casts and the local server, and the public calls.
#include "encoder.h"

#include "callback_rules.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace vlt {

namespace {
// Queue length in seconds of the source's own rate; startEncoder turns it into frames, so 20 s of
// a 48000 Hz channel gives a queue of 960000 frames.
std::atomic<double> gQueueSeconds{20.0};
// Up to this long the encoder thread sleeps between looks at the queue; the
// pulling thread never wakes it (that could block), so this bounds the delay.
constexpr auto kPoll = std::chrono::milliseconds(10);
// Each pop takes at most this many frames, and the encoder thread's chunk buffer is sized by it.
constexpr long kChunkFrames = 4608;  // four MP3 frames
// a full queue is reported at most this often
constexpr auto kQueueFullEvery = std::chrono::seconds(1);
// Thread-local, so a returned c_str() stays valid until the same thread makes its next call that
// writes the same string.
thread_local std::string tlsStats;
thread_local std::string tlsCastError;
thread_local std::string tlsCastServerReply;
}  // namespace

void setEncoderQueueSeconds(double s) { gQueueSeconds.store(s); }
void setCastErrorText(const std::string &t) { tlsCastError = t; }
void setCastServerReply(const std::string &t) { tlsCastServerReply = t; }

// ---- queue ----------------------------------------------------------------------------
EncodeTap::EncodeTap(int c, size_t capFrames) : chans(c), cap(capFrames), buf(new float[capFrames * size_t(c)]) {}

// Single producer: wi and ri only grow, so wi - ri is the fill and never exceeds cap. Frames
// beyond the room are counted in dropped and discarded, not waited for. With cap 1000, wi 1800 and
// ri 1200: room 400, at 800, so 200 frames go to the end and 200 wrap to the start.
void EncodeTap::push(const float *data, long frames) {
    if (closed.load(std::memory_order_relaxed) || frames <= 0) return;
    const uint64_t wi = w.load(std::memory_order_relaxed);
    const uint64_t ri = r.load(std::memory_order_acquire);
    const size_t room = cap - size_t(wi - ri);
    size_t n = size_t(frames);
    if (n > room) {
        dropped.fetch_add(n - room, std::memory_order_relaxed);
        n = room;
    }
    size_t at = size_t(wi % cap);
    size_t first = std::min(n, cap - at);
    std::memcpy(buf.get() + at * size_t(chans), data, first * size_t(chans) * sizeof(float));
    if (n > first) std::memcpy(buf.get(), data + first * size_t(chans), (n - first) * size_t(chans) * sizeof(float));
    // The release store publishes the copied samples before pop's acquire load can see the new
    // write index.
    w.store(wi + n, std::memory_order_release);
}

// Single consumer, the mirror of push: it returns up to maxFrames, or 0 when empty. The release
// store of r lets push reuse the space only after the copy-out is done.
long EncodeTap::pop(float *out, long maxFrames) {
    const uint64_t ri = r.load(std::memory_order_relaxed);
    const uint64_t wi = w.load(std::memory_order_acquire);
    size_t n = std::min(size_t(wi - ri), size_t(maxFrames));
    size_t at = size_t(ri % cap);
    size_t first = std::min(n, cap - at);
    std::memcpy(out, buf.get() + at * size_t(chans), first * size_t(chans) * sizeof(float));
    if (n > first) std::memcpy(out + first * size_t(chans), buf.get(), (n - first) * size_t(chans) * sizeof(float));
    r.store(ri + n, std::memory_order_release);
    return long(n);
}

// Every tap gets the same data; each drops on its own when its queue is full.
void feedTaps(Channel &ch, const float *data, long frames) {
    for (auto &t : ch.taps) t->push(data, frames);
}

// ---- encoder thread --------------------------------------------------------------------
Encoder::~Encoder() {
    // the thread holds the encoder, so it has ended or been detached by now
    if (thr.joinable()) thr.detach();
}

// The callback is copied under notifyMtx and called without it, so a notify callback may call
// BASS_Encode_SetNotify, which takes that mutex, without deadlocking.
void Encoder::sendNotify(DWORD status) {
    ENCODENOTIFYPROC *p;
    void *u;
    {
        std::lock_guard<std::mutex> g(notifyMtx);
        p = notify;
        u = notifyUser;
    }
    if (!p) return;
    InCallback in(CallbackKind::EncoderNotify);
    p(handle, status, u);
}

// self is unused, but holding it keeps the encoder alive for as long as its thread runs.
void Encoder::run(std::shared_ptr<Encoder> self) {
    std::vector<float> chunk(size_t(kChunkFrames) * size_t(tap->chans));
    std::vector<unsigned char> bytes;
    bytes.reserve(64 * 1024);
    // Starts one interval in the past, so the first full queue is reported at once.
    auto lastFull = Clock::now() - kQueueFullEvery;
    bool sourceGone = false;
    bool lagging = false;

    // hands encoded bytes to the outputs; an output that fails kills the encoder
    auto deliver = [&]() {
        if (bytes.empty()) return;
        // The user callback sees each block before any output does, and whether or not an output
        // then fails.
        if (proc) {
            InCallback in(CallbackKind::EncoderNotify);
            proc(handle, channel, bytes.data(), DWORD(bytes.size()), procUser);
        }
        // Outputs are copied under outMtx and sent without it, so CastInit or ServerInit never
        // waits behind a slow send.
        std::shared_ptr<Output> outs[3];
        {
            std::lock_guard<std::mutex> g(outMtx);
            outs[0] = file;
            outs[1] = cast;
            outs[2] = server;
        }
        for (auto &o : outs) {
            if (!o || dead.load()) continue;
            if (!o->send(bytes.data(), bytes.size())) {
                // dead skips the other outputs, and closing the tap makes push return early, so
                // the channel stops filling a queue nobody drains.
                dead.store(true);
                tap->closed.store(true);
                o->close();
                sendNotify(o->deathStatus());
            } else if (o->lagging() != lagging) {
                // One flag shared by all outputs; the notify goes out only when it turns on.
                lagging = !lagging;  // reported once each time it starts
                if (lagging) sendNotify(BASS_ENCODE_NOTIFY_CAST_TIMEOUT);
            }
        }
        bytes.clear();
    };

    for (;;) {
        {
            std::unique_lock<std::mutex> lk(m);
            // Returns early only on a stop request; otherwise this is the poll interval.
            cv.wait_for(lk, kPoll, [&] { return stopReq.load(); });
        }
        // The channel is locked only long enough to check it and then released, so the encoder
        // never keeps a freed channel alive.
        auto src = source.lock();
        sourceGone = !src || src->freed.load();
        src.reset();
        // Decided before draining, so the frames already queued are still encoded once more before
        // the loop ends.
        const bool stopping = stopReq.load() || sourceGone;
        long n;
        while (!dead.load() && (n = tap->pop(chunk.data(), kChunkFrames)) > 0) {
            if (!codec->encode(chunk.data(), n, bytes)) {
                dead.store(true);
                tap->closed.store(true);
                sendNotify(BASS_ENCODE_NOTIFY_ENCODER);
                break;
            }
            deliver();
        }
        // exchange clears the count on every pass, so drops within a second of the last report are
        // forgotten without a notify.
        if (tap->dropped.exchange(0) > 0 && !dead.load() && Clock::now() - lastFull >= kQueueFullEvery) {
            lastFull = Clock::now();
            sendNotify(BASS_ENCODE_NOTIFY_QUEUE_FULL);
        }
        if (stopping) break;
    }
    // Closed before finishing, so nothing is pushed while the codec flushes.
    tap->closed.store(true);
    if (!dead.load()) {
        // For MP3 this appends the held partial frame and the flush; a failed finish delivers
        // nothing.
        if (codec->finish(bytes))
            deliver();
        else
            sendNotify(BASS_ENCODE_NOTIFY_ENCODER);
    }
    {
        std::shared_ptr<Output> outs[3];
        {
            std::lock_guard<std::mutex> g(outMtx);
            // Moved out under the lock, so cast and server read null afterwards and a late
            // CastInit or ServerInit cannot find the old outputs.
            outs[0] = std::move(file);
            outs[1] = std::move(cast);
            outs[2] = std::move(server);
        }
        for (auto &o : outs)
            if (o) o->close();
    }
    // Finishing already ran, so the codec's destructor finds nothing left to close.
    codec.reset();
    finished.store(true);
    // No stop() will come to join this thread, so the encoder unregisters itself and detaches its
    // own thread; thrMtx guards against a concurrent stop() moving thr.
    if (sourceGone && !stopReq.load()) {
        // the channel was freed: the encoder goes with it
        unregisterObject(handle);
        sendNotify(BASS_ENCODE_NOTIFY_FREE);
        std::lock_guard<std::mutex> g(thrMtx);
        if (thr.joinable()) thr.detach();
        return;
    }
    // On a requested stop, stop() joins this thread after it returns.
    sendNotify(BASS_ENCODE_NOTIFY_FREE);
    (void)self;
}

// The tap is detached under the channel lock first, so no new data arrives. stopReq is set under m
// so the wait cannot miss it. The thread is taken under thrMtx and joined outside every lock.
void Encoder::stop() {
    if (auto ch = source.lock()) {
        ChannelLock lk(ch.get());
        auto &v = ch->taps;
        v.erase(std::remove(v.begin(), v.end(), tap), v.end());
    }
    {
        std::lock_guard<std::mutex> g(m);
        stopReq.store(true);
    }
    cv.notify_all();
    std::thread t;
    {
        std::lock_guard<std::mutex> g(thrMtx);
        t = std::move(thr);
    }
    joinOutsideLocks(std::move(t));
}

std::shared_ptr<Encoder> lookupEncoder(DWORD handle) {
    return std::static_pointer_cast<Encoder>(lookupObject(handle, Kind::Encoder));
}

namespace {

// Order matters: codec, queue, handle, then thread, and only last the tap on the channel, so the
// channel never feeds a queue that has no thread draining it. A thread that fails to start undoes
// the registration.
HENCODE startEncoder(DWORD handle, std::unique_ptr<Codec> (*make)(const std::shared_ptr<Channel> &, void *), void *arg,
                     ENCODEPROC *proc, void *user, std::shared_ptr<Output> file) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, HENCODE(0));
    auto codec = make(ch, arg);
    if (!codec) return 0;  // error set by the maker
    auto enc = std::make_shared<Encoder>();
    enc->channel = handle;
    enc->source = ch;
    // Zero or negative queue seconds still give a one-frame queue.
    size_t cap = size_t(std::max(1.0, gQueueSeconds.load() * ch->rate));
    try {
        enc->tap = std::make_shared<EncodeTap>(ch->chans, cap);
    } catch (const std::bad_alloc &) {
        return fail(BASS_ERROR_MEM, HENCODE(0));
    }
    enc->codec = std::move(codec);
    enc->proc = proc;
    enc->procUser = user;
    enc->file = std::move(file);
    DWORD h = registerObject(enc);
    if (!h) return fail(BASS_ERROR_MEM, HENCODE(0));
    try {
        // The lambda owns a reference, so the encoder outlives its handle while the thread runs.
        enc->thr = std::thread([enc] { enc->run(enc); });
    } catch (const std::system_error &) {
        unregisterObject(h);
        return fail(BASS_ERROR_MEM, HENCODE(0));
    }
    {
        ChannelLock lk(ch.get());
        ch->taps.push_back(enc->tap);
    }
    setError(BASS_OK);
    return h;
}

struct WavArgs {
    const char *path;
};
std::unique_ptr<Codec> makeWav(const std::shared_ptr<Channel> &ch, void *a) {
    return makeWavCodec(static_cast<WavArgs *>(a)->path, ch->rate, ch->chans, ch->isFloat);
}
struct Mp3Args {
    const char *options;
    bool to16;
};
std::unique_ptr<Codec> makeMp3(const std::shared_ptr<Channel> &ch, void *a) {
    auto *m = static_cast<Mp3Args *>(a);
    return makeMp3Codec(m->options, ch->rate, ch->chans, m->to16);
}

// Null C strings become empty strings.
std::string text(const char *s) { return s ? std::string(s) : std::string(); }

}  // namespace
}  // namespace vlt

using namespace vlt;

// cmdline is used as the output path of the WAV file.
HENCODE BASS_Encode_Start(DWORD handle, const char *cmdline, DWORD flags, ENCODEPROC *proc, void *user) {
    VLT_NOT_ON_REALTIME_THREAD();
    // only plain sample data to a WAV file: there are no outside encoders
    if (!(flags & BASS_ENCODE_PCM)) return fail(BASS_ERROR_NOTAVAIL, HENCODE(0));
    if (!cmdline || !*cmdline) return fail(BASS_ERROR_FILEOPEN, HENCODE(0));
    if (!lookupChannel(handle)) return fail(BASS_ERROR_HANDLE, HENCODE(0));
    WavArgs a{cmdline};
    return startEncoder(handle, makeWav, &a, proc, user, nullptr);
}

HENCODE BASS_Encode_MP3_Start(DWORD handle, const char *options, DWORD flags, ENCODEPROC *proc, void *user) {
    VLT_NOT_ON_REALTIME_THREAD();
    // options defaults to an empty string, which leaves 128 kbit/s at the source's rate.
    Mp3Args a{options ? options : "", (flags & BASS_ENCODE_FP_16BIT) != 0};
    return startEncoder(handle, makeMp3, &a, proc, user, nullptr);
}

HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const char *options, DWORD flags, const char *filename) {
    VLT_NOT_ON_REALTIME_THREAD();
    if (!lookupChannel(handle)) return fail(BASS_ERROR_HANDLE, HENCODE(0));
    if (!filename || !*filename) return fail(BASS_ERROR_FILEOPEN, HENCODE(0));
    // options first, so bad options leave no empty file behind
    Mp3Args a{options ? options : "", (flags & BASS_ENCODE_FP_16BIT) != 0};
    // A stereo 44100 Hz codec checks the options and is dropped at once; the real codec is built
    // later at the channel's own rate and channel count.
    if (!makeMp3Codec(a.options, 44100, 2, false)) return 0;
    std::shared_ptr<Output> out = makeFileOutput(filename);
    if (!out) return 0;
    HENCODE h = startEncoder(handle, makeMp3, &a, nullptr, nullptr, out);
    // A failed start would otherwise leave an empty file behind.
    if (!h) std::remove(filename);
    return h;
}

BOOL BASS_Encode_SetNotify(HENCODE handle, ENCODENOTIFYPROC *proc, void *user) {
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard<std::mutex> g(enc->notifyMtx);
    enc->notify = proc;
    enc->notifyUser = user;
    return ok();
}

BOOL BASS_Encode_Stop(DWORD handle) {
    VLT_NOT_ON_REALTIME_THREAD();
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, FALSE);
    // Unregistering first means another call cannot find the handle while stop() joins the thread.
    unregisterObject(handle);  // later calls on it fail at once
    enc->stop();
    return ok();
}

DWORD BASS_Encode_IsActive(DWORD handle) {
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, DWORD(BASS_ACTIVE_STOPPED));
    setError(BASS_OK);
    // Stopped covers both a failed output or codec and a thread that has finished.
    if (enc->dead.load() || enc->finished.load()) return BASS_ACTIVE_STOPPED;
    return BASS_ACTIVE_PLAYING;
}

BOOL BASS_Encode_CastInit(HENCODE handle, const char *server, const char *pass, const char *content, const char *name,
                          const char *url, const char *genre, const char *desc, const char *headers, DWORD bitrate,
                          DWORD flags) {
    VLT_NOT_ON_REALTIME_THREAD();
    // Cleared first, so the thread-local texts only ever describe this call.
    setCastErrorText("");
    setCastServerReply("");
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, FALSE);
    {
        std::lock_guard<std::mutex> g(enc->outMtx);
        // Checked once cheaply before connecting and again after, because another call may attach
        // an output or the encoder may finish while openCast runs.
        if (enc->cast || enc->server) return fail(BASS_ERROR_ALREADY, FALSE);
    }
    CastParams p;
    p.server = text(server);
    p.pass = text(pass);
    p.content = text(content);
    p.name = text(name);
    p.url = text(url);
    p.genre = text(genre);
    p.desc = text(desc);
    p.headers = text(headers);
    p.bitrate = bitrate;
    p.isPublic = (flags & BASS_ENCODE_CAST_PUBLIC) != 0;
    auto c = openCast(p);
    if (!c) return FALSE;
    {
        std::lock_guard<std::mutex> g(enc->outMtx);
        if (enc->cast || enc->server || enc->finished.load()) {
            // The new connection is closed when it lost the race; a finished encoder reports a bad
            // handle instead.
            c->close();
            return fail(enc->finished.load() ? BASS_ERROR_HANDLE : BASS_ERROR_ALREADY, FALSE);
        }
        enc->cast = c;
    }
    return ok();
}

BOOL BASS_Encode_CastSetTitle(HENCODE handle, const char *title, const char *url) {
    VLT_NOT_ON_REALTIME_THREAD();
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, FALSE);
    std::shared_ptr<Cast> c;
    std::shared_ptr<ServerOutput> s;
    {
        std::lock_guard<std::mutex> g(enc->outMtx);
        c = enc->cast;
        s = enc->server;
    }
    // A local server takes precedence over a cast for titles; it has no URL.
    if (s) {
        s->setTitle(text(title));
        return ok();
    }
    if (!c) return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (!c->setTitle(title ? title : "", url)) return FALSE;
    return ok();
}

BOOL BASS_Encode_CastSendMeta(HENCODE handle, DWORD type, const void *data, DWORD length) {
    VLT_NOT_ON_REALTIME_THREAD();
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, FALSE);
    // A null pointer is accepted only with length 0.
    if (!data && length) return fail(BASS_ERROR_ILLPARAM, FALSE);
    std::shared_ptr<Cast> c;
    {
        std::lock_guard<std::mutex> g(enc->outMtx);
        c = enc->cast;
    }
    if (!c) return fail(BASS_ERROR_NOTAVAIL, FALSE);
    if (!c->sendMeta(type, data, length)) return FALSE;
    return ok();
}

const char *BASS_Encode_CastGetStats(HENCODE handle, DWORD type, const char *pass) {
    VLT_NOT_ON_REALTIME_THREAD();
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, static_cast<const char *>(nullptr));
    std::shared_ptr<Cast> c;
    {
        std::lock_guard<std::mutex> g(enc->outMtx);
        c = enc->cast;
    }
    if (!c) return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr));
    std::string xml;
    if (!c->stats(type, pass, xml)) return nullptr;
    // The pointer stays valid until this thread's next stats call.
    tlsStats = std::move(xml);
    setError(BASS_OK);
    return tlsStats.c_str();
}

DWORD BASS_Encode_ServerInit(HENCODE handle, const char *port, DWORD buffer, DWORD burst, DWORD flags,
                             ENCODECLIENTPROC *proc, void *user) {
    VLT_NOT_ON_REALTIME_THREAD();
    auto enc = lookupEncoder(handle);
    if (!enc) return fail(BASS_ERROR_HANDLE, DWORD(0));
    {
        std::lock_guard<std::mutex> g(enc->outMtx);
        if (enc->cast || enc->server) return fail(BASS_ERROR_ALREADY, DWORD(0));
    }
    auto s = openLocalServer(handle, text(port), buffer, burst, flags, proc, user);
    if (!s) return 0;
    std::lock_guard<std::mutex> g(enc->outMtx);
    // The same double check as CastInit; the freshly opened server is closed when it lost the
    // race.
    if (enc->cast || enc->server || enc->finished.load()) {
        s->close();
        return fail(BASS_ERROR_ALREADY, DWORD(0));
    }
    enc->server = s;
    setError(BASS_OK);
    // The port actually bound is returned, which is what a caller needs when it gave none.
    return DWORD(s->port);
}

// Both return this thread's text from its last CastInit; the text is empty when nothing was set.
const char *VLT_Encode_CastErrorText(void) { return vlt::tlsCastError.c_str(); }
const char *VLT_Encode_CastServerReply(void) { return vlt::tlsCastServerReply.c_str(); }
