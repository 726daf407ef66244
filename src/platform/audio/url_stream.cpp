// Streams from http and https addresses: the opening (redirects, playlists,
// the first audio) on the caller's thread within 5 seconds, then a network
// thread that reads, removes the ICY metadata, decodes MP3 (mpg123 feed
// mode) or Ogg Vorbis (vorbisfile callbacks) and fills a bounded ring. The
// puller takes what is there and never waits for the network.
#include "channel_layout.h"
#include "device.h"
#include "format_converter.h"
#include "frame_ring.h"
#include "internal.h"
#include "url_http.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <thread>

namespace vlt {
namespace {

// an opening's time, and how long a stream waits for more before it ends
// (tests set other times)
std::atomic<int64_t> openTimeMs{5000}, stallTimeMs{10000};
constexpr size_t kMaxPlaylist = 64 * 1024;
constexpr size_t kMaxSniff = 256 * 1024;  // bytes read for the first audio before giving up
// Gaps in an Ogg stream's page sequence in a row, with no sound between,
// before the stream counts as broken: a lost page or two is a bad network.
constexpr int kMaxHolesInARow = 1000;

// The audio bytes of a reply: the ICY metadata taken out, a Content-Length
// respected. Reads block until a deadline; the network thread's deadlines
// are the stall time from the start of each wait, and a stop request.
class Body {
public:
    explicit Body(HttpReply &&r) : reply_(std::move(r)), demux_(reply_.head.metaint) {
        left_ = reply_.head.contentLength;
        take(reply_.body.data(), reply_.body.size());
        reply_.body.clear();
    }
    const HttpHead &head() const { return reply_.head; }
    const Url &url() const { return reply_.url; }
    std::atomic<bool> *stop = nullptr;
    Clock::time_point openDeadline{};  // while opening; afterwards the stall time
    bool opening = true;
    size_t total = 0;  // audio bytes so far

