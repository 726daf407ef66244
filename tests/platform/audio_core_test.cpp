// The handle table (stale handles stay stale), attribute values that are no
// number, and the sync thread's queue (no END or POS is lost when callbacks
// fall behind).
#include "audio_fixtures.h"
#include "internal.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using fixtures::Format;

namespace {

const DWORD kDecode = BASS_STREAM_DECODE;
const DWORD kFloat = BASS_SAMPLE_FLOAT;

// handle layout: slot index in the low 20 bits, generation above
uint32_t slotOf(DWORD h) { return h & 0xfffff; }
uint32_t genOf(DWORD h) { return h >> 20; }

struct Token : vlt::Object {
    Token() : Object(vlt::Kind::Fx) {}
};

// A player that still holds the handle of a stream it freed must never reach
// a stream made later: with the slot reused last in, first out and a 12-bit
// generation, the 4096th stream made after the free got the same handle.
TEST(Handles, AFreedStreamHandleNeverNamesALaterStream) {
    HSTREAM stale = BASS_Mixer_StreamCreate(44100, 2, kDecode | kFloat);
    ASSERT_NE(stale, 0u);
    ASSERT_TRUE(BASS_StreamFree(stale));
    BASS_CHANNELINFO info;
    for (int i = 0; i < 3 * 4096; ++i) {
        HSTREAM h = BASS_Mixer_StreamCreate(44100, 2, kDecode | kFloat);
        ASSERT_NE(h, 0u);
        ASSERT_NE(h, stale) << "after " << i << " streams";
        if (i % 1024 == 1023) {
            EXPECT_FALSE(BASS_ChannelGetInfo(stale, &info));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        }
        ASSERT_TRUE(BASS_StreamFree(h));
    }
    EXPECT_FALSE(BASS_StreamFree(stale));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// The busiest pattern a program has, one object made and freed over and over,
// 2^24 times through the table itself (the public calls around it cost more
// than the test may take under the sanitizers): the freed handle is never
// handed out again and stays invalid, and a live object keeps its handle.
TEST(Handles, StaleHandleStaysInvalidThrough2To24Cycles) {
    auto liveObj = std::make_shared<Token>();
    const DWORD live = vlt::registerObject(liveObj);
    auto tok = std::make_shared<Token>();
    const DWORD stale = vlt::registerObject(tok);
    ASSERT_NE(stale, 0u);
    vlt::unregisterObject(stale);
    long reusedSlot = 0;
    for (long i = 0; i < (1L << 24); ++i) {
        const DWORD h = vlt::registerObject(tok);
        if (h == 0 || h == stale || h == live) FAIL() << "cycle " << i << " gave " << h;
        if (slotOf(h) == slotOf(stale)) ++reusedSlot;
        vlt::unregisterObject(h);
        if ((i & 0xfffff) == 0) {
            ASSERT_EQ(vlt::lookupObject(stale, vlt::Kind::Fx), nullptr) << "cycle " << i;
        }
    }
    EXPECT_EQ(vlt::lookupObject(stale, vlt::Kind::Fx), nullptr);
    EXPECT_EQ(vlt::lookupObject(live, vlt::Kind::Fx), liveObj);
    // the freed slot itself went round until its generation ran out
    EXPECT_EQ(reusedSlot, 4095 - long(genOf(stale)));
    vlt::unregisterObject(live);
}

// Threads making, looking up and freeing handles at once (run under
// ThreadSanitizer in the test command): every thread sees its own objects
// and never another thread's freed ones.
TEST(Handles, ConcurrentUse) {
    const int kThreads = 4, kCycles = 50000;
    std::atomic<DWORD> lastFreed[kThreads];
    for (auto &a : lastFreed) a.store(0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            auto tok = std::make_shared<Token>();
            for (int i = 0; i < kCycles; ++i) {
                const DWORD h = vlt::registerObject(tok);
                if (h == 0 || vlt::lookupObject(h, vlt::Kind::Fx) != tok) ++wrong;
                const DWORD other = lastFreed[(t + 1) % kThreads].load();
                if (other && vlt::lookupObject(other, vlt::Kind::Fx)) ++wrong;
                vlt::unregisterObject(h);
                lastFreed[t].store(h);
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Only when every index is live or retired do retired slots come back (an
// index space of 2^20 slots takes some 2^32 objects to get there; the test
// lowers it). Creation never fails for want of a slot while some are retired.
TEST(Handles, RetiredSlotsComeBackOnlyWhenNoOtherIsFree) {
    auto tok = std::make_shared<Token>();
    const DWORD live = vlt::registerObject(tok);
    ASSERT_NE(live, 0u);
    vlt::limitHandleIndexesForTest(1);
    std::set<uint32_t> retired;
    bool revived = false;
    for (long i = 0; i < (1L << 26) && !revived; ++i) {
        const DWORD h = vlt::registerObject(tok);
        if (h == 0) {
            vlt::limitHandleIndexesForTest(0);
            FAIL() << "no slot after " << i << " objects";
        }
        if (genOf(h) == 1 && retired.count(slotOf(h))) revived = true;
        if (genOf(h) == 0xfff) retired.insert(slotOf(h));
        EXPECT_NE(h, live);
        vlt::unregisterObject(h);
    }
    EXPECT_TRUE(revived);
    EXPECT_EQ(vlt::lookupObject(live, vlt::Kind::Fx), tok);

    // every index live and none retired: creation fails instead of reusing one
    std::vector<DWORD> held;
    for (long i = 0; i < (1L << 20); ++i) {
        const DWORD h = vlt::registerObject(tok);
        if (h == 0) break;
        held.push_back(h);
    }
    EXPECT_EQ(vlt::registerObject(tok), 0u);
    vlt::limitHandleIndexesForTest(0);
    for (DWORD h : held) vlt::unregisterObject(h);
    vlt::unregisterObject(live);
    const DWORD after = vlt::registerObject(tok);
    EXPECT_NE(after, 0u);
    vlt::unregisterObject(after);
}

// Every channel call, from two threads at once, on a stream a third thread
// mixes at 44.1 kHz while a mix-time sync loops it (run under
// ThreadSanitizer in the test command; elsewhere it shows no call fails
// where it must not).
TEST(Concurrency, ChannelCallsWhileTheStreamIsMixed) {
    auto sig = fixtures::signal(4410, 2, 44100);
    const std::string path = fixtures::write("calls", Format::WavFloat, sig, 2, 44100);
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, 0x220100 | BASS_MIXER_BUFFER);
    HSTREAM f = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode | kFloat);
    ASSERT_NE(m, 0u);
    ASSERT_NE(f, 0u);
    SYNCPROC *loop = [](HSYNC, DWORD ch, DWORD, void *) { BASS_ChannelSetPosition(ch, 0, BASS_POS_BYTE); };
    ASSERT_NE(BASS_ChannelSetSync(f, BASS_SYNC_POS | BASS_SYNC_MIXTIME, 4000 * 8, loop, nullptr), 0u);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, f, 0x802000));
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread mixing([&] {
        std::vector<float> buf(256 * 2);
        while (!stop) {
            ASSERT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
            ++blocks;
        }
    });
    static std::atomic<int> fired{0};
    auto control = [&](unsigned seed) {
        std::mt19937 rng(seed);
        BASS_BFX_VOLUME vp{0, 0.5f};
        float value = 0;
        BASS_CHANNELINFO info;
        for (int i = 0; i < 3000; ++i) {
            switch (rng() % 12) {
                case 0: EXPECT_TRUE(BASS_ChannelSetPosition(f, QWORD(rng() % 4000) * 8, BASS_POS_BYTE)); break;
                case 1: EXPECT_NE(BASS_ChannelGetPosition(f, BASS_POS_BYTE), QWORD(-1)); break;
                case 2: BASS_ChannelPause(f); break;
                case 3: EXPECT_TRUE(BASS_ChannelPlay(f, FALSE)); break;
                case 4: EXPECT_TRUE(BASS_ChannelSetAttribute(f, BASS_ATTRIB_VOL, float(rng() % 100) / 100)); break;
                case 5: EXPECT_TRUE(BASS_ChannelSlideAttribute(f, BASS_ATTRIB_PAN, float(rng() % 3) - 1, 5)); break;
                case 6:
                    BASS_ChannelIsSliding(f, 0);
                    EXPECT_TRUE(BASS_ChannelGetAttribute(f, BASS_ATTRIB_PAN, &value));
                    break;
                case 7: {
                    HSYNC s = BASS_ChannelSetSync(f, BASS_SYNC_POS, QWORD(rng() % 4000) * 8,
                                                  [](HSYNC, DWORD, DWORD, void *) { ++fired; }, nullptr);
                    EXPECT_NE(s, 0u);
                    std::this_thread::yield();
                    EXPECT_TRUE(BASS_ChannelRemoveSync(f, s));
                    break;
                }
                case 8: {
                    HFX fx = BASS_ChannelSetFX(f, BASS_FX_BFX_VOLUME, int(rng() % 3));
                    EXPECT_NE(fx, 0u);
                    EXPECT_TRUE(BASS_FXSetParameters(fx, &vp));
                    std::this_thread::yield();
                    EXPECT_TRUE(BASS_ChannelRemoveFX(f, fx));
                    break;
                }
                case 9: BASS_Mixer_ChannelGetLevel(f); break;
                case 10: EXPECT_EQ(BASS_ChannelIsActive(f) == BASS_ACTIVE_STOPPED, false); break;
                default:
                    EXPECT_TRUE(BASS_ChannelGetInfo(f, &info));
                    EXPECT_EQ(BASS_ChannelGetLength(f, BASS_POS_BYTE), QWORD(4410 * 8));
                    break;
            }
        }
    };
    std::thread a(control, 1u), b(control, 2u);
    a.join();
    b.join();
    EXPECT_TRUE(hang::waitUntil([&] { return blocks.load() >= 100; }));
    stop = true;
    mixing.join();
    EXPECT_TRUE(BASS_StreamFree(f));
    EXPECT_TRUE(BASS_StreamFree(m));
}

// Splits of a mixer made and freed while another thread reads the mixer
// directly: each read gives data or NOTAVAIL, never a race on the split state.
TEST(Concurrency, DirectReadsWhileSplitsComeAndGo) {
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, 0x220100);
    ASSERT_NE(m, 0u);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<float> buf(512);
        while (!stop) {
            DWORD n = BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * 4));
            if (n == DWORD(-1)) {
                EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
            }
            BASS_ChannelGetLevel(m);
        }
    });
    for (int i = 0; i < 500; ++i) {
        HSTREAM s = BASS_Split_StreamCreate(m, kDecode, nullptr);
        ASSERT_NE(s, 0u);
        EXPECT_TRUE(BASS_StreamFree(s));
    }
    stop = true;
    reader.join();
    EXPECT_TRUE(BASS_StreamFree(m));
}

