// Recording on ALSA with a private configuration: a file PCM with an input
// file stands for a microphone.
#include "alsa_test_config.h"
#include "audio_fixtures.h"
#include "hang_limit.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

const long kInFrames = 48000 * 6;
std::string micIn;

// the microphone's samples: every left sample distinct, right = half of left
float inLeft(long i) { return float(i + 1) / 524288.0f; }

struct Collector {
    std::mutex m;
    std::vector<char> bytes;
    std::atomic<int> calls{0};
    std::atomic<bool> afterStop{false};
    std::thread::id thread;
    size_t size() {
        std::lock_guard<std::mutex> g(m);
        return bytes.size();
    }
};

BOOL CALLBACK collect(HRECORD, const void *buf, DWORD len, void *user) {
    auto *c = static_cast<Collector *>(user);
    std::lock_guard<std::mutex> g(c->m);
    c->bytes.insert(c->bytes.end(), static_cast<const char *>(buf), static_cast<const char *>(buf) + len);
    c->thread = std::this_thread::get_id();
    ++c->calls;
    return TRUE;
}

bool waitFor(Collector &c, size_t bytes) {
    return hang::waitUntil([&] { return c.size() >= bytes; });
}

bool waitUntil(const std::atomic<bool> &flag) {
    return hang::waitUntil([&] { return flag.load(); });
}

// Runs a scenario on a thread of its own. One that has not ended within the
// bound is deadlocked: the process ends with a message instead of hanging
// the test run.
void withinOrAbort(std::chrono::seconds bound, const std::string &what, const std::function<void()> &scenario) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread t([&] {
        scenario();
        done.set_value();
    });
    if (ended.wait_for(bound) != std::future_status::ready) {
        std::fprintf(stderr, "DEADLOCK: %s did not finish within %lld s\n", what.c_str(), (long long)bound.count());
        std::fflush(stderr);
        std::abort();
    }
    t.join();
}

class Recording : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        micIn = fixtures::dir() + "/mic.raw";
        std::vector<float> in(size_t(kInFrames) * 2);
        for (long i = 0; i < kInFrames; ++i) {
            in[size_t(i) * 2] = inLeft(i);
            in[size_t(i) * 2 + 1] = 0.5f * inLeft(i);
        }
        alsacfg::writeFloats(micIn, in);
        alsacfg::write({{"mic", "Microphone", "", micIn}});
    }
};

TEST_F(Recording, DeviceListAndInfo) {
    BASS_DEVICEINFO info;
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_STREQ(info.driver, "default");
    EXPECT_FALSE(info.flags & BASS_DEVICE_ENABLED);  // no sound card here
    const int n = alsacfg::recordNumber("mic");
    ASSERT_GE(n, 1);
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(DWORD(n), &info));
    EXPECT_STREQ(info.name, "Microphone");
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED));

    EXPECT_FALSE(BASS_RecordSetDevice(DWORD(n)));  // not open
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    ASSERT_TRUE(BASS_RecordInit(n));
    EXPECT_FALSE(BASS_RecordInit(n));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(BASS_RecordSetDevice(DWORD(n)));
    BASS_RECORDINFO ri;
    ASSERT_TRUE(BASS_RecordGetInfo(&ri));
    EXPECT_EQ(ri.formats >> 24, 2u);
    EXPECT_EQ(ri.inputs, 1u);
    EXPECT_FALSE(ri.singlein);
    EXPECT_EQ(ri.freq, 48000u);
    EXPECT_STREQ(BASS_RecordGetInputName(0), "Microphone");
    EXPECT_EQ(BASS_RecordGetInputName(1), nullptr);
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(DWORD(n), &info));
    EXPECT_TRUE(info.flags & BASS_DEVICE_INIT);
    ASSERT_TRUE(BASS_RecordFree());
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(DWORD(n), &info));
    EXPECT_FALSE(info.flags & BASS_DEVICE_INIT);
    EXPECT_FALSE(BASS_RecordSetDevice(DWORD(n)));
}