    // Up to n audio bytes; 0 at the end of the body, -1 on an error or timeout.
    long read(char *out, size_t n) {
        while (pending_.size() - at_ == 0) {
            if (ended_) return 0;
            if (!fill()) return ended_ ? 0 : -1;
        }
        const size_t k = std::min(n, pending_.size() - at_);
        std::memcpy(out, pending_.data() + at_, k);
        at_ += k;
        handedOut_ += k;
        if (at_ == pending_.size()) {
            pending_.clear();
            at_ = 0;
        }
        return long(k);
    }
    // The first bytes, without consuming them.
    std::string peek(size_t n) {
        while (pending_.size() - at_ < n && !ended_ && fill()) {
        }
        return pending_.substr(at_, n);
    }
    // the next metadata change among the bytes handed out so far
    bool takeMeta(std::string &text) { return demux_.takeChange(text, handedOut_); }
    bool timedOut() const { return timedOut_; }

private:
    // Returns the number of audio bytes that came with n raw bytes.
    size_t take(const char *p, size_t n) {
        if (left_ >= 0) {
            n = size_t(std::min<int64_t>(int64_t(n), left_));
            left_ -= int64_t(n);
            if (left_ == 0) ended_ = true;  // a server that sends more is not believed either
        }
        const size_t before = pending_.size();
        demux_.feed(p, n, pending_);
        total += pending_.size() - before;
        return pending_.size() - before;
    }
    // Reads more. A server that keeps sending without audio (metadata alone,
    // or bytes a Content-Length cuts off) meets the same limits as a silent one.
    bool fill() {
        char buf[8192];
        for (;;) {
            const Clock::time_point limit =
                opening ? openDeadline : stallFrom_ + std::chrono::milliseconds(stallTimeMs.load(std::memory_order_relaxed));
            if (Clock::now() >= limit || (stop && stop->load())) {
                timedOut_ = true;
                return false;
            }
            // wait in short slices so a stop request is seen at once
            const auto deadline = std::min(Clock::now() + std::chrono::milliseconds(50), limit);
            const long r = reply_.conn->recv(buf, sizeof buf, deadline);
            if (r > 0) {
                if (take(buf, size_t(r)) > 0) stallFrom_ = Clock::now();
                return true;
            }
            if (r == Transport::TimedOut) continue;
            ended_ = true;  // closed or failed: what came is what there is
            return false;
        }
    }

public:
    void startStallClock() { stallFrom_ = Clock::now(); }

private:
    HttpReply reply_;
    IcyDemux demux_;
    int64_t left_ = -1;
    std::string pending_;
    size_t at_ = 0;
    uint64_t handedOut_ = 0;
    bool ended_ = false;
    bool timedOut_ = false;
    Clock::time_point stallFrom_ = Clock::now();
};

// A decoder fed from the body; decode() blocks on the body's reads.
struct NetDecoder {
    virtual ~NetDecoder() = default;
    // Frames decoded into out (interleaved float, room for frames of
    // VLTAUDIO_MAX_CHANS), 0 at the end, -1 on error. They come in the
    // format the station sends now: curRate, curChans.
    virtual long decode(float *out, long frames) = 0;
    int rate = 0, chans = 0;  // the format it opened with
    int curRate = 0, curChans = 0;
    float bitrate = 0;
    DWORD ctype = BASS_CTYPE_STREAM;
    // a new text for the stream's metadata from the decoder (Ogg comments)
    std::string meta;
    bool metaChanged = false;
};

struct Mpg123Setup {
    Mpg123Setup() { mpg123_init(); }
};

class Mp3Decoder : public NetDecoder {
public:
    explicit Mp3Decoder(Body &b) : body_(b) {}
    ~Mp3Decoder() override {
        if (mh_) mpg123_delete(mh_);
    }
    // Decodes up to the first audio.
    bool open() {
        static Mpg123Setup once;
        (void)once;
        int err = 0;
        mh_ = mpg123_new(nullptr, &err);
        if (!mh_) return false;
        mpg123_param(mh_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
        mpg123_format_none(mh_);
        for (long r : kMp3Rates) mpg123_format(mh_, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_open_feed(mh_) != MPG123_OK) return false;
        // the first audio frame must come within kMaxSniff bytes
        while (!rate) {
            const int r = mpg123_decode_frame(mh_, &num_, &frame_, &frameBytes_);
            if (r == MPG123_NEW_FORMAT) {
                long rt = 0;
                int ch = 0, enc = 0;
                mpg123_getformat(mh_, &rt, &ch, &enc);
                if (enc != MPG123_ENC_FLOAT_32 || ch < 1) return false;
                rate = curRate = int(rt);
                chans = curChans = ch;
                frameAt_ = 0;
                break;
            }
            if (r == MPG123_OK) continue;
            if (r != MPG123_NEED_MORE || body_.total > kMaxSniff || !feed()) return false;
        }
        ctype = BASS_CTYPE_STREAM_MP3;
        return true;
    }
    long decode(float *out, long frames) override {
        long done = 0;
        while (done < frames) {
            if (frame_ && frameAt_ < frameBytes_) {
                const size_t bytesPerFrame = sizeof(float) * size_t(curChans);
                const size_t k = std::min(size_t(frames - done) * bytesPerFrame, frameBytes_ - frameAt_);
                std::memcpy(out + size_t(done) * curChans, frame_ + frameAt_, k);
                frameAt_ += k;
                done += long(k / bytesPerFrame);
                continue;
            }
            if (done > 0) break;
            frame_ = nullptr;
            const int r = mpg123_decode_frame(mh_, &num_, &frame_, &frameBytes_);
            frameAt_ = 0;
            if (r == MPG123_OK) {
                mpg123_frameinfo fi{};
                if (mpg123_info(mh_, &fi) == MPG123_OK && fi.bitrate > 0) bitrate = float(fi.bitrate);
                continue;
            }
            if (r == MPG123_NEW_FORMAT) {
                long rt = 0;
                int ch = 0, enc = 0;
                // the station changed its format: what follows comes in it
                if (mpg123_getformat(mh_, &rt, &ch, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32 ||
                    !formatSupported(rt, ch))
                    return -1;
                curRate = int(rt);
                curChans = ch;
                continue;
            }
            if (r == MPG123_NEED_MORE) {
                if (!feed()) return body_.timedOut() ? -1 : 0;
                continue;
            }
            if (r == MPG123_DONE) return 0;
            return -1;
        }
        return done;
    }

private:
    bool feed() {
        char buf[8192];
        const long n = body_.read(buf, sizeof buf);
        if (n <= 0) return false;
        return mpg123_feed(mh_, reinterpret_cast<unsigned char *>(buf), size_t(n)) == MPG123_OK;
    }
    Body &body_;
    mpg123_handle *mh_ = nullptr;
    off_t num_ = 0;
    unsigned char *frame_ = nullptr;
    size_t frameBytes_ = 0, frameAt_ = 0;
};

class OggDecoder : public NetDecoder {
public:
    explicit OggDecoder(Body &b) : body_(b) {}
    ~OggDecoder() override {
        if (open_) ov_clear(&vf_);
    }
    bool open() {
        ov_callbacks cb{};
        cb.read_func = [](void *ptr, size_t size, size_t nmemb, void *src) -> size_t {
            const long n = static_cast<Body *>(src)->read(static_cast<char *>(ptr), size * nmemb);
            return n > 0 ? size_t(n) / (size ? size : 1) : 0;
        };
        if (ov_open_callbacks(&body_, &vf_, nullptr, 0, cb) != 0) return false;
        open_ = true;
        vorbis_info *vi = ov_info(&vf_, -1);
        if (!vi || vi->channels < 1 || vi->rate < 1) return false;
        rate = curRate = int(std::min<long>(vi->rate, INT_MAX));
        chans = curChans = vi->channels;
        order_ = vorbisChannelOrder(chans);
        bitrate = vi->bitrate_nominal > 0 ? float(vi->bitrate_nominal / 1000.0) : 0;
        ctype = BASS_CTYPE_STREAM_OGG;
        section_ = -1;
        return true;
    }
    long decode(float *out, long frames) override {
        float **pcm = nullptr;
        int section = 0;
        long n = OV_HOLE;
        // A gap in the data: go on with what follows. A station that sends
        // nothing but gaps is broken, and its stream ends here.
        for (int holes = 0; n == OV_HOLE; ++holes) {
            if (holes == kMaxHolesInARow) return -1;
            n = ov_read_float(&vf_, &pcm, int(std::min<long>(frames, 4096)), &section);
        }
        if (n < 0) return -1;
        if (n == 0) return body_.timedOut() ? -1 : 0;
        if (section != section_) {
            // a new link of a chained stream: an Ogg radio's title change,
            // maybe in another format
            section_ = section;
            vorbis_info *vi = ov_info(&vf_, -1);
            if (!vi || !formatSupported(vi->rate, vi->channels)) return -1;
            curRate = int(vi->rate);
            if (vi->channels != curChans) order_ = vorbisChannelOrder(vi->channels);
            curChans = vi->channels;
            takeComments();
        }
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < curChans; ++c) out[size_t(i) * curChans + c] = pcm[order_[size_t(c)]][i];
        return n;
    }

private:
    void takeComments() {
        vorbis_comment *vc = ov_comment(&vf_, -1);
        if (!vc) return;
        std::string artist, title;
        for (int i = 0; i < vc->comments; ++i) {
            const std::string e(vc->user_comments[i], size_t(vc->comment_lengths[i]));
            const size_t eq = e.find('=');
            std::string key = e.substr(0, eq);
            for (auto &ch : key) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (eq == std::string::npos) continue;
            if (key == "ARTIST" && artist.empty()) artist = e.substr(eq + 1);
            if (key == "TITLE" && title.empty()) title = e.substr(eq + 1);
        }
        if (title.empty()) return;
        const std::string t = artist.empty() ? title : artist + " - " + title;
        meta = "StreamTitle='" + t + "';";
        metaChanged = true;
    }
    Body &body_;
    OggVorbis_File vf_{};
    bool open_ = false;
    int section_ = -1;
    std::vector<int> order_;  // the Vorbis channel of each of the layer's
};

class UrlStream : public Channel {
public:
    std::unique_ptr<Body> body;
    std::unique_ptr<NetDecoder> dec;
    FrameRing ring;
    std::thread net;
    std::atomic<bool> stop{false};
    std::atomic<bool> eof{false};
    std::atomic<float> rateKbps{0};

