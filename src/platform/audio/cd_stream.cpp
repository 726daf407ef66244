// CD track streams: a reader thread reads the track with libcdio-paranoia
// into a bounded ring; the puller takes what is there and never waits for
// the drive (a direct read by a normal thread waits a little, see produce).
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

class CdStream : public Channel {
public:
    std::unique_ptr<CdDisc> disc;
    cdrom_drive_t *drive = nullptr;
    cdrom_paranoia_t *paranoia = nullptr;
    lsn_t first = 0;  // the track's first sector
    int64_t len = 0;  // frames
    FrameRing ring;
    std::thread reader;
    std::atomic<bool> stop{false};

    // Seek handshake. The puller asks for a position with a new generation;
    // the reader publishes where in the ring that position's data starts.
    std::atomic<int64_t> seekTarget{0};
    std::atomic<unsigned> seekGen{1};
    std::atomic<int64_t> markIndex{0};
    std::atomic<unsigned> markGen{0};
    std::atomic<bool> failed{false};  // the drive stopped delivering
    unsigned wantGen = 1;  // puller side, under the channel's lock
    bool synced = false;

    ~CdStream() override {
        stop.store(true);
        if (reader.joinable()) reader.join();
        if (paranoia) cdio_paranoia_free(paranoia);
        if (drive) cdio_cddap_close_no_free_cdio(drive);
    }

    int64_t lengthFrames() override { return len; }
    float bitrate() override { return 1411.2f; }
    void release() override { stop.store(true); }

    bool seekLocked(int64_t frame) override {
        seekTarget.store(frame);
        wantGen = seekGen.fetch_add(1) + 1;
        synced = false;
        return true;
    }

    // A normal thread reading the stream directly (a decoding stream that no
    // mixer pulls) waits a moment for the drive; a mixer never does.
    bool mayWait() const { return !attached() && (flags & BASS_STREAM_DECODE); }

    long produce(float *out, long frames) override {
        const bool wait = mayWait();
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        if (!synced) {
            while (markGen.load(std::memory_order_acquire) != wantGen) {
                if (!wait || Clock::now() > deadline || stop.load()) return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ring.skipTo(markIndex.load(std::memory_order_acquire));
            synced = true;
        }
        const int64_t p = pos.load();
        const long want = long(std::min<int64_t>(frames, len - p));
        if (want <= 0) {
            ended.store(true);
            return 0;
        }
        long got = ring.read(out, want);
        while (got < want && wait && !failed.load() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            got += ring.read(out + size_t(got) * chans, want - got);
        }
        pos.store(p + got);
        if (p + got >= len || (failed.load() && ring.available() == 0)) ended.store(true);
        return got;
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
    auto s = std::make_shared<CdStream>();
    s->drive = cdio_cddap_identify_cdio(disc->cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!s->drive || cdio_cddap_open(s->drive) != 0) return fail(BASS_ERROR_NOCD, HSTREAM(0));
    s->paranoia = cdio_paranoia_init(s->drive);
    if (!s->paranoia) return fail(BASS_ERROR_MEM, HSTREAM(0));
    // an image reads what it holds; a drive is read with verification, but
    // never retried forever on a scratch
    cdio_paranoia_modeset(s->paranoia,
                          disc->image ? PARANOIA_MODE_DISABLE : (PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP));
    s->first = cdio_get_track_lsn(disc->cdio, track_t(t));
    s->len = int64_t(bytes / CDIO_CD_FRAMESIZE_RAW) * kSectorFrames;
    s->disc = std::move(disc);
    s->rate = 44100;
    s->chans = 2;
    s->isFloat = (flags & BASS_SAMPLE_FLOAT) != 0;
    s->flags = flags;
    s->ctype = BASS_CTYPE_STREAM_CD;
    s->ring.init(2, 44100 * 2);  // two seconds
    initChannelAttrs(*s);
    s->reader = std::thread([p = s.get()] { p->run(); });
    if (!(flags & BASS_STREAM_DECODE) && !bindNewStream(s)) return HSTREAM(0);
    if (!registerObject(s)) return fail(BASS_ERROR_MEM, HSTREAM(0));
    setError(BASS_OK);
    return s->handle;
}

}  // extern "C"