// Two recordings on one device, at the device's format and at another rate,
// channel count and sample size: the first gets the input file's samples in
// order and unchanged, the second its mono mix at the other rate; both on a
// thread of their own. After a stop no callback comes.
TEST_F(Recording, CaptureFansOutInOrderAndStops) {
    const int n = alsacfg::recordNumber("mic");
    ASSERT_TRUE(BASS_RecordInit(n));
    Collector exact, other;
    HRECORD r1 = BASS_RecordStart(48000, 2, BASS_SAMPLE_FLOAT, collect, &exact);
    HRECORD r2 = BASS_RecordStart(44100, 1, 0, collect, &other);
    ASSERT_NE(r1, 0u);
    ASSERT_NE(r2, 0u);
    ASSERT_TRUE(waitFor(exact, 48000 * 8 / 2));
    ASSERT_TRUE(waitFor(other, 44100 * 2 / 2));

    // first recording: a contiguous run of the input, from wherever the
    // capture was when it started
    {
        std::lock_guard<std::mutex> g(exact.m);
        std::vector<float> got(exact.bytes.size() / 4);
        std::memcpy(got.data(), exact.bytes.data(), got.size() * 4);
        const long start = std::lround(got[0] * 524288.0f) - 1;
        ASSERT_GE(start, 0);
        for (size_t f = 0; f + 1 < got.size(); f += 2) {
            const long i = start + long(f / 2);
            ASSERT_EQ(got[f], inLeft(i)) << "frame " << f / 2;
            ASSERT_EQ(got[f + 1], 0.5f * inLeft(i)) << "frame " << f / 2;
        }
        EXPECT_NE(exact.thread, std::this_thread::get_id());
    }
    // second recording: 16-bit mono at 44.1 kHz, rising like the input
    {
        std::lock_guard<std::mutex> g(other.m);
        std::vector<int16_t> got(other.bytes.size() / 2);
        std::memcpy(got.data(), other.bytes.data(), got.size() * 2);
        ASSERT_GT(got.size(), 4410u);
        // past the resampler's first milliseconds the mix (0.75 of the left) rises steadily
        long falls = 0;
        for (size_t k = 1000; k + 1 < got.size(); ++k) falls += got[k + 1] < got[k] - 2;
        EXPECT_EQ(falls, 0);
        EXPECT_GT(got.back(), got[1000]);
        EXPECT_NE(other.thread, exact.thread);
    }

    ASSERT_TRUE(BASS_ChannelStop(r1));
    const int calls = exact.calls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(exact.calls.load(), calls) << "no callback after the stop";
    EXPECT_EQ(BASS_ChannelIsActive(r1), DWORD(BASS_ACTIVE_STOPPED));
    // the other recording goes on
    const size_t before = other.size();
    EXPECT_TRUE(hang::waitUntil([&] { return other.size() > before; })) << "stayed at " << before << " bytes";

    ASSERT_TRUE(BASS_RecordSetDevice(DWORD(n)));
    ASSERT_TRUE(BASS_RecordFree());
    const int calls2 = other.calls.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(other.calls.load(), calls2);
    EXPECT_FALSE(BASS_ChannelStop(r2));  // freed with the device
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// A recording stopped or freed from inside its own callback: the call
// succeeds, the callback is never called again, and the recording stays
// valid for the rest of the callback and its return, however soon the other
// threads let go of it.
enum class Ender { ChannelStop, StreamFree, RecordFree };

struct SelfEnd {
    Ender how;
    std::atomic<int> calls{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> returned{false};
};

BOOL CALLBACK endSelf(HRECORD h, const void *, DWORD, void *user) {
    auto *s = static_cast<SelfEnd *>(user);
    if (++s->calls > 1) return TRUE;
    switch (s->how) {
        case Ender::ChannelStop: s->ended = BASS_ChannelStop(h) != 0; break;
        case Ender::StreamFree: s->ended = BASS_StreamFree(h) != 0; break;
        case Ender::RecordFree: s->ended = BASS_RecordFree() != 0; break;
    }
    // time for the capture and sync threads to drop what they hold of it
    std::this_thread::sleep_for(150ms);
    s->returned = true;
    return TRUE;
}

TEST_F(Recording, EndedFromItsOwnCallback) {
    const int n = alsacfg::recordNumber("mic");
    for (Ender how : {Ender::ChannelStop, Ender::StreamFree, Ender::RecordFree}) {
        SCOPED_TRACE(int(how));
        withinOrAbort(2 * hang::kLimit, "a recording ended from its own callback", [&] {
            ASSERT_TRUE(BASS_RecordInit(n));
            SelfEnd s;
            s.how = how;
            HRECORD h = BASS_RecordStart(44100, 1, 0, endSelf, &s);
            ASSERT_NE(h, 0u);
            ASSERT_TRUE(waitUntil(s.returned));
            std::this_thread::sleep_for(100ms);
            EXPECT_TRUE(s.ended);
            EXPECT_EQ(s.calls.load(), 1) << "called again after it ended";
            EXPECT_FALSE(BASS_ChannelStop(h));
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
            ASSERT_TRUE(BASS_RecordSetDevice(DWORD(n)) || how == Ender::RecordFree);
            EXPECT_EQ(BASS_RecordFree() != 0, how != Ender::RecordFree);
        });
    }
}

// A recording stopped from another thread while its callback calls into the
// layer, also into calls that take the graph lock: the stop waits for the
// callback to return, the callback's call goes through, and neither waits
// for the other for ever.
enum class Inner { MixerRemove, FreeStream, PutData };

struct Crossing {
    Inner call;
    HSTREAM mixer = 0, source = 0;
    std::atomic<bool> entered{false}, stopping{false}, returned{false};
    std::atomic<int> calls{0};
    std::atomic<bool> callOk{false};
};

BOOL CALLBACK callWhileStopped(HRECORD, const void *buf, DWORD len, void *user) {
    auto *c = static_cast<Crossing *>(user);
    if (++c->calls > 1) return TRUE;
    c->entered = true;
    waitUntil(c->stopping);
    // the stopping thread is inside its stop call by now
    std::this_thread::sleep_for(50ms);
    switch (c->call) {
        case Inner::MixerRemove: c->callOk = BASS_Mixer_ChannelRemove(c->source) != 0; break;
        case Inner::FreeStream: c->callOk = BASS_StreamFree(c->source) != 0; break;
        case Inner::PutData: c->callOk = BASS_StreamPutData(c->source, buf, len) != DWORD(-1); break;
    }
    c->returned = true;
    return TRUE;
}

TEST_F(Recording, StoppedWhileItsCallbackCallsIn) {
    const int n = alsacfg::recordNumber("mic");
    struct Case {
        Ender stopper;
        Inner call;
    };
    const Case cases[] = {
        {Ender::ChannelStop, Inner::MixerRemove},
        {Ender::ChannelStop, Inner::FreeStream},
        {Ender::StreamFree, Inner::PutData},
        {Ender::RecordFree, Inner::FreeStream},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "stopper " << int(k.stopper) << ", call " << int(k.call));
        withinOrAbort(2 * hang::kLimit, "a recording stopped while its callback calls in", [&] {
            ASSERT_TRUE(BASS_RecordInit(n));
            Crossing c;
            c.call = k.call;
            c.mixer = BASS_Mixer_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            c.source = BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
            ASSERT_TRUE(BASS_Mixer_StreamAddChannel(c.mixer, c.source, 0));
            HRECORD h = BASS_RecordStart(48000, 2, 0, callWhileStopped, &c);
            ASSERT_NE(h, 0u);
            ASSERT_TRUE(waitUntil(c.entered));
            c.stopping = true;
            switch (k.stopper) {
                case Ender::ChannelStop: EXPECT_TRUE(BASS_ChannelStop(h)); break;
                case Ender::StreamFree: EXPECT_TRUE(BASS_StreamFree(h)); break;
                case Ender::RecordFree: EXPECT_TRUE(BASS_RecordFree()); break;
            }
            EXPECT_TRUE(c.returned) << "the stop returned while the callback ran";
            EXPECT_TRUE(c.callOk);
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(c.calls.load(), 1);
            if (k.stopper != Ender::RecordFree) {
                EXPECT_TRUE(BASS_RecordFree());
            }
            BASS_StreamFree(c.source);
            EXPECT_TRUE(BASS_StreamFree(c.mixer));
        });
    }
}

}  // namespace