    // Metadata changes, each with the ring position where it took effect:
    // written by the network thread, announced (META syncs) by the puller
    // when playback reaches that position. A few slots; when they are full
    // the newest pending change is replaced. The slot before the tail holds
    // the text announced last, the one BASS_ChannelGetTags gives.
    static constexpr unsigned kMetaSlots = 8;
    std::mutex metaMtx;  // the texts; never taken by the puller
    std::string metaTexts[kMetaSlots];
    std::atomic<int64_t> metaAt[kMetaSlots];
    std::atomic<unsigned> metaHead{0}, metaTail{0};

    ~UrlStream() override {
        stop.store(true);
        if (net.joinable()) net.join();
    }

    float bitrate() override { return rateKbps.load(); }
    void release() override { stop.store(true); }
    bool seekLocked(int64_t frame) override { return frame == pos.load(); }

    DWORD activeState() override {
        if (ended.load() || stopped.load()) return BASS_ACTIVE_STOPPED;
        if (paused.load()) return BASS_ACTIVE_PAUSED;
        return ring.available() == 0 && !eof.load() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    }

    void announceMeta() {
        unsigned t = metaTail.load(std::memory_order_relaxed);
        const unsigned h = metaHead.load(std::memory_order_acquire);
        const int64_t played = ring.readIndex();
        int changes = 0;
        while (t != h && played >= metaAt[t % kMetaSlots].load()) {
            ++t;
            ++changes;
        }
        if (!changes) return;
        metaTail.store(t, std::memory_order_release);
        for (; changes > 0; --changes)
            for (auto &s : syncs)
                if (s->type == BASS_SYNC_META && !s->removed.load()) {
                    postSync(s, 0);
                    if (s->onetime) s->removed.store(true);
                }
    }

