// MP3 file decoding through libmpg123, gapless, with exact seeks and a length
// that is what the decoder delivers, whatever headers the file carries.
//
// Where the length comes from:
//  - An Info/Xing frame with a frame count (what LAME writes by default)
//    gives it, less the encoder delay and padding of its LAME extension; no
//    scan. When that frame also gives the byte count of the audio data and
//    the file is shorter, the file was cut after encoding: it is scanned, and
//    its length is what is left.
//  - Without such a frame libmpg123 can only estimate from the first frame's
//    size (too long for constant bit rates, anything for variable ones): the
//    file is scanned once, frame by frame. The result is kept by file
//    identity, so the trial open, the load, the analyses and the track
//    record of one file share one scan.
// So a stream's length never depends on the caller's flags, and byte points
// stored for a file mean the same sample in every stream of it.
//
// Where the audio data starts: at the first chain of frames within 64 KiB
// past the file's ID3v2 tags, as libmpg123 looks for it. Zeros, padding and
// tags with a wrong size before it are common; a file with no such chain
// is no MP3. A chain is four frames, each where the one before ends, or at
// least two that run to where the audio data ends (the tags at the file's
// end) but for less than a frame: a jingle of two frames, a frame cut short
// or a few bytes of junk. A free-format frame's size is the distance to the
// next header of its stream, as libmpg123 takes it.
#include "internal.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>

