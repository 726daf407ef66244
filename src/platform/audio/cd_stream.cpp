// CD track streams: a reader thread reads the track with libcdio-paranoia
// into a bounded ring; the puller takes what is there and never waits for
// the drive (a direct read by a normal thread waits a little, see produce),
// and freeing the stream does not wait for the drive either.
#include "cd_drive.h"
#include "device.h"
#include "frame_ring.h"
#include "internal.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <thread>

namespace vlt {
namespace {

constexpr long kSectorFrames = CDIO_CD_FRAMESIZE_RAW / 4;  // 588 stereo frames
constexpr int kGiveUpSectors = 75;  // a second of unreadable sectors ends the stream

// What the reader thread works on. The thread shares it with the stream and
// is never joined: a drive can spend seconds on a scratch, and freeing the
// stream must not wait for that. The last of the two lets go of it.
struct CdReader {
    std::unique_ptr<CdDisc> disc;
    cdrom_drive_t *drive = nullptr;
    cdrom_paranoia_t *paranoia = nullptr;
    lsn_t first = 0;  // the track's first sector
    int64_t len = 0;  // frames
    FrameRing ring;
    std::atomic<bool> stop{false};

    // Seek handshake. The puller asks for a position with a new generation;
    // the reader publishes where in the ring that position's data starts.
    std::atomic<int64_t> seekTarget{0};
    std::atomic<unsigned> seekGen{1};
    std::atomic<int64_t> markIndex{0};
    std::atomic<unsigned> markGen{0};
    std::atomic<bool> failed{false};  // the drive stopped delivering

    ~CdReader() {
        if (paranoia) cdio_paranoia_free(paranoia);
        if (drive) cdio_cddap_close_no_free_cdio(drive);
    }

    void run() {
        std::vector<float> sector(size_t(kSectorFrames) * 2);
        unsigned gen = 0;
        lsn_t next = 0;
        long skip = 0;
        int badRun = 0;
        const lsn_t count = lsn_t(len / kSectorFrames);
        while (!stop.load()) {
            const unsigned g = seekGen.load();
            if (g != gen) {
                const int64_t target = seekTarget.load();
                next = lsn_t(target / kSectorFrames);
                skip = long(target % kSectorFrames);
                cdio_paranoia_seek(paranoia, first + next, SEEK_SET);
                gen = g;
                badRun = 0;
                markIndex.store(ring.writeIndex(), std::memory_order_release);
                markGen.store(gen, std::memory_order_release);
            }
            if (next >= count || failed.load() || ring.space() < kSectorFrames) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const int16_t *s = cdio_paranoia_read_limited(paranoia, nullptr, 20);
            if (s) {
                badRun = 0;
                for (size_t i = 0; i < sector.size(); ++i) sector[i] = float(s[i]) / 32768.0f;
            } else {
                // unreadable: silence keeps the positions exact
                std::fill(sector.begin(), sector.end(), 0.0f);
                if (++badRun >= kGiveUpSectors) failed.store(true);
            }
            if (seekGen.load() != gen) continue;  // the data is for an old position
            ring.write(sector.data() + size_t(skip) * 2, kSectorFrames - skip);
            skip = 0;
            ++next;
        }
    }
};

class CdStream : public Channel {
public:
    std::shared_ptr<CdReader> rd;
    unsigned wantGen = 1;  // under the channel's lock
    bool synced = false;

    ~CdStream() override { rd->stop.store(true); }

    int64_t lengthFrames() override { return rd->len; }
    float bitrate() override { return 1411.2f; }
    void release() override { rd->stop.store(true); }

    bool seekLocked(int64_t frame) override {
        rd->seekTarget.store(frame);
        wantGen = rd->seekGen.fetch_add(1) + 1;
        synced = false;
        return true;
    }

    long produce(float *out, long frames) override {
        // A normal thread reading the stream directly (a decoding stream that
        // no mixer pulls) waits a moment for the drive; a mixer never does.
        const bool wait = !attached() && (flags & BASS_STREAM_DECODE);
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        CdReader &r = *rd;
        if (!synced) {
            while (r.markGen.load(std::memory_order_acquire) != wantGen) {
                if (!wait || Clock::now() > deadline || r.failed.load()) return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            r.ring.skipTo(r.markIndex.load(std::memory_order_acquire));
            synced = true;
        }
        const int64_t p = pos.load();
        const long want = long(std::min<int64_t>(frames, r.len - p));
        if (want <= 0) {
            ended.store(true);
            return 0;
        }
        long got = r.ring.read(out, want);
        while (got < want && wait && !r.failed.load() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            got += r.ring.read(out + size_t(got) * chans, want - got);
        }
        pos.store(p + got);
        if (p + got >= r.len || (r.failed.load() && r.ring.available() == 0)) ended.store(true);
        return got;
    }
};

}  // namespace
}  // namespace vlt

using namespace vlt;

extern "C" {

HSTREAM BASS_CD_StreamCreate(DWORD drive, DWORD track, DWORD flags) {
    auto disc = std::make_unique<CdDisc>();
    if (!openCdDisc(drive, *disc)) return 0;
    const int t = disc->trackNumber(track);
    if (!t) return 0;
    if (cdio_get_track_format(disc->cdio, track_t(t)) != TRACK_FORMAT_AUDIO) return fail(BASS_ERROR_NOTAUDIO, HSTREAM(0));
    const DWORD bytes = BASS_CD_GetTrackLength(drive, track);
    if (bytes == DWORD(-1)) return 0;
    auto rd = std::make_shared<CdReader>();
    rd->drive = cdio_cddap_identify_cdio(disc->cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!rd->drive || cdio_cddap_open(rd->drive) != 0) return fail(BASS_ERROR_NOCD, HSTREAM(0));
    rd->paranoia = cdio_paranoia_init(rd->drive);
    if (!rd->paranoia) return fail(BASS_ERROR_MEM, HSTREAM(0));
    // an image reads what it holds; a drive is read with verification, but
    // never retried forever on a scratch
    cdio_paranoia_modeset(rd->paranoia,
                          disc->image ? PARANOIA_MODE_DISABLE : (PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP));
    rd->first = cdio_get_track_lsn(disc->cdio, track_t(t));
    rd->len = int64_t(bytes / CDIO_CD_FRAMESIZE_RAW) * kSectorFrames;
    rd->disc = std::move(disc);
    rd->ring.init(2, 44100 * 2);  // two seconds
    auto s = std::make_shared<CdStream>();
    s->rd = rd;
    s->rate = 44100;
    s->chans = 2;
    s->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    s->flags = flags;
    s->ctype = BASS_CTYPE_STREAM_CD;
    initChannelAttrs(*s);
    std::thread([rd] { rd->run(); }).detach();
    if (!(flags & BASS_STREAM_DECODE) && !bindNewStream(s)) return HSTREAM(0);
    if (!registerObject(s)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    setError(BASS_OK);
    return s->handle;
}

}  // extern "C"
