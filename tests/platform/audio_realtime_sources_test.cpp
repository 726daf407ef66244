// Sources that reader threads fill mix without allocating on the pulling
// thread: the counting allocator of realtime_support watches it.
#include "cd_drive.h"
#include "hang_limit.h"
#include "realtime_support.h"
#include "url_test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace realtime;

// Sources that reader threads fill (a CD track, an internet stream that
// changes its title every few hundred milliseconds) mix without allocating:
// their rings, the announcing of the titles and the META syncs included.
TEST_F(Realtime, CdAndUrlSourcesMixWithoutAllocating) {
    const std::string bin = fixtures::dir() + "/rt-disc.bin", cue = fixtures::dir() + "/rt-disc.cue";
    {
        std::vector<int16_t> s(size_t(75 * 4) * 588 * 2);  // four seconds
        for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(8000 * std::sin(double(i / 2) * 0.05));
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char *>(s.data()), std::streamsize(s.size() * 2));
        std::ofstream(cue) << "FILE \"rt-disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    }
    vlt::setCdDriveImages({cue});
    const auto sig = fixtures::signal(44100 * 4, 2, 44100);
    const std::string mp3 = testnet::readFile(fixtures::write("rt-radio.mp3", fixtures::Format::Mp3, sig, 2, 44100));
    testnet::Server server;
    server.route("/radio", [&mp3](testnet::Conn &c, const std::string &) {
        c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 4096\r\n\r\n");
        testnet::sendIcy(c, mp3, 4096, [](int block) { return "StreamTitle='Title " + std::to_string(block) + "';"; });
    });
    HSTREAM cd = BASS_CD_StreamCreate(0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    HSTREAM url = BASS_StreamCreateURL(server.url("/radio").c_str(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(cd, 0u);
    ASSERT_NE(url, 0u);
    std::atomic<int> metas{0};
    ASSERT_NE(BASS_ChannelSetSync(url, BASS_SYNC_META, 0, countSync, &metas), 0u);
    HSTREAM m = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, cd, 0));
    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(m, url, 0));
    std::vector<float> buf(size_t(kBlock) * 2);
    // paced like a device, so that the readers keep ahead
    auto pull = [&](double seconds) {
        float peak = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < long(seconds * 44100 / kBlock); ++i) {
            EXPECT_EQ(BASS_ChannelGetData(m, buf.data(), DWORD(buf.size() * sizeof(float))), DWORD(buf.size() * sizeof(float)));
            for (float v : buf) peak = std::max(peak, std::fabs(v));
            std::this_thread::sleep_until(start + std::chrono::microseconds(long(double(i + 1) * kBlock * 1e6 / 44100)));
        }
        return peak;
    };
    pull(0.5);
    const int metasBefore = metas.load();
    long allocs = 0;
    float peak = 0;
    {
        Watch w;
        peak = pull(2.0);
        allocs = w.count();
    }
    EXPECT_EQ(allocs, 0) << "the mixing thread allocated (the first ones are traced above)";
    EXPECT_GT(peak, 0.3f);
    // titles changed while it was watched; the sync thread tells of them
    EXPECT_TRUE(hang::waitUntil([&] { return metas.load() - metasBefore >= 4; })) << metas.load() - metasBefore;
    BASS_StreamFree(m);
    BASS_StreamFree(cd);
    BASS_StreamFree(url);
    vlt::setCdDriveImages({});
}

}  // namespace