namespace vlt {
namespace {

// What the first frame of the file says, read before libmpg123 sees it.
struct Mp3Start {
    bool ok = false;          // a chain of layer III frames starts the audio data
    int64_t tagFrames = -1;   // the frame count of an Info/Xing frame, when it gives one
    int64_t tagBytes = -1;    // the audio data's byte count it gives, when it does
    int64_t audioBytes = 0;   // the file from that frame on, less the tags at its end
};

uint32_t be32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// How far past its ID3v2 tags a file's first frame may lie (zeros, padding,
// a tag whose size is wrong): libmpg123 skips that much before it gives up.
constexpr long kFirstFrameSearch = 64 * 1024;
// Frame headers in a row, each where the one before ends, that make a frame
// found: four bytes anywhere in another file can look like one header, not
// like a chain of them.
constexpr int kChain = 4;
// The largest frame libmpg123 takes: a free-format frame may be this long
// (a frame with a bit rate in its header is at most 1441 bytes).
constexpr long kMostFrameBytes = 3456;

struct FrameHeader {
    int version = 0, rateIndex = 0, mode = 0, padding = 0;
    bool freeFormat = false;  // its size is not in its header (bit rate index 0)
    long bytes = 0;           // with its padding; 0 in free format
};

// A layer III frame header.
bool frameHeader(const unsigned char *p, FrameHeader &h) {
    if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return false;
    const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    const int brIdx = p[2] >> 4, srIdx = (p[2] >> 2) & 3;
    if (version == 1 || layer != 1 || brIdx == 15 || srIdx == 3) return false;
    static const long kbps[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const long rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const long rate = rates[srIdx] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    h.version = version;
    h.rateIndex = srIdx;
    h.mode = p[3] >> 6;
    h.padding = (p[2] >> 1) & 1;
    h.freeFormat = brIdx == 0;
    h.bytes = h.freeFormat ? 0 : (mpeg1 ? 144000 : 72000) * kbps[mpeg1][brIdx] / rate + h.padding;
    return true;
}

// Whether h can follow first in one stream. Free-format frames all have the
// same size, so they also keep their channel mode.
bool sameStream(const FrameHeader &first, const FrameHeader &h) {
    if (h.version != first.version || h.rateIndex != first.rateIndex || h.freeFormat != first.freeFormat) return false;
    return !first.freeFormat || h.mode == first.mode;
}

// The size without padding of the free-format frames that start at at: the
// distance to the next header of the same stream, as libmpg123 measures it;
// 0 when there is none within the largest frame.
long freeFormatBytes(const unsigned char *buf, long n, long at, const FrameHeader &first) {
    FrameHeader h;
    for (long q = at + 4; q + 4 <= n && q - at <= kMostFrameBytes + first.padding; ++q)
        if (frameHeader(buf + q, h) && sameStream(first, h)) return q - at - first.padding;
    return 0;
}

// Whether a chain of frames starts at at: kChain of them, or at least two
// when the audio data ends (at n, when dataEndsThere) before another whole
// frame, in a frame cut short or in a few bytes of junk.
bool chainAt(const unsigned char *buf, long n, long at, bool dataEndsThere) {
    FrameHeader first, h;
    long q = at, freeBytes = 0, last = 0;
    for (int k = 0; k < kChain; ++k) {
        if (dataEndsThere && k >= 2 && n - q < last) return true;
        if (q + 4 > n || !frameHeader(buf + q, h)) return false;
        if (k == 0) {
            first = h;
            if (h.freeFormat && (freeBytes = freeFormatBytes(buf, n, at, h)) == 0) return false;
        } else if (!sameStream(first, h)) {
            return false;
        }
        last = h.freeFormat ? freeBytes + h.padding : h.bytes;
        q += last;
    }
    return true;
}

uint32_t le32(const unsigned char *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

Mp3Start readStart(const std::string &path) {
    Mp3Start s;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return s;
    struct stat st {};
    const off_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    auto readAt = [&](void *to, size_t n, off_t at) {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd, static_cast<char *>(to) + got, n - got, at + off_t(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += size_t(r);
        }
        return got;
    };
    // ID3v2 tags, one after another
    off_t off = 0;
    for (int tags = 0; tags < 16; ++tags) {
        unsigned char h[10];
        if (readAt(h, sizeof h, off) != sizeof h || std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xff || h[4] == 0xff ||
            ((h[6] | h[7] | h[8] | h[9]) & 0x80))
            break;
        off += 10 + ((off_t(h[6]) << 21) | (off_t(h[7]) << 14) | (off_t(h[8]) << 7) | off_t(h[9])) + ((h[5] & 0x10) ? 10 : 0);
    }
    // the audio data ends before the tags at the file's end: an ID3v1 tag,
    // an APE tag, or an APE tag and then an ID3v1 tag
    off_t end = size;
    unsigned char t[32];
    if (end - off > 128 && readAt(t, 3, end - 128) == 3 && std::memcmp(t, "TAG", 3) == 0) end -= 128;
    if (end - off > 32 && readAt(t, 32, end - 32) == 32 && std::memcmp(t, "APETAGEX", 8) == 0) {
        // the size in its footer counts the items and the footer; a header may come first
        const off_t bytes = off_t(le32(t + 12)) + ((le32(t + 20) & 0x80000000u) ? 32 : 0);
        if (bytes >= 32 && bytes < end - off) end -= bytes;
    }
    // the first frame: where a chain of them starts, within the search; read
    // a piece at a time, each with room for a chain from its last byte (one
    // large buffer for each open leaves the heap more fragmented)
    constexpr long kPiece = 8192, kChainRoom = (kChain + 1) * kMostFrameBytes;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[size_t(kPiece + kChainRoom)]);
    long base = 0, at = -1, n = 0;
    while (at < 0 && base < kFirstFrameSearch && off + base < end) {
        n = long(readAt(buf.get(), size_t(std::min<off_t>(kPiece + kChainRoom, end - (off + base))), off + base));
        const bool dataEndsThere = off + base + n >= end;
        const long most = std::min({n, kPiece, kFirstFrameSearch - base});
        for (long i = 0; i < most && at < 0; ++i)
            if (chainAt(buf.get(), n, i, dataEndsThere)) at = i;
        if (at < 0) base += kPiece;
    }
    ::close(fd);
    if (at < 0) return s;
    s.ok = true;
    s.audioBytes = int64_t(end) - (off + base + at);
    // the Info/Xing frame's tag follows the side information (and a CRC)
    const unsigned char *fr = buf.get() + at;
    const long left = n - at;
    const bool mpeg1 = ((fr[1] >> 3) & 3) == 3, mono = (fr[3] >> 6) == 3;
    long tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17)) + ((fr[1] & 1) ? 0 : 2);
    if (left >= tag + 16 && (std::memcmp(fr + tag, "Xing", 4) == 0 || std::memcmp(fr + tag, "Info", 4) == 0)) {
        const uint32_t flags = be32(fr + tag + 4);
        tag += 8;
        if (flags & 1) {
            s.tagFrames = be32(fr + tag);
            tag += 4;
        }
        if (flags & 2) s.tagBytes = be32(fr + tag);
    }
    return s;
}

// Lengths found by full scans, by file identity (a file rewritten in place
// gets a new modification time). Bounded; the oldest go first.
class ScannedLengths {
public:
    using Key = std::tuple<dev_t, ino_t, off_t, int64_t>;
    static Key keyOf(const struct stat &st) {
        return Key(st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
    bool find(const Key &k, int64_t &len) {
        std::lock_guard<std::mutex> g(m_);
        auto it = lengths_.find(k);
        if (it == lengths_.end()) return false;
        len = it->second;
        return true;
    }
    void put(const Key &k, int64_t len) {
        std::lock_guard<std::mutex> g(m_);
        if (!lengths_.emplace(k, len).second) return;
        order_.push_back(k);
        if (order_.size() > kMost) {
            lengths_.erase(order_.front());
            order_.pop_front();
        }
    }

private:
    static constexpr size_t kMost = 16384;
    std::mutex m_;
    std::map<Key, int64_t> lengths_;
    std::deque<Key> order_;
};
ScannedLengths &scanned() {
    static auto *s = new ScannedLengths;
    return *s;
}

// libmpg123 reads through a buffered file: its own reader makes a system call
// for each frame's header and each frame's body, which makes a scan (and a
// decode) several times slower. The C library's own buffer (one block of the
// file system, at most 8 KiB) is as fast as any larger one for scans and
// read-ahead, and every loaded stream keeps it: a show's hundreds of loaded
// buttons must not each hold a large one.
mpg123_ssize_t readFile(void *h, void *buf, size_t n) {
    auto *f = static_cast<FILE *>(h);
    const size_t got = std::fread(buf, 1, n, f);
    return got == 0 && std::ferror(f) ? -1 : mpg123_ssize_t(got);
}
off_t seekFile(void *h, off_t to, int whence) {
    auto *f = static_cast<FILE *>(h);
    return fseeko(f, to, whence) == 0 ? ftello(f) : off_t(-1);
}

struct Mpg123Init {
    Mpg123Init() { mpg123_init(); }
};

class Mpg123Decoder : public Decoder {
public:
    ~Mpg123Decoder() override {
        if (mh_) {
            mpg123_close(mh_);
            mpg123_delete(mh_);
        }
        if (file_) std::fclose(file_);
    }
    long read(float *out, long frames) override {
        size_t want = size_t(frames) * chans * sizeof(float), done = 0;
        auto *p = reinterpret_cast<unsigned char *>(out);
        while (done < want) {
            size_t n = 0;
            int r = mpg123_read(mh_, p + done, want - done, &n);
            done += n;
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) break;
            if (n == 0) break;
        }
        return long(done / (sizeof(float) * chans));
    }
    bool seek(int64_t frame) override { return mpg123_seek(mh_, off_t(frame), SEEK_SET) == off_t(frame); }

    mpg123_handle *mh_ = nullptr;
    FILE *file_ = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> openMp3Decoder(const std::string &path) {
    static Mpg123Init once;
    (void)once;
    const Mp3Start start = readStart(path);
    if (!start.ok) return nullptr;
    auto d = std::unique_ptr<Mpg123Decoder>(new Mpg123Decoder);
    int err = 0;
    d->file_ = std::fopen(path.c_str(), "rb");
    if (d->file_) d->mh_ = mpg123_new(nullptr, &err);
    struct stat st {};
    if (!d->mh_ || ::fstat(fileno(d->file_), &st) != 0) return nullptr;
    mpg123_handle *mh = d->mh_;
    mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    // enough frames decoded ahead of a seek target to fill the bit
    // reservoir and the filter bank: seeks give the linear decode's samples
    mpg123_param(mh, MPG123_PREFRAMES, 4, 0);
    mpg123_format_none(mh);
    for (long r : kMp3Rates) mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_replace_reader_handle(mh, readFile, seekFile, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, d->file_) != MPG123_OK)
        return nullptr;
    long rate = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(mh, &rate, &ch, &enc) != MPG123_OK || enc != MPG123_ENC_FLOAT_32 || ch < 1) return nullptr;

