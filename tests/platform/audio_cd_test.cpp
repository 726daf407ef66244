// CD drives on generated BIN/CUE images standing in for drives: track lists,
// lengths, CD-TEXT, CDDB entries from the local cache, exact track streams,
// the END sync and the error codes.
#include "audio_fixtures.h"
#include "cd_drive.h"
#include "hang_limit.h"
#include "url_test_server.h"
#include "vltaudio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A raw CD audio sector is 2352 bytes, which is 588 stereo frames of 16-bit samples (588 × 4 =
// 2352).
constexpr int kSector = 2352;
constexpr int kSectorFrames = 588;

// Every sample differs from its neighbours and from the other track.
std::vector<int16_t> trackSamples(int sectors, int seed) {
    // sectors × 588 frames × 2 channels of samples.
    std::vector<int16_t> v(size_t(sectors) * kSectorFrames * 2);
    // The sum is wrapped to 0..65535 and shifted down by 32768. For example, i = 0 with seed 1
    // gives 1001 - 32768 = -31767, and each next sample steps by 37.
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t((int(i) * 37 + seed * 1001) % 65536 - 32768);
    return v;
}

// The cue sheet's path and each track's samples in track order, kept for comparison with what the
// streams return.
struct Image {
    std::string cue;
    std::vector<std::vector<int16_t>> tracks;
};

// Writes name.bin and name.cue; the cue sheet carries CD-TEXT titles.
Image writeImage(const std::string &name, const std::vector<int> &sectors, bool dataTrackLast = false) {
    Image img;
    const std::string bin = fixtures::dir() + "/" + name + ".bin";
    img.cue = fixtures::dir() + "/" + name + ".cue";
    std::ofstream b(bin, std::ios::binary);
    std::ofstream c(img.cue);
    c << "PERFORMER \"The Band\"\nTITLE \"Album\"\nFILE \"" << name << ".bin\" BINARY\n";
    // at is the running start of the current track in sectors, which are CD frames at 75 a second.
    int at = 0;
    for (size_t t = 0; t < sectors.size(); ++t) {
        // Only when dataTrackLast is set is the final track marked MODE1, though it is filled with
        // samples like the others.
        const bool data = dataTrackLast && t + 1 == sectors.size();
        img.tracks.push_back(trackSamples(sectors[t], int(t) + 1));
        // Tracks are written back to back, so a track's byte offset in the .bin is the sector
        // count before it × 2352.
        b.write(reinterpret_cast<const char *>(img.tracks.back().data()), std::streamsize(img.tracks.back().size() * 2));
        char line[128];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", int(t) + 1, data ? "MODE1/2352" : "AUDIO");
        c << line;
        c << "    TITLE \"" << (t == 0 ? "Intro" : "Song " + std::to_string(t + 1)) << "\"\n";
        // INDEX is minutes:seconds:frames at 75 frames a second. For {75, 113}, the second track
        // starts at sector 75, written 00:01:00.
        std::snprintf(line, sizeof line, "    INDEX 01 %02d:%02d:%02d\n", at / 75 / 60, at / 75 % 60, at % 75);
        c << line;
        at += sectors[t];
    }
    return img;
}

std::vector<int16_t> readAll16(HSTREAM s) {
    std::vector<int16_t> out;
    int16_t buf[4096];
    for (;;) {
        DWORD n = BASS_ChannelGetData(s, buf, sizeof buf);
        // Reading ends on a failed read or on an empty read once the channel has stopped. n is in
        // bytes, so n / 2 samples are kept.
        if (n == DWORD(-1) || (n == 0 && BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED)) break;
        out.insert(out.end(), buf, buf + n / 2);
    }
    return out;
}

class CdTest : public ::testing::Test {
protected:
    // Drive 0 holds the two-track disc, drive 1's empty path is a drive without a disc, and drive
    // 2 holds the disc whose last track is data. The images are written once for the whole suite.
    static void SetUpTestSuite() {
        img = new Image(writeImage("disc", {75, 113}));
        dataImg = new Image(writeImage("mixed", {20, 30}, true));
        vlt::setCdDriveImages({img->cue, "", dataImg->cue});
    }
    static void TearDownTestSuite() {
        // An empty list removes the drives again.
        vlt::setCdDriveImages({});
        delete img;
        delete dataImg;
    }
    static Image *img, *dataImg;
};
Image *CdTest::img = nullptr;
Image *CdTest::dataImg = nullptr;