    std::string announcedMeta() {
        std::lock_guard<std::mutex> g(metaMtx);
        const unsigned t = metaTail.load(std::memory_order_acquire);
        return t ? metaTexts[(t - 1) % kMetaSlots] : std::string();
    }

    long produce(float *out, long frames) override {
        // a direct read by a normal thread waits a little for the network; a
        // mixer never does
        const bool wait = !attached() && (flags & BASS_STREAM_DECODE);
        const auto deadline = Clock::now() + std::chrono::milliseconds(500);
        long got = ring.read(out, frames);
        while (got < frames && wait && !eof.load() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            got += ring.read(out + size_t(got) * chans, frames - got);
        }
        announceMeta();
        pos.store(pos.load() + got);
        if (eof.load() && ring.available() == 0) {
            announceMeta();
            ended.store(true);
        }
        return got;
    }

    void publishMeta(const std::string &text, int64_t at) {
        std::lock_guard<std::mutex> g(metaMtx);
        const unsigned h = metaHead.load(std::memory_order_relaxed), t = metaTail.load(std::memory_order_acquire);
        if (h - t >= kMetaSlots - 1) {
            metaTexts[(h - 1) % kMetaSlots] = text;
            metaAt[(h - 1) % kMetaSlots].store(at);
            return;
        }
        metaTexts[h % kMetaSlots] = text;
        metaAt[h % kMetaSlots].store(at);
        metaHead.store(h + 1, std::memory_order_release);
    }

    // Puts frames into the ring as it makes room; false when the stream is
    // freed meanwhile.
    bool put(const std::vector<float> &frames) {
        const long total = long(frames.size() / size_t(chans));
        for (long done = 0; done < total;) {
            if (stop.load()) return false;
            const long n = ring.write(frames.data() + size_t(done) * size_t(chans), total - done);
            done += n;
            if (done < total) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                body->startStallClock();  // a full ring is not a stalled server
            }
        }
        return true;
    }