    // The header's count, when libmpg123 took it (its frame count is then
    // the header's), and the file is not shorter than the header says.
    const bool tagged = start.tagFrames > 0 && mpg123_framelength(mh) == start.tagFrames;
    const bool cut = tagged && start.tagBytes > 0 && start.audioBytes < start.tagBytes;
    int64_t len = -1;
    if (tagged && !cut) {
        len = mpg123_length(mh);
    } else {
        // A cut file is scanned every time: the scan also drops the header's
        // delay and padding, which a later open would apply again.
        const auto key = ScannedLengths::keyOf(st);
        if (cut || !scanned().find(key, len)) {
            if (mpg123_scan(mh) != MPG123_OK) return nullptr;
            len = mpg123_length(mh);
            if (!cut && len > 0) scanned().put(key, len);
        }
    }
    // A file cut short whose header gives no byte count still announces the
    // header's length: nothing short of a scan tells. Its stream ends where
    // the decoder runs dry, and its length becomes that (reader.h).
    if (len <= 0) return nullptr;
    d->rate = int(rate);
    d->chans = ch;
    d->frames = len;
    d->ctype = BASS_CTYPE_STREAM_MP3;
    d->bitrate = float(double(st.st_size) * 8.0 / (double(len) / rate) / 1000.0);
    return d;
}

}  // namespace vlt
