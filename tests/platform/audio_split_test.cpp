// Push streams and split streams: bounded rings, readers of one decoded
// source, and what a mix-time sync on a split's source may do while the
// splits are read on several threads.
#include "drift.h"
#include "mixing_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using fixtures::Format;

namespace {

using namespace mixing;

// A mixer over a float WAV file of v (stereo, 44.1 kHz) and two decoding
// splits of it; false when any of them could not be made.
bool makeSplitPair(const char *name, const std::vector<float> &v, HSTREAM &f, HSTREAM &src, HSTREAM &a, HSTREAM &b) {
    f = openFile(fixtures::write(name, Format::WavFloat, v, 2, 44100));
    src = BASS_Mixer_StreamCreate(44100, 2, kChain);
    if (!f || !src || !BASS_Mixer_StreamAddChannel(src, f, kPlayerJoin)) return false;
    a = BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr);
    b = BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr);
    return a && b;
}

TEST(Push, BoundedRingAndSilenceWhenStarved) {
    HSTREAM p = BASS_StreamCreate(48000, 2, 0x220100, STREAMPROC_PUSH, nullptr);  // 0x20000 means nothing here
    ASSERT_NE(p, 0u);
    std::vector<float> in(48000 * 2 * 3);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(i % 1000) / 1000.0f;
    DWORD queued = BASS_StreamPutData(p, in.data(), 1000 * 8);
    EXPECT_EQ(queued, 1000u * 8);
    HSTREAM m = BASS_Mixer_StreamCreate(48000, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, p, kChainJoin | BASS_MIXER_NORAMPIN));
    auto out = pull(m, 1500, 2, 500);
    EXPECT_EQ(out[10], in[10]);
    EXPECT_EQ(out[1200 * 2], 0.0f) << "starved: silence, still in the mixer";
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(p), m);
    BASS_Mixer_ChannelRemove(p);
    // three seconds into a one-second ring: the oldest data goes, and the
    // reader that comes back starts near the newest data, not a second late
    queued = BASS_StreamPutData(p, in.data(), DWORD(in.size() * 4));
    EXPECT_LE(queued, 48000u * 8);
    float first[2];
    ASSERT_EQ(BASS_ChannelGetData(p, first, 8), 8u);
    vlt::RingStats st;
    ASSERT_TRUE(vlt::ringStats(p, st));
    EXPECT_LE(st.fill, st.target + 1);
    EXPECT_GE(st.dropped, int64_t(in.size() / 2 - 48000 / 4));
    BASS_StreamFree(m);
    BASS_StreamFree(p);
}