TEST_F(CdTest, DrivesTracksAndLengths) {
    BASS_CD_INFO info{};
    ASSERT_TRUE(BASS_CD_GetInfo(0, &info));
    EXPECT_STRNE(info.vendor, "");
    EXPECT_STRNE(info.product, "");
    EXPECT_TRUE(BASS_CD_GetInfo(1, &info));  // a drive without a disc is still a drive
    // Only drives 0 to 2 exist, so 3 is no drive.
    EXPECT_FALSE(BASS_CD_GetInfo(3, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    EXPECT_EQ(BASS_CD_GetTracks(0), 2u);
    // Track lengths are in bytes: 75 sectors × 2352 = 176400.
    EXPECT_EQ(BASS_CD_GetTrackLength(0, 0), DWORD(75 * kSector));
    EXPECT_EQ(BASS_CD_GetTrackLength(0, 1), DWORD(113 * kSector));

    // Each call is expected to return -1 and leave its code for BASS_ErrorGetCode. Track 2 lies
    // past the disc's two tracks, 0 and 1.
    struct Case {
        const char *what;
        std::function<DWORD()> call;
        int code;
    } cases[] = {
        {"tracks, no disc", [] { return BASS_CD_GetTracks(1); }, BASS_ERROR_NOCD},
        {"tracks, no drive", [] { return BASS_CD_GetTracks(7); }, BASS_ERROR_DEVICE},
        {"length, no disc", [] { return BASS_CD_GetTrackLength(1, 0); }, BASS_ERROR_NOCD},
        {"length, bad track", [] { return BASS_CD_GetTrackLength(0, 2); }, BASS_ERROR_CDTRACK},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.call(), DWORD(-1)) << c.what;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.what;
    }
}

TEST_F(CdTest, CdTextEntries) {
    const char *t = BASS_CD_GetID(0, BASS_CDID_CDTEXT);
    ASSERT_NE(t, nullptr);
    std::vector<std::string> entries;
    // The entries are NUL-terminated strings placed one after another and ended by an empty
    // string. p steps past each string and its NUL.
    for (const char *p = t; *p; p += std::strlen(p) + 1) entries.push_back(p);
    auto has = [&](const char *e) { return std::find(entries.begin(), entries.end(), e) != entries.end(); };
    EXPECT_TRUE(has("TITLE=Album"));
    EXPECT_TRUE(has("TITLE1=Intro"));
    EXPECT_TRUE(has("TITLE2=Song 2"));
    EXPECT_TRUE(has("PERFORMER=The Band"));
    EXPECT_EQ(BASS_CD_GetID(1, BASS_CDID_CDTEXT), nullptr);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOCD);
}

// The CDDB disc id by its published definition, for the cache file's name.
unsigned discId(const std::vector<int> &sectors) {
    auto digits = [](int n) {
        int s = 0;
        for (; n > 0; n /= 10) s += n % 10;
        return s;
    };
    // at starts at 150, the two-second lead-in in frames. For {75, 113}, the starts 150 and 225
    // give seconds 2 and 3, so sum is 5. The end is 338, so total = 338 / 75 - 2 = 2, and the id
    // is 5 << 24 | 2 << 8 | 2 = 0x05000202.
    int sum = 0, at = 150;
    for (int s : sectors) {
        sum += digits(at / 75);
        at += s;
    }
    const int total = at / 75 - 150 / 75;
    return unsigned((sum % 255) << 24 | total << 8 | int(sectors.size()));
}

// A gate a test holds a server's replies at, and lets go of.
struct Gate {
    // open never goes back to false, so once released every later pass goes straight through.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void pass() {
        std::unique_lock<std::mutex> lk(m);
        // The predicate covers spurious wakeups and a release that came before pass was called.
        cv.wait(lk, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(m);
            open = true;
        }
        cv.notify_all();
    }
};

