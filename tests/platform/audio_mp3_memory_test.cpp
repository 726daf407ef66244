// What a loaded MP3 that nobody plays holds: a show loads hundreds of them
// into its buttons, so each file stream at rest must stay small. Measured as
// the growth of the process's resident memory, in a process of its own.
#include "audio_fixtures.h"
#include "vltaudio.h"

#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using fixtures::Format;

namespace {

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Streams opened as a button's player loads its file: the whole file scanned,
// the first block read (the start of an auto-trim) and the stream cued at
// its start; the resident memory they added, per stream.
double kibPerLoadedStream(const std::string &path, int count, std::vector<HSTREAM> &streams) {
    malloc_trim(0);
    const long before = residentKiB();
    std::vector<float> block(2500 * 2);
    for (int i = 0; i < count; ++i) {
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
        if (!h) return -1;
        streams.push_back(h);
        BASS_ChannelGetData(h, block.data(), DWORD(block.size() * sizeof(float)));
        BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE);
    }
    return double(residentKiB() - before) / count;
}

TEST(Mp3Memory, AnIdleLoadedStreamHoldsLittle) {
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    const int rate = 44100;
    const auto sig = fixtures::signal(10 * rate, 2, rate);
    const std::string withInfo = fixtures::write("idle-info", Format::Mp3, sig, 2, rate);
    const std::string bare = fixtures::write("idle-bare", Format::Mp3, sig, 2, rate, "-t");
    // the same streams of a WAV file: what a file stream holds whatever its
    // format (its cued chunks, its handle)
    const std::string wav = fixtures::write("idle", Format::Wav16, sig, 2, rate);

    // the first streams of a process set up what all share (the reader
    // threads, the decoder's tables): not counted
    std::vector<HSTREAM> streams;
    ASSERT_GT(kibPerLoadedStream(withInfo, 4, streams), -1);
    ASSERT_GT(kibPerLoadedStream(wav, 4, streams), -1);

    const int count = 200;  // of each: well within the open files a process may have
    const double wavKib = kibPerLoadedStream(wav, count, streams);
    const double infoKib = kibPerLoadedStream(withInfo, count, streams);
    const double bareKib = kibPerLoadedStream(bare, count, streams);
    ASSERT_GT(wavKib, -1);
    ASSERT_GT(infoKib, -1);
    ASSERT_GT(bareKib, -1);
    std::printf("resident memory of an idle loaded stream: WAV %.1f KiB, MP3 with Info frame %.1f KiB, without %.1f KiB\n",
                wavKib, infoKib, bareKib);
    // an MP3 stream holds about 55 KiB more than a WAV stream, nearly all of
    // it libmpg123's decoder state; a 64 KiB read buffer kept by each stream
    // at rest would take it past the bound
    EXPECT_LT(infoKib - wavKib, 96.0);
    EXPECT_LT(bareKib - wavKib, 96.0);
    for (HSTREAM h : streams) BASS_StreamFree(h);
}

}  // namespace