TEST(Split, ReadersGetTheSameDataDecodedOnce) {
    auto v = ramp(40000, 2);
    HSTREAM f = 0, src = 0, a = 0, b = 0;
    ASSERT_TRUE(makeSplitPair("split", v, f, src, a, b));
    auto ra = pull(a, 3000, 2, 700);
    auto rb = pull(b, 3000, 2, 1100);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(ra[2999 * 2], v[2999 * 2]);
    // a reader far behind is held within the bound instead of queuing without limit
    pull(a, 30000, 2, 1000);
    auto late = pull(b, 10, 2, 10);
    EXPECT_GT(late[0], -1.0f);
    EXPECT_NE(late[0], v[3000 * 2]) << "the lagging reader skipped ahead";
    // the source cannot also join a mixer
    HSTREAM other = BASS_Mixer_StreamCreate(44100, 2, kChain);
    EXPECT_FALSE(BASS_Mixer_StreamAddChannel(other, src, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    BASS_StreamFree(src);
    float x[2];
    EXPECT_EQ(BASS_ChannelGetData(a, x, 8), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    for (HSTREAM h : {other, f}) BASS_StreamFree(h);
}

// Runs body on a thread of its own. A body that does not finish in time
// (a deadlock) fails the test and ends the process: a thread stuck on a lock
// cannot be stopped, and CI must not hang on it.
void withWatchdog(int seconds, const std::function<void()> &body) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread t([&] {
        body();
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "hung for " << seconds << " s (deadlock)";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    t.join();
}

// What a mix-time sync on a split's source does to the split group, from
// inside the read of the first reader. With two threads, each output is
// pulled by its own (two devices), and the callback waits until the other
// thread is blocked on the source it decodes.
enum class SyncAct { CreateSplit, FreeOtherSplit, FreeReadingSplit, FreeSource };
struct SplitSyncCase {
    SyncAct act;
    bool twoThreads;
    const char *name;
};
struct SplitSyncState {
    SyncAct act;
    bool twoThreads = false;
    HSTREAM src = 0, a = 0, b = 0, created = 0;
    std::atomic<int> calls{0};
    BOOL result = FALSE;
};
void CALLBACK splitSync(HSYNC, DWORD, DWORD, void *user) {
    auto *st = static_cast<SplitSyncState *>(user);
    if (st->twoThreads) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    switch (st->act) {
        case SyncAct::CreateSplit:
            st->created = BASS_Split_StreamCreate(st->src, BASS_STREAM_DECODE, nullptr);
            st->result = st->created != 0;
            break;
        case SyncAct::FreeOtherSplit: st->result = BASS_StreamFree(st->b); break;
        case SyncAct::FreeReadingSplit: st->result = BASS_StreamFree(st->a); break;
        case SyncAct::FreeSource: st->result = BASS_StreamFree(st->src); break;
    }
    st->calls.fetch_add(1);
}

void PrintTo(const SplitSyncCase &c, std::ostream *os) { *os << c.name; }
class SplitSync : public ::testing::TestWithParam<SplitSyncCase> {};

TEST_P(SplitSync, CallFromAMixTimeSyncOfTheSource) {
    const SyncAct act = GetParam().act;
    auto v = fixtures::signal(44100 * 3, 2, 44100);
    HSTREAM f = openFile(fixtures::write("splitsync", Format::WavFloat, v, 2, 44100));
    SplitSyncState st;
    st.act = act;
    st.twoThreads = GetParam().twoThreads;
    st.src = BASS_Mixer_StreamCreate(44100, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(st.src, f, kPlayerJoin));
    st.a = BASS_Split_StreamCreate(st.src, BASS_STREAM_DECODE, nullptr);
    st.b = BASS_Split_StreamCreate(st.src, BASS_STREAM_DECODE, nullptr);
    // two hardware outputs, each with its split
    HSTREAM ha = BASS_Mixer_StreamCreate(44100, 2, kChain), hb = BASS_Mixer_StreamCreate(44100, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(ha, st.a, kChainJoin));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(hb, st.b, kChainJoin));
    ASSERT_NE(BASS_ChannelSetSync(st.src, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 4410 * 8, splitSync, &st), 0u);
    // one period of an output; the loudest sample once the sync is well past
    auto period = [&](HSTREAM h, std::vector<float> &buf, std::atomic<int> &after, float &peak) {
        ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 512 * 8), DWORD(512 * 8));
        if (st.calls.load() > 0 && ++after > 10)
            for (float x : buf) peak = std::max(peak, std::fabs(x));
    };
    float peakA = 0, peakB = 0;
    withWatchdog(10, [&] {
        std::vector<float> bufA(512 * 2), bufB(512 * 2);
        std::atomic<int> afterA{0}, afterB{0};
        if (!st.twoThreads) {
            for (int i = 0; i < 40; ++i) {
                period(ha, bufA, afterA, peakA);
                period(hb, bufB, afterB, peakB);
            }
            return;
        }
        std::atomic<bool> stop{false};
        std::thread other([&] {
            while (!stop.load()) {
                period(hb, bufB, afterB, peakB);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int i = 0; i < 40; ++i) {
            period(ha, bufA, afterA, peakA);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        while (afterB < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.store(true);
        other.join();
    });
    EXPECT_EQ(st.calls.load(), 1);
    EXPECT_TRUE(st.result) << BASS_ErrorGetCode();
    float x[2];
    const bool aGone = act == SyncAct::FreeReadingSplit || act == SyncAct::FreeSource;
    const bool bGone = act == SyncAct::FreeOtherSplit || act == SyncAct::FreeSource;
    EXPECT_EQ(peakA > 0.1f, !aGone);
    EXPECT_EQ(peakB > 0.1f, !bGone);
    if (aGone) {
        EXPECT_EQ(BASS_ChannelGetData(st.a, x, 8), DWORD(-1));
    }
    if (bGone) {
        EXPECT_EQ(BASS_ChannelGetData(st.b, x, 8), DWORD(-1));
    }
    if (act == SyncAct::CreateSplit) {
        // the new reader gets the source's data like the others
        float peak = 0;
        std::vector<float> buf(4096 * 2);
        ASSERT_EQ(BASS_ChannelGetData(st.created, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
        for (float s : buf) peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.1f);
        EXPECT_TRUE(BASS_StreamFree(st.created));
    }
    if (act == SyncAct::FreeSource) {
        EXPECT_FALSE(BASS_StreamFree(st.src));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
    for (HSTREAM h : {st.a, st.b, st.src, ha, hb, f}) BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Calls, SplitSync,
                         ::testing::Values(SplitSyncCase{SyncAct::CreateSplit, false, "CreateSplit"},
                                           SplitSyncCase{SyncAct::FreeOtherSplit, false, "FreeOtherSplit"},
                                           SplitSyncCase{SyncAct::FreeReadingSplit, false, "FreeReadingSplit"},
                                           SplitSyncCase{SyncAct::FreeSource, false, "FreeSource"},
                                           SplitSyncCase{SyncAct::CreateSplit, true, "CreateSplitTwoThreads"},
                                           SplitSyncCase{SyncAct::FreeOtherSplit, true, "FreeOtherSplitTwoThreads"},
                                           SplitSyncCase{SyncAct::FreeSource, true, "FreeSourceTwoThreads"}),
                         [](const ::testing::TestParamInfo<SplitSyncCase> &i) { return std::string(i.param.name); });

// Two outputs on their own devices read one split source. While the leader
// is inside a slow decode of the source (here a mix-time sync of the source
// that waits, as a heavy graph or a stalled read does), a follower whose
// frames are already in the ring reads them at once: a device thread never
// waits for another output's decode.
struct StallState {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false, entered = false, released = false, left = false;
};
void CALLBACK stallSync(HSYNC, DWORD, DWORD, void *user) {
    auto *st = static_cast<StallState *>(user);
    std::unique_lock<std::mutex> lk(st->m);
    if (!st->armed) return;
    st->entered = true;
    st->cv.notify_all();
    // released by the test once the follower has read; a second at most, so
    // the test ends on a build where the follower waits for this
    st->cv.wait_for(lk, std::chrono::seconds(1), [&] { return st->released; });
    st->left = true;
}

TEST(Split, FollowerReadsTheRingWhileTheLeaderDecodes) {
    auto v = ramp(44100, 2);
    HSTREAM f = 0, src = 0, a = 0, b = 0;
    ASSERT_TRUE(makeSplitPair("splitstall", v, f, src, a, b));
    StallState st;
    // inside the leader's third block
    ASSERT_NE(BASS_ChannelSetSync(src, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 3000 * 8, stallSync, &st), 0u);
    // a reads first and drives the source; b follows 2048 frames behind, at
    // ratio 1 while its drift control warms up
    auto ra = pull(a, 2048, 2, 1024);
    auto rb = pull(b, 512, 2, 512);
    vlt::RingStats sa, sb;
    ASSERT_TRUE(vlt::ringStats(a, sa) && vlt::ringStats(b, sb));
    ASSERT_TRUE(sa.leader);
    ASSERT_FALSE(sb.leader);
    ASSERT_GE(sb.fill, 1536.0) << "the rest of b's reads are in the ring";
    {
        std::lock_guard<std::mutex> lk(st.m);
        st.armed = true;
    }
    std::vector<float> leaderBlock(1024 * 2);
    std::vector<double> waitsMs;
    bool stuckThroughout = true;
    withWatchdog(10, [&] {
        std::thread leader([&] { EXPECT_EQ(BASS_ChannelGetData(a, leaderBlock.data(), 1024 * 8), DWORD(1024 * 8)); });
        {
            std::unique_lock<std::mutex> lk(st.m);
            st.cv.wait(lk, [&] { return st.entered; });
        }
        for (int i = 0; i < 3; ++i) {
            std::vector<float> blk(512 * 2);
            const auto t0 = std::chrono::steady_clock::now();
            EXPECT_EQ(BASS_ChannelGetData(b, blk.data(), 512 * 8), DWORD(512 * 8));
            waitsMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            rb.insert(rb.end(), blk.begin(), blk.end());
        }
        {
            std::lock_guard<std::mutex> lk(st.m);
            stuckThroughout = !st.left;
            st.released = true;
            st.cv.notify_all();
        }
        leader.join();
    });
    std::printf("follower reads while the leader decodes: %.3f, %.3f, %.3f ms\n", waitsMs[0], waitsMs[1], waitsMs[2]);
    EXPECT_TRUE(stuckThroughout) << "the follower waited for the leader's decode";
    // what the follower read is what the leader wrote, frame for frame
    ASSERT_EQ(rb.size(), ra.size());
    EXPECT_EQ(rb, ra);
    EXPECT_TRUE(std::equal(ra.begin(), ra.end(), v.begin()));
    // the leader's block went on past the sync without a gap
    EXPECT_TRUE(std::equal(leaderBlock.begin(), leaderBlock.end(), v.begin() + 2048 * 2));
    ASSERT_TRUE(vlt::ringStats(a, sa) && vlt::ringStats(b, sb));
    EXPECT_TRUE(sa.leader);
    EXPECT_EQ(sb.takeovers, 0);
    EXPECT_EQ(sb.dropped, 0);
    for (HSTREAM h : {a, b, src, f}) BASS_StreamFree(h);
}

// A source is read through its splits only while it has any; once the last
// one is freed it reads directly, joins a mixer or is split afresh.
TEST(Split, SourceReadsDirectlyAgainAfterItsLastSplit) {
    auto v = ramp(20000, 2);
    HSTREAM f = openFile(fixtures::write("splitlast", Format::WavFloat, v, 2, 44100));
    HSTREAM src = BASS_Mixer_StreamCreate(44100, 2, kChain);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(src, f, kPlayerJoin));
    float x[2 * 64];
    for (int round = 0; round < 2; ++round) {
        HSTREAM a = BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr);
        HSTREAM b = BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(BASS_ChannelGetData(a, x, sizeof x), DWORD(sizeof x));
        EXPECT_EQ(BASS_ChannelGetData(src, x, sizeof x), DWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
        ASSERT_TRUE(BASS_StreamFree(a));
        EXPECT_EQ(BASS_ChannelGetData(src, x, sizeof x), DWORD(-1)) << "b still reads it";
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
        ASSERT_TRUE(BASS_StreamFree(b));
        // where the splits left it
        const QWORD at = BASS_ChannelGetPosition(src, BASS_POS_BYTE);
        ASSERT_EQ(BASS_ChannelGetData(src, x, sizeof x), DWORD(sizeof x)) << BASS_ErrorGetCode();
        EXPECT_EQ(x[0], v[size_t(at / 8) * 2]);
    }
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, kChain);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(m, src, kChainJoin));
    EXPECT_EQ(BASS_Split_StreamCreate(src, BASS_STREAM_DECODE, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    for (HSTREAM h : {m, src, f}) BASS_StreamFree(h);
}

}  // namespace