// ---- attributes ---------------------------------------------------------------------------
// A value that is no finite number, set or slid to, is refused and changes
// nothing: not the value, not a slide that runs, not what is played.
TEST(Attributes, NonFiniteValuesAreRefusedAndChangeNothing) {
    auto sig = fixtures::signal(44100, 2, 44100);
    const std::string path = fixtures::write("attrs", Format::WavFloat, sig, 2, 44100);
    HSTREAM src = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecode | kFloat);
    HSTREAM t = BASS_FX_TempoCreate(src, kDecode | kFloat | BASS_FX_FREESOURCE);
    ASSERT_NE(t, 0u);
    const struct {
        const char *name;
        DWORD attrib;
        float steady, slideTo;
    } attrs[] = {
        {"volume", BASS_ATTRIB_VOL, 0.7f, 0.2f},
        {"pan", BASS_ATTRIB_PAN, -0.3f, 0.5f},
        {"frequency", BASS_ATTRIB_FREQ, 40000.0f, 30000.0f},
        {"tempo", BASS_ATTRIB_TEMPO, 10.0f, -20.0f},
    };
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const auto &a : attrs) ASSERT_TRUE(BASS_ChannelSetAttribute(t, a.attrib, a.steady)) << a.name;
    for (const auto &a : attrs)
        for (float v : bad)
            for (DWORD slideMs : {0u, 500u}) {
                SCOPED_TRACE(testing::Message() << a.name << " " << (slideMs ? "slid" : "set") << " to " << v);
                const BOOL done = slideMs ? BASS_ChannelSlideAttribute(t, a.attrib, v, slideMs)
                                          : BASS_ChannelSetAttribute(t, a.attrib, v);
                EXPECT_FALSE(done);
                EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
                float now = 0;
                ASSERT_TRUE(BASS_ChannelGetAttribute(t, a.attrib, &now));
                EXPECT_EQ(now, a.steady);
                EXPECT_FALSE(BASS_ChannelIsSliding(t, a.attrib));
                EXPECT_FLOAT_EQ(BASS_FX_TempoGetRateRatio(t), 1.1f);
                // a slide under way goes on
                ASSERT_TRUE(BASS_ChannelSlideAttribute(t, a.attrib, a.slideTo, 60000));
                slideMs ? BASS_ChannelSlideAttribute(t, a.attrib, v, slideMs) : BASS_ChannelSetAttribute(t, a.attrib, v);
                EXPECT_TRUE(BASS_ChannelIsSliding(t, a.attrib));
                ASSERT_TRUE(BASS_ChannelSetAttribute(t, a.attrib, a.steady));
            }
    std::vector<float> out(4410 * 2);
    ASSERT_EQ(BASS_ChannelGetData(t, out.data(), DWORD(out.size() * 4)), DWORD(out.size() * 4));
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    EXPECT_TRUE(BASS_StreamFree(t));
}

