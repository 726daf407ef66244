// What a callback may call: from a mix-time sync the calls that work on
// channels go through, and in debug builds a call that blocks (devices,
// recordings, files, plug-ins) aborts with a message naming it. The same
// call from a sync on the sync thread is allowed.
#include "hang_limit.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A decoding mixer that never ends, with a source in it and a spare push
// stream: a mix-time sync at frame 1000 fires on the thread that pulls it.
struct Graph {
    HSTREAM mixer = 0, source = 0, spare = 0;
    Graph() {
        // The mixer is a decoding stream, so it only moves forward when pull reads from it.
        // NONSTOP keeps it producing silence even though the push source never gets data, and that
        // is what lets the position reach frame 1000.
        mixer = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        source = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
        spare = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
        // Only source joins the mixer, so ChannelPause and Mixer_ChannelRemove act on a mixer
        // channel, while spare stays outside as the target for PutData, Stop and Free.
        BASS_Mixer_StreamAddChannel(mixer, source, 0);
    }
    ~Graph() {
        BASS_StreamFree(source);
        BASS_StreamFree(spare);
        BASS_StreamFree(mixer);
    }
    // The position is in bytes: a stereo float frame is 2 × 4 = 8 bytes, so 1000 * 8 = 8000 is
    // frame 1000. kind is OR'd in, so BASS_SYNC_MIXTIME makes the sync fire inside the read, and 0
    // leaves it on the sync thread.
    HSYNC at1000(DWORD kind, SYNCPROC *proc, void *user) {
        return BASS_ChannelSetSync(mixer, BASS_SYNC_POS | kind, 1000 * 8, proc, user);
    }
    void pull() {
        // 4096 stereo frames, or 32768 bytes, so a single read covers frames 0 to 4095, crosses
        // frame 1000 and fires the sync during this call.
        std::vector<float> buf(4096 * 2);
        BASS_ChannelGetData(mixer, buf.data(), DWORD(buf.size() * 4));
    }
};

// Shared between the test and the callback through the sync's user pointer.
struct Allowed {
    Graph *g;
    std::atomic<int> fired{0};
    std::vector<int> results;  // one per call, in order
};

// Runs on the thread that is inside pull, with the mixer's handle as the channel argument. Each
// call's result is stored by position, so a failing one is reported by its index.
void CALLBACK allowedCalls(HSYNC, DWORD mixer, DWORD, void *user) {
    auto *a = static_cast<Allowed *>(user);
    const float frame[2] = {0.25f, 0.25f};
    // StreamPutData returns -1 on failure, so the comparison gives it the same
    // nonzero-means-success form as the BOOL calls in the list.
    a->results = {
        BASS_ChannelSlideAttribute(mixer, BASS_ATTRIB_VOL, 0.5f, 100),
        BASS_StreamPutData(a->g->spare, frame, sizeof frame) != DWORD(-1),
        BASS_ChannelPause(a->g->source),
        BASS_Mixer_ChannelRemove(a->g->source),
        BASS_ChannelStop(a->g->spare),
        BASS_StreamFree(a->g->spare),
    };
    // Counted only after the results are stored, so a count of 1 means the vector is complete.
    ++a->fired;
}

TEST(CallbackRules, ChannelCallsFromMixTimeSyncGoThrough) {
    Graph g;
    Allowed a;
    a.g = &g;
    ASSERT_NE(g.at1000(BASS_SYNC_MIXTIME, allowedCalls, &a), 0u);
    g.pull();
    // A mix-time sync has already run by the time pull returns, so the count is checked without
    // waiting.
    ASSERT_EQ(a.fired.load(), 1);
    for (size_t i = 0; i < a.results.size(); ++i) EXPECT_TRUE(a.results[i]) << "call " << i;
    // The Mixer_ChannelRemove made inside the callback took effect: the source now belongs to no
    // mixer.
    EXPECT_EQ(BASS_Mixer_ChannelGetMixer(g.source), 0u);
}

// A plain sync (kind 0) runs on the sync thread, where opening a file is allowed. The missing path
// makes the open fail, so the error code can be checked.
void CALLBACK openFile(HSYNC, DWORD, DWORD, void *user) {
    auto *code = static_cast<std::atomic<int> *>(user);
    // Only a failed open stores a code; after a successful open, code stays -1 and the wait in the
    // test runs out.
    if (BASS_StreamCreateFile(FALSE, "/nonexistent/take.wav", 0, 0, BASS_STREAM_DECODE) == 0)
        code->store(BASS_ErrorGetCode());
}

TEST(CallbackRules, FileOpenFromSyncThreadIsAllowed) {
    Graph g;
    std::atomic<int> code{-1};
    ASSERT_NE(g.at1000(0, openFile, &code), 0u);
    g.pull();
    // The sync runs apart from pull, so the test waits for code to leave its initial -1.
    EXPECT_TRUE(hang::waitUntil([&] { return code.load() >= 0; })) << "the sync never ran";
    EXPECT_EQ(code.load(), BASS_ERROR_FILEOPEN);
}

#ifndef NDEBUG
// Each of these makes one blocking call from a mix-time sync. The test expects the process to die
// at that call, so its arguments do not have to be usable.
void CALLBACK callCreateFile(HSYNC, DWORD, DWORD, void *) {
    BASS_StreamCreateFile(FALSE, "/nonexistent/take.wav", 0, 0, BASS_STREAM_DECODE);
}
void CALLBACK callPluginLoad(HSYNC, DWORD, DWORD, void *) { BASS_PluginLoad("/nonexistent/plugin.so", 0); }
void CALLBACK callInit(HSYNC, DWORD, DWORD, void *) { BASS_Init(0, 44100, 0, nullptr, nullptr); }
void CALLBACK callFree(HSYNC, DWORD, DWORD, void *) { BASS_Free(); }
void CALLBACK callRecordInit(HSYNC, DWORD, DWORD, void *) { BASS_RecordInit(-1); }
void CALLBACK callRecordStart(HSYNC, DWORD, DWORD, void *) { BASS_RecordStart(44100, 2, 0, nullptr, nullptr); }
void CALLBACK callSetDevice(HSYNC, DWORD mixer, DWORD, void *) { BASS_ChannelSetDevice(mixer, 1); }
void CALLBACK callTags(HSYNC, DWORD mixer, DWORD, void *) { TAGS_Read(mixer, "%TITL"); }
#endif

TEST(CallbackRules, BlockingCallFromMixTimeSyncAbortsInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled into debug builds only";
#else
    // The "threadsafe" style re-runs the test binary for each death instead of forking a process
    // that already has threads running. For that reason each case builds its own Graph inside the
    // statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *name;
        SYNCPROC *proc;
    } cases[] = {
        {"BASS_StreamCreateFile", callCreateFile}, {"BASS_PluginLoad", callPluginLoad},
        {"BASS_Init", callInit},                   {"BASS_Free", callFree},
        {"BASS_RecordInit", callRecordInit},       {"BASS_RecordStart", callRecordStart},
        {"BASS_ChannelSetDevice", callSetDevice},  {"TAGS_Read", callTags},
    };
    for (const auto &c : cases) {
        // The second argument is a regular expression. Every name in the table is letters and
        // underscores only, so it matches itself; the streamed c.name labels the failing case.
        EXPECT_DEATH(
            {
                Graph g;
                g.at1000(BASS_SYNC_MIXTIME, c.proc, nullptr);
                g.pull();
            },
            std::string(c.name) + " called from a mix-time sync callback")
            << c.name;
    }
#endif
}

}  // namespace