    // Network thread: reads, decodes and fills the ring until the body ends,
    // stalls for the stall time, or the stream is freed. What the station
    // sends in another format than the stream opened with is turned into it.
    void run() {
        constexpr long kBlock = 2048;
        body->opening = false;
        body->startStallClock();
        std::vector<float> buf(size_t(kBlock) * VLTAUDIO_MAX_CHANS), frames;
        FormatConverter conv(rate, chans);
        std::string text;
        while (!stop.load()) {
            if (ring.space() < kBlock) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                body->startStallClock();  // a full ring is not a stalled server
                continue;
            }
            const int64_t at = ring.writeIndex();
            const long n = dec->decode(buf.data(), kBlock);
            while (body->takeMeta(text)) publishMeta(text, at);
            if (dec->metaChanged) {
                dec->metaChanged = false;
                publishMeta(dec->meta, at);
            }
            if (dec->bitrate > 0 && body->head().get("icy-br") == nullptr) rateKbps.store(dec->bitrate);
            frames.clear();
            if (n > 0)
                conv.convert(buf.data(), n, dec->curRate, dec->curChans, frames);
            else
                conv.flush(frames);
            if (!put(frames) || n <= 0) break;
        }
        eof.store(true);
    }
};

// Reads a playlist body: bounded in size and by the deadline.
bool readAll(Body &b, std::string &out) {
    char buf[4096];
    for (;;) {
        const long n = b.read(buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
        if (out.size() > kMaxPlaylist) return false;
    }
}

// Opens addr and, for a playlist, the first of its entries that opens;
// err keeps the most telling error.
std::unique_ptr<Body> openAudio(const std::string &addr, Clock::time_point deadline, bool followPlaylists, int depth,
                                int &err) {
    Url u;
    if (!parseUrl(addr, u)) {
        err = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    HttpReply reply;
    if (!httpOpen(u, deadline, reply, err)) return nullptr;
    auto body = std::make_unique<Body>(std::move(reply));
    body->openDeadline = deadline;
    const std::string *ct = body->head().get("content-type");
    const std::string start = body->peek(16);
    if (body->timedOut()) {
        err = BASS_ERROR_TIMEOUT;
        return nullptr;
    }
    if (!isPlaylist(ct ? *ct : "", body->url().target, start)) return body;
    if (!followPlaylists || depth > 0) {
        err = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    std::string text;
    if (!readAll(*body, text)) {
        err = body->timedOut() ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEFORM;
        return nullptr;
    }
    err = BASS_ERROR_FILEFORM;  // a playlist without a stream that opens
    for (const std::string &entry : parsePlaylist(text)) {
        if (Clock::now() >= deadline) {
            err = BASS_ERROR_TIMEOUT;
            break;
        }
        if (auto b = openAudio(entry, deadline, followPlaylists, depth + 1, err)) return b;
    }
    return nullptr;
}

}  // namespace

void setUrlTimesForTests(std::chrono::milliseconds open, std::chrono::milliseconds stall) {
    openTimeMs.store(open.count());
    stallTimeMs.store(stall.count());
}
}  // namespace vlt

using namespace vlt;

extern "C" {

HSTREAM BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC *proc, void *user) {
    (void)user;
    if (!url || offset != 0 || proc) return fail(url ? BASS_ERROR_NOTAVAIL : BASS_ERROR_ILLPARAM, HSTREAM(0));
    const auto deadline = Clock::now() + std::chrono::milliseconds(openTimeMs.load());
    int err = BASS_ERROR_UNKNOWN;
    auto body = openAudio(url, deadline, BASS_GetConfig(BASS_CONFIG_NET_PLAYLIST) != 0, 0, err);
    if (!body) return fail(err, HSTREAM(0));
    std::unique_ptr<NetDecoder> dec;
    const std::string start = body->peek(4);
    const std::string *ct = body->head().get("content-type");
    const bool ogg = start == "OggS" || (ct && ct->find("ogg") != std::string::npos);
    if (ogg) {
        auto d = std::make_unique<OggDecoder>(*body);
        if (d->open()) dec = std::move(d);
    } else {
        auto d = std::make_unique<Mp3Decoder>(*body);
        if (d->open()) dec = std::move(d);
    }
    if (!dec) return fail(body->timedOut() ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEFORM, HSTREAM(0));
    if (!formatSupported(dec->rate, dec->chans)) return fail(BASS_ERROR_FORMAT, HSTREAM(0));

    auto s = std::make_shared<UrlStream>();
    s->rate = dec->rate;
    s->chans = dec->chans;
    s->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    s->flags = flags;
    s->ctype = dec->ctype;
    s->filename = url;
    if (const std::string *br = body->head().get("icy-br")) s->rateKbps.store(float(std::atof(br->c_str())));
    if (s->rateKbps.load() <= 0) s->rateKbps.store(dec->bitrate);
    s->ring.init(s->chans, int64_t(s->rate) * 2);  // two seconds
    body->stop = &s->stop;
    s->body = std::move(body);
    s->dec = std::move(dec);
    initChannelAttrs(*s);
    s->net = std::thread([p = s.get()] { p->run(); });
    if (!(flags & BASS_STREAM_DECODE) && !bindNewStream(s)) return HSTREAM(0);
    if (!registerObject(s)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    setError(BASS_OK);
    return s->handle;
}

const char *BASS_ChannelGetTags(DWORD handle, DWORD tags) {
    auto ch = lookupChannel(handle);
    if (!ch) return fail(BASS_ERROR_HANDLE, static_cast<const char *>(nullptr));
    auto *u = dynamic_cast<UrlStream *>(ch.get());
    if (tags != BASS_TAG_META || !u) return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr));
    static thread_local std::string text;
    text = u->announcedMeta();
    if (text.empty()) return fail(BASS_ERROR_NOTAVAIL, static_cast<const char *>(nullptr));
    setError(BASS_OK);
    return text.c_str();
}

}  // extern "C"