// ---- the sync thread's queue ----------------------------------------------------------
struct Counts {
    std::mutex m;
    std::condition_variable cv;
    bool hold = true;  // the first callback waits until released
    bool holding = false;
    int pos = 0, end = 0, once = 0, meta = 0;
    std::string order;
};

void CALLBACK onPos(HSYNC, DWORD, DWORD, void *user) {
    auto *c = static_cast<Counts *>(user);
    std::unique_lock<std::mutex> lk(c->m);
    if (c->hold) {
        c->holding = true;
        c->cv.notify_all();
        c->cv.wait(lk, [c] { return !c->hold; });
    }
    ++c->pos;
    c->order += 'P';
    c->cv.notify_all();
}
void CALLBACK onEnd(HSYNC, DWORD, DWORD, void *user) {
    auto *c = static_cast<Counts *>(user);
    std::lock_guard<std::mutex> lk(c->m);
    ++c->end;
    c->order += 'E';
    c->cv.notify_all();
}
void CALLBACK onMeta(HSYNC, DWORD, DWORD, void *user) {
    auto *c = static_cast<Counts *>(user);
    std::lock_guard<std::mutex> lk(c->m);
    ++c->meta;
    c->cv.notify_all();
}
void CALLBACK onOnce(HSYNC, DWORD, DWORD, void *user) {
    auto *c = static_cast<Counts *>(user);
    std::lock_guard<std::mutex> lk(c->m);
    ++c->once;
    c->cv.notify_all();
}