TEST_F(CdTest, CddbEntryComesFromTheCacheAtOnce) {
    const std::string cache = fixtures::dir() + "/cddb";
    vlt::setCddbCache(cache);
    // not cached, no server: no entry
    EXPECT_EQ(BASS_CD_GetID(0, BASS_CDID_CDDB2), nullptr);

    // With the cache set but neither file nor server, the lookup above finds nothing. "%08x" gives
    // the eight hex digits the cache file is named by, 05000202 for this disc, and the entry's
    // offsets 150 and 225 and its 4 s length match discId's numbers.
    char id[16];
    std::snprintf(id, sizeof id, "%08x", discId({75, 113}));
    ::mkdir(cache.c_str(), 0755);
    ::mkdir((cache + "/misc").c_str(), 0755);
    // an entry as libcddb caches it
    std::ofstream(cache + "/misc/" + id) << "# xmcd\n#\n# Track frame offsets:\n#\t150\n#\t225\n#\n# Disc length: 4 seconds\n#\n"
                                         << "# Revision: 0\n#\nDISCID=" << id << "\nDTITLE=The Band / Album\nDYEAR=\nDGENRE=\n"
                                         << "TTITLE0=Intro\nTTITLE1=Guest / Song\nEXTD=\nEXTT0=\nEXTT1=\nPLAYORDER=\n.\n";
    // The same call now finds the file just written, without any server being set.
    const char *e = BASS_CD_GetID(0, BASS_CDID_CDDB2);
    ASSERT_NE(e, nullptr) << "disc id " << id;
    const std::string text = e;
    EXPECT_NE(text.find("TTITLE0=Intro\n"), std::string::npos) << text;
    EXPECT_NE(text.find("TTITLE1=Guest / Song\n"), std::string::npos) << text;
    // Clears the cache setting so the tests after this one start without it.
    vlt::setCddbCache("");
}

TEST_F(CdTest, CddbServerLookupRunsOnAWorkerAndFillsTheCache) {
    const std::string cache = fixtures::dir() + "/cddb-net";
    vlt::setCddbCache(cache);
    char id[16];
    std::snprintf(id, sizeof id, "%08x", discId({75, 113}));
    std::atomic<int> queries{0}, reads{0};
    Gate gate;  // a slow server: the caller must not wait for it
    testnet::Server server;
    // Every request to the CGI path waits at the gate before it is counted or answered, so both
    // counters stay 0 while the gate is shut. A query for this id gets a match in misc, a read
    // gets an entry with new titles, and anything else gets a 500.
    server.route("/~cddb/cddb.cgi*", [&](testnet::Conn &c, const std::string &req) {
        gate.pass();
        std::string body;
        if (req.find("cmd=cddb+query+" + std::string(id)) != std::string::npos) {
            ++queries;
            body = "200 misc " + std::string(id) + " The Band / Album\r\n";
        } else if (req.find("cmd=cddb+read+misc+" + std::string(id)) != std::string::npos) {
            ++reads;
            body = "210 misc " + std::string(id) + "\r\n# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\t225\r\n#\r\n"
                   "# Disc length: 4 seconds\r\n#\r\n# Revision: 1\r\n#\r\nDISCID=" + id +
                   "\r\nDTITLE=The Band / Album\r\nTTITLE0=From Afar\r\nTTITLE1=Second\r\n.\r\n";
        } else {
            body = "500 Unknown command\r\n";
        }
        c.send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body);
    });
    vlt::setCddbServer("127.0.0.1", server.port());
    // The call returns while the server's reply is held, and the lookup it
    // started goes on once the reply comes, with no call after it: one that
    // waited in the call gave up there (libcddb's own time-out) instead.
    std::atomic<bool> returned{false};
    // On its own thread so that a call which waited for the held server would not hang the test
    // thread. It must return nullptr because nothing is cached yet.
    std::thread caller([&] {
        EXPECT_EQ(BASS_CD_GetID(0, BASS_CDID_CDDB2), nullptr);
        returned = true;
    });
    EXPECT_TRUE(hang::waitUntil([&] { return returned.load(); })) << "the call waited for the server";
    // The counters were still 0 after the call returned, which shows the reply was being held
    // meanwhile.
    EXPECT_EQ(queries.load() + reads.load(), 0) << "the server was not held";
    gate.release();
    caller.join();
    // No further GetID is made before this wait, so the read has to come from the lookup the first
    // call left running.
    EXPECT_TRUE(hang::waitUntil([&] { return reads.load() > 0; })) << "the held lookup did not go on";
    std::string text;
    // Polls the call until it returns the entry the finished lookup produced.
    hang::waitUntil(
        [&] {
            if (const char *e = BASS_CD_GetID(0, BASS_CDID_CDDB2)) text = e;
            return !text.empty();
        },
        std::chrono::milliseconds(50));
    EXPECT_NE(text.find("TTITLE0=From Afar\n"), std::string::npos) << text;
    EXPECT_LE(queries.load(), 1);  // libcddb remembers earlier queries in memory
    // Exactly one read, since the lookup is not repeated once the entry exists.
    EXPECT_EQ(reads.load(), 1);
    // Clears the server and cache settings again for the tests that follow.
    vlt::setCddbServer("", 0);
    vlt::setCddbCache("");
}

