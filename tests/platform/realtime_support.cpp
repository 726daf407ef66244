// The counting allocator (every allocator entry point of the process
// replaced, so defined here once for the whole binary) and the chains the
// realtime tests pull.
#include "realtime_support.h"

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- counting allocator ------------------------------------------------------------
extern "C" {
// The replacement entry points below hand the real work to these glibc functions; calling malloc
// or free here instead would re-enter the replacements.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace realtime {
// Set per thread by the tests. Only a thread that sets it has its allocations added to gWatched
// and its frees to gFreed; other threads allocate uncounted.
thread_local bool tWatch = false;
std::atomic<long> gWatched{0};
std::atomic<long> gFreed{0};
}  // namespace realtime

namespace {
using realtime::gFreed;
using realtime::gWatched;
using realtime::tWatch;
// True while noteAlloc runs. backtrace and snprintf may allocate, and this flag keeps those
// allocations from being counted, traced, or recursing back into noteAlloc.
thread_local bool tInside = false;
// Slots of seen handed out so far. Once 32 call paths have been traced, new paths are still
// counted but no longer printed.
std::atomic<int> gTraces{0};

// Counts an allocation of a watched thread; the first of each call path
// prints where it comes from, so a failure names its culprits.
void noteAlloc(size_t size) {
    if (!tWatch || tInside) return;
    gWatched.fetch_add(1, std::memory_order_relaxed);
    tInside = true;
    void *frames[40];
    int depth = backtrace(frames, 40);
    uintptr_t key = 0;
    // Frames 0 and 1 are noteAlloc and the allocator entry, so the key mixes frames 2 to 9 as
    // key*31+frame. Calls from the same place give the same key; a shallower stack stops the
    // mixing early.
    for (int i = 2; i < depth && i < 10; ++i) key = key * 31 + uintptr_t(frames[i]);
    static std::atomic<uintptr_t> seen[32];
    bool known = false;
    for (auto &k : seen) known = known || k.load() == key;
    // A known path gets 32, which prints nothing. A new path takes the next slot, and fetch_add
    // gives each caller a slot of its own.
    int t = known ? 32 : gTraces.fetch_add(1);
    if (t < 32) {
        seen[t].store(key);
        char head[96];
        int n = std::snprintf(head, sizeof head, "\n--- allocation of %zu bytes on a watched thread:\n", size);
        // Output goes straight to descriptor 2 from a stack buffer, and backtrace_symbols_fd
        // writes the symbols to the descriptor instead of returning an allocated array.
        if (n > 0) (void)!::write(2, head, size_t(n));
        backtrace_symbols_fd(frames, depth < 16 ? depth : 16, 2);
    }
    tInside = false;
}

// Used by memalign, aligned_alloc, posix_memalign and aligned new. An alignment below pointer size
// is raised to it (4 becomes 8 on a 64-bit build), and size 0 becomes 1.
void *alignedAlloc(size_t align, size_t size) {
    noteAlloc(size);
    return __libc_memalign(align < sizeof(void *) ? sizeof(void *) : align, size ? size : 1);
}
}  // namespace