// A callback that blocks the sync thread while a short stream is read round
// and round: thousands of POS and END events pile up, far more than the
// queue holds, and every one of them is delivered once the callback returns.
TEST(SyncQueue, NoEndOrPosIsLostWhenCallbacksFallBehind) {
    const long frames = 200;
    auto sig = fixtures::signal(frames, 2, 44100);
    HSTREAM h = BASS_StreamCreateFile(FALSE, fixtures::write("flood", Format::WavFloat, sig, 2, 44100).c_str(), 0, 0,
                                      kDecode | kFloat);
    ASSERT_NE(h, 0u);
    Counts c;
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS, 100 * 8, onPos, &c), 0u);
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, onEnd, &c), 0u);
    // a one-time sync fires once, also while the queue is flooded
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_ONETIME, 150 * 8, onOnce, &c), 0u);
    const int rounds = 3000;
    std::vector<float> buf(size_t(frames) * 2);
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)), DWORD(frames * 8)) << i;
        if (i == 0) {
            std::unique_lock<std::mutex> lk(c.m);
            ASSERT_TRUE(c.cv.wait_for(lk, hang::kLimit, [&] { return c.holding; }));
        }
        ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
    }
    // title changes of a stream (posted as its reader would) while the queue
    // is full: only the latest matters, one callback reports it
    HSYNC meta = BASS_ChannelSetSync(h, BASS_SYNC_META, 0, onMeta, &c);
    ASSERT_NE(meta, 0u);
    auto metaSync = std::static_pointer_cast<vlt::Sync>(vlt::lookupObject(meta, vlt::Kind::Sync));
    ASSERT_TRUE(metaSync);
    for (int i = 0; i < 500; ++i) vlt::postSync(metaSync, 0);
    {
        std::unique_lock<std::mutex> lk(c.m);
        c.hold = false;
        c.cv.notify_all();
        EXPECT_TRUE(c.cv.wait_for(lk, std::chrono::seconds(60),
                                  [&] { return c.pos == rounds && c.end == rounds && c.meta > 0; }))
            << c.pos << " POS and " << c.end << " END of " << rounds << ", " << c.meta << " META";
        EXPECT_EQ(c.once, 1);
        // what fitted in the queue kept its order
        ASSERT_GE(c.order.size(), 1000u);
        for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(c.order[i], i % 2 ? 'E' : 'P') << i;
    }
    // nothing more arrives later
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lk(c.m);
    EXPECT_EQ(c.pos, rounds);
    EXPECT_EQ(c.end, rounds);
    EXPECT_EQ(c.once, 1);
    EXPECT_EQ(c.meta, 1);
    BASS_StreamFree(h);
}