// Global because the sync callback is a plain function; the test resets it before setting the
// sync.
std::atomic<int> endSyncs{0};
void CALLBACK countEnd(HSYNC, DWORD, DWORD, void *) { endSyncs.fetch_add(1); }

TEST_F(CdTest, TrackStreamGivesTheImageSamplesAndEndsOnce) {
    // Track 1 is the disc's second track, 113 sectors long.
    HSTREAM s = BASS_CD_StreamCreate(0, 1, BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    endSyncs = 0;
    ASSERT_NE(BASS_ChannelSetSync(s, BASS_SYNC_END, 0, countEnd, nullptr), 0u);
    // 113 × 2352 = 265776 bytes of 16-bit stereo.
    EXPECT_EQ(BASS_ChannelGetLength(s, BASS_POS_BYTE), QWORD(113 * kSector));
    const auto got = readAll16(s);
    // The stream must equal the samples written for that track. This checks both where the track
    // starts in the .bin and that it stops at the track's end.
    EXPECT_TRUE(got == img->tracks[1]) << got.size() << " samples, want " << img->tracks[1].size();
    int16_t more[64];
    // After the end, a read fails with -1 rather than returning 0.
    EXPECT_EQ(BASS_ChannelGetData(s, more, sizeof more), DWORD(-1));
    EXPECT_TRUE(hang::waitUntil([] { return endSyncs.load() > 0; }));
    // The extra 50 ms gives a second END sync time to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(endSyncs.load(), 1);
    BASS_StreamFree(s);
}

TEST_F(CdTest, SeekInsideASectorGivesTheSamplesFromThere) {
    HSTREAM s = BASS_CD_StreamCreate(0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u);
    // 30 × 588 + 123 = 17763, which is 123 frames into sector 30 and so not on a sector boundary.
    const long frame = 30 * kSectorFrames + 123;
    // With float samples a stereo frame is 8 bytes, so the byte position is 17763 × 8 = 142104.
    ASSERT_TRUE(BASS_ChannelSetPosition(s, QWORD(frame) * 8, BASS_POS_BYTE));
    std::vector<float> buf(2000 * 2);
    // 2000 frames × 8 = 16000 bytes, and all of them must be delivered.
    ASSERT_EQ(BASS_ChannelGetData(s, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
    for (size_t i = 0; i < buf.size(); ++i)
        ASSERT_EQ(buf[i], float(img->tracks[0][size_t(frame) * 2 + i]) / 32768.0f) << i;
    BASS_StreamFree(s);
}

TEST_F(CdTest, StreamErrors) {
    // The cases are a track past the two on drive 0, drive 1 without a disc, the data track of
    // drive 2, and drive 9, which does not exist.
    struct Case {
        DWORD drive, track;
        int code;
    } cases[] = {
        {0, 2, BASS_ERROR_CDTRACK},
        {1, 0, BASS_ERROR_NOCD},
        {2, 1, BASS_ERROR_NOTAUDIO},
        {9, 0, BASS_ERROR_DEVICE},
    };
    for (auto &c : cases) {
        EXPECT_EQ(BASS_CD_StreamCreate(c.drive, c.track, BASS_STREAM_DECODE), 0u) << c.drive << "/" << c.track;
        EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.drive << "/" << c.track;
    }
    // the audio track of the mixed disc plays
    HSTREAM s = BASS_CD_StreamCreate(2, 0, BASS_STREAM_DECODE);
    // Drive 2's first track is audio, so only its data track is refused.
    EXPECT_NE(s, 0u);
    BASS_StreamFree(s);
}

}  // namespace