extern "C" {
void *malloc(size_t size) {
    noteAlloc(size);
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    // The size shown in the trace is the product n*size.
    noteAlloc(n * size);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    // Every realloc counts as one allocation, whether it grows, shrinks or moves the block.
    noteAlloc(size);
    return __libc_realloc(p, size);
}
void free(void *p) {
    // Null frees and frees made inside noteAlloc are left out, matching what noteAlloc counts.
    if (p && tWatch && !tInside) gFreed.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
void *memalign(size_t align, size_t size) { return alignedAlloc(align, size); }
void *aligned_alloc(size_t align, size_t size) { return alignedAlloc(align, size); }
int posix_memalign(void **out, size_t align, size_t size) {
    void *p = alignedAlloc(align, size);
    // On failure *out is left as it was.
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

void *operator new(size_t n) {
    // Every C++ allocation goes through the replaced malloc, so it is counted like a C one. Size 0
    // becomes 1 byte, so each new returns a usable pointer or throws.
    void *p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return malloc(n ? n : 1); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return malloc(n ? n : 1); }
// Over-aligned new goes through alignedAlloc, so it is counted once.
void *operator new(size_t n, std::align_val_t a) {
    void *p = alignedAlloc(size_t(a), n);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return alignedAlloc(size_t(a), n); }
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept { return alignedAlloc(size_t(a), n); }
// Every delete form, sized and aligned included, ends in the replaced free, so it counts toward
// gFreed.
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete(void *p, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { free(p); }

namespace realtime {

// Runs at mix time when the loop's end position is reached. It sets the position back to l->start
// and counts one wrap. user must be a Loop that lives as long as the sync.
void CALLBACK loopBack(HSYNC, DWORD channel, DWORD, void *user) {
    auto *l = static_cast<Loop *>(user);
    BASS_ChannelSetPosition(channel, l->start, BASS_POS_BYTE);
    l->wraps.fetch_add(1);
}

// user must point to a std::atomic<int>; each firing adds one.
void CALLBACK countSync(HSYNC, DWORD, DWORD, void *user) { static_cast<std::atomic<int> *>(user)->fetch_add(1); }

HSTREAM openFile(const std::string &path) {
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, 0x220100);
    // A failed open is reported with the path and the error code, and 0 is returned.
    EXPECT_NE(h, 0u) << path << " " << BASS_ErrorGetCode();
    return h;
}

// Both positions are seconds converted to bytes of h itself. A failed sync ends only setLoop, as a
// fatal failure the caller can check.
void setLoop(HSTREAM h, double from, double to, Loop &l) {
    l.start = BASS_ChannelSeconds2Bytes(h, from);
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME, BASS_ChannelSeconds2Bytes(h, to), loopBack, &l), 0u);
}

// Two chains are built. The virtual one runs at 96000 Hz, vm into vl into vo. The hardware one
// runs at kHw, hm into hl into ho. vo is split twice: split1 feeds hm and split2 feeds h2, so
// pulling ho and h2 both draw on the virtual chain.
Rig::Rig() {
    const auto sig = fixtures::signal(kHw * 3, 2, kHw);
    wav = fixtures::write("rt_wav", Format::WavFloat, sig, 2, kHw);
    mp3 = fixtures::write("rt_mp3", Format::Mp3, sig, 2, kHw);
    ogg = fixtures::write("rt_ogg", Format::Ogg, sig, 2, kHw);
    flac = fixtures::write("rt_flac", Format::Flac16, sig, 2, kHw);
    // The plug-in is loaded once per process; later Rigs only re-check the stored result.
    static const bool plugin = [] {
        const char *path = std::getenv("VLT_FLAC_PLUGIN");
        return path && BASS_PluginLoad(path, 0) != 0;
    }();
    EXPECT_TRUE(plugin) << "the FLAC plug-in (VLT_FLAC_PLUGIN)";

    vm = BASS_Mixer_StreamCreate(96000, 2, kChain);
    vl = BASS_Mixer_StreamCreate(96000, 2, kChain);
    vo = BASS_Mixer_StreamCreate(96000, 2, kChain);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vl, vm, kChainJoin));
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vo, vl, kChainJoin));
    hm = BASS_Mixer_StreamCreate(kHw, 2, kChain);
    hl = BASS_Mixer_StreamCreate(kHw, 2, kChain);
    ho = BASS_Mixer_StreamCreate(kHw, 2, kChain);
    h2 = BASS_Mixer_StreamCreate(kHw, 2, kChain);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hl, hm, kChainJoin));
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(ho, hl, kChainJoin));
    split1 = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
    split2 = BASS_Split_StreamCreate(vo, BASS_STREAM_DECODE, nullptr);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, split1, kChainJoin));
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(h2, split2, kChainJoin));

    // hardware output: a looping WAV with volume and pan, pulled as it is
    fWav = openFile(wav);
    BASS_ChannelSetAttribute(fWav, BASS_ATTRIB_VOL, 0.5f);
    BASS_ChannelSetAttribute(fWav, BASS_ATTRIB_PAN, -0.3f);
    setLoop(fWav, 0.5, 2.5, loopWav);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, fWav, kPlayerJoin));
    // hardware output: an MP3 at +20 % tempo with a volume effect, looping
    fMp3 = openFile(mp3);
    tempo = BASS_FX_TempoCreate(fMp3, 0x210100);
    EXPECT_NE(tempo, 0u);
    BASS_ChannelSetAttribute(tempo, BASS_ATTRIB_TEMPO, 20.0f);
    fx = BASS_ChannelSetFX(tempo, BASS_FX_BFX_VOLUME, 0);
    EXPECT_NE(fx, 0u);
    BASS_BFX_VOLUME v{0, 0.7f};
    EXPECT_TRUE(BASS_FXSetParameters(fx, &v));
    setLoop(tempo, 0.3, 2.8, loopTempo);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, tempo, kPlayerJoin));
    // hardware output: live input at 48 kHz
    push = BASS_StreamCreate(48000, 2, kChain, STREAMPROC_PUSH, nullptr);
    EXPECT_NE(push, 0u);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(hm, push, kChainJoin));
    pushBlock.assign(size_t(279) * 2, 0.05f);  // 256 frames at 48 kHz, about
    // virtual output: 44.1 kHz files resampled into 96 kHz, levels kept
    fOgg = openFile(ogg);
    BASS_ChannelSetAttribute(fOgg, BASS_ATTRIB_PAN, 0.4f);
    setLoop(fOgg, 0.3, 2.7, loopOgg);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fOgg, kPlayerJoin));
    fWav2 = openFile(wav);
    BASS_ChannelSetAttribute(fWav2, BASS_ATTRIB_VOL, 0.8f);
    setLoop(fWav2, 0.2, 2.9, loopWav2);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fWav2, kPlayerJoin));
    // virtual output: a FLAC file through the format plug-in, looping
    fFlac = openFile(flac);
    setLoop(fFlac, 0.1, 2.6, loopFlac);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fFlac, kPlayerJoin));
    // virtual output: a player that plays to its end and is started again
    fOnce = openFile(wav);
    EXPECT_NE(BASS_ChannelSetSync(fOnce, BASS_SYNC_END, 0, countSync, &ends), 0u);
    // fWav loops from 0.5 s to 2.5 s, so every lap passes 2.0 s and adds one to cues.
    EXPECT_NE(BASS_ChannelSetSync(fWav, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(fWav, 2.0), countSync, &cues), 0u);
    EXPECT_TRUE(BASS_Mixer_StreamAddChannel(vm, fOnce, kPlayerJoin));

    // Each buffer holds one block of stereo floats, which is the amount each step pulls.
    buf.resize(size_t(kBlock) * 2);
    buf2.resize(size_t(kBlock2) * 2);
}