// Syncs set and removed by one thread while another reads the stream and the
// sync thread, held up for a while, works through a full queue (run under
// ThreadSanitizer in the test command). A removed sync's handle is dead at
// once and nothing is called on it after the stream is freed.
TEST(SyncQueue, SyncsSetAndRemovedWhileTheyFire) {
    const long frames = 200;
    auto sig = fixtures::signal(frames, 2, 44100);
    HSTREAM h = BASS_StreamCreateFile(FALSE, fixtures::write("churn", Format::WavFloat, sig, 2, 44100).c_str(), 0, 0,
                                      kDecode | kFloat);
    ASSERT_NE(h, 0u);
    static std::atomic<int> calls{0};
    static std::atomic<bool> slow{true};
    calls = 0;
    slow = true;
    SYNCPROC *proc = [](HSYNC, DWORD, DWORD, void *) {
        if (slow.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ++calls;
    };
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<float> buf(size_t(frames) * 2);
        for (int i = 0; i < 3000; ++i) {
            BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
            BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE);
        }
        done = true;
    });
    int setRemoved = 0;
    while (!done) {
        HSYNC p = BASS_ChannelSetSync(h, BASS_SYNC_POS, 100 * 8, proc, nullptr);
        HSYNC e = BASS_ChannelSetSync(h, BASS_SYNC_END, 0, proc, nullptr);
        ASSERT_NE(p, 0u);
        ASSERT_NE(e, 0u);
        std::this_thread::yield();
        EXPECT_TRUE(BASS_ChannelRemoveSync(h, p));
        EXPECT_TRUE(BASS_ChannelRemoveSync(h, e));
        EXPECT_FALSE(BASS_ChannelRemoveSync(h, p));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        ++setRemoved;
    }
    reader.join();
    // one that stays: its events are still being delivered while the stream goes
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, proc, nullptr), 0u);
    std::vector<float> buf(size_t(frames) * 2);
    for (int i = 0; i < 2000; ++i) {
        BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4));
        BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE);
    }
    EXPECT_TRUE(BASS_StreamFree(h));
    const int atFree = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(calls.load(), atFree + 1) << "callbacks went on after the stream was freed";
    EXPECT_GT(setRemoved, 0);
}

// What a real-time thread lets go of is released by the sync thread on its
// own, with no call into the layer to drain it, also after a quiet spell in
// which the thread has stopped looking often: it never sleeps more than a
// second between two looks, however long the spell.
TEST(SyncQueue, RetiredObjectsAreReleasedAlsoAfterAQuietSpell) {
    vlt::startSyncThread();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after a quiet spell" : "right after the last release");
        if (round == 0) {
            // a spell of eight looks with nothing to do
            const uint64_t from = vlt::syncThreadRest().looks;
            EXPECT_TRUE(hang::waitUntil([&] { return vlt::syncThreadRest().looks >= from + 8; }, std::chrono::milliseconds(20)))
                << "the sync thread stopped looking";
            EXPECT_LE(vlt::syncThreadRest().longestSleep.count(), 1000) << "ms the sync thread asked to sleep between two looks";
        }
        std::atomic<bool> released{false};
        std::thread::id releasedOn;
        std::shared_ptr<int> object(new int(round), [&](int* p) {
            releasedOn = std::this_thread::get_id();
            delete p;
            released = true;
        });
        std::thread::id realtimeId;
        std::thread realtime([&] {
            realtimeId = std::this_thread::get_id();
            vlt::markRealtimeThread();
            vlt::dispose(std::move(object));
        });
        realtime.join();
        ASSERT_TRUE(hang::waitUntil([&] { return released.load(); }));
        EXPECT_NE(releasedOn, realtimeId) << "the real-time thread ran the destructor";
    }
}

}  // namespace