// Each handle that was made is freed, outputs before the sources they draw on; a zero handle is
// skipped.
Rig::~Rig() {
    for (HSTREAM h : {ho, hl, hm, h2, vo, vl, vm, tempo, fWav, fOgg, fWav2, fOnce, fFlac, push})
        if (h) BASS_StreamFree(h);
}

void Rig::step() {
    // Feeds one block of live input before each pull, so the push stream has data to hand to hm.
    BASS_StreamPutData(push, pushBlock.data(), DWORD(pushBlock.size() * sizeof(float)));
    // A short read fails the test and returns from step; run checks for that before going on.
    ASSERT_EQ(BASS_ChannelGetData(ho, buf.data(), DWORD(buf.size() * sizeof(float))), DWORD(buf.size() * sizeof(float)));
    ASSERT_EQ(BASS_ChannelGetData(h2, buf2.data(), DWORD(buf2.size() * sizeof(float))), DWORD(buf2.size() * sizeof(float)));
}

float Rig::run(double seconds) {
    float peak = 0;
    // The count is truncated: if seconds*kHw/kBlock is 93.75, 93 blocks are pulled. The peak is
    // taken from ho's buffer only, not from h2's.
    const long blocks = long(seconds * kHw / kBlock);
    for (long i = 0; i < blocks; ++i) {
        step();
        if (::testing::Test::HasFatalFailure()) return peak;
        for (float s : buf) peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

void Realtime::SetUpTestSuite() {
    // backtrace loads its unwinder on first use: not while watching
    void *f[4];
    backtrace(f, 4);
}

}  // namespace realtime
