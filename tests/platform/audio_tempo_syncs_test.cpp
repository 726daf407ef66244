// Position and end syncs of tempo streams against those of plain streams, at
// the far end of the rates (a 1 kHz source, where a mixer's resampler reads
// a second ahead) and at a usual one, pulled themselves and by mixers at
// their rate and another: a position sync whose callback halts the stream
// has the sound end at its frame, and after the block an END came in, the
// mixer says it still holds exactly the sound that is still to come, as a
// player waits for it.
#include "audio_fixtures.h"
#include "mixing_support.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

using fixtures::Format;

namespace {

using namespace mixing;

struct Halt {
    HSTREAM chan = 0;
    std::atomic<int> fired{0};
    static void CALLBACK proc(HSYNC, DWORD, DWORD, void *user) {
        auto *h = static_cast<Halt *>(user);
        ++h->fired;
        if (h->chan) BASS_ChannelPause(h->chan);
    }
};

TEST(TempoSyncs, FireWhereTheFrameIsHeardAsOnPlainStreams) {
    struct Row {
        int rate, mixRate;  // mixRate 0: the stream pulled itself
        float tempo;
    };
    std::vector<Row> rows;
    for (int rate : {1000, 44100})
        for (int mixRate : {0, rate, rate == 1000 ? 44100 : 48000})
            for (float tempo : {0.0f, 50.0f}) rows.push_back({rate, mixRate, tempo});
    for (const Row &row : rows) {
        for (bool tempoStream : {false, true}) {
            if (!tempoStream && row.tempo != 0) continue;
            SCOPED_TRACE(std::string(tempoStream ? "tempo stream at " + std::to_string(int(row.tempo)) : "plain stream") +
                         ", source at " + std::to_string(row.rate) + " Hz, " +
                         (row.mixRate ? "in a mixer at " + std::to_string(row.mixRate) + " Hz" : "pulled itself"));
            const long frames = 4L * row.rate, at = 3L * row.rate / 2;
            std::vector<float> v(size_t(frames) * 2);
            for (long i = 0; i < frames; ++i) v[size_t(i) * 2] = v[size_t(i) * 2 + 1] = float(0.5 * std::sin(0.3 * double(i)));
            const std::string path = fixtures::write("tempo-syncs", Format::WavFloat, v, 2, row.rate);
            const int outRate = row.mixRate ? row.mixRate : row.rate;
            const double r = 1.0 + row.tempo / 100.0;
            const long block = std::max(1, outRate / 100);
            // the frame of the output a source frame is heard at
            const auto heardAt = [&](long frame) { return long(std::lround(double(frame) / r * outRate / row.rate)); };
            for (bool end : {false, true}) {
                SCOPED_TRACE(end ? "END" : "a position sync that halts");
                HSTREAM src = openFile(path), h = src;
                if (tempoStream) {
                    h = BASS_FX_TempoCreate(src, kChain | BASS_FX_FREESOURCE);
                    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_TEMPO, row.tempo));
                }
                Halt halt;
                halt.chan = end ? 0 : h;
                ASSERT_NE(BASS_ChannelSetSync(src, end ? BASS_SYNC_END | BASS_SYNC_MIXTIME : BASS_SYNC_POS | BASS_SYNC_MIXTIME,
                                              end ? 0 : QWORD(at) * 8, Halt::proc, &halt),
                          0u);
                HSTREAM pulled = h;
                if (row.mixRate) {
                    pulled = BASS_Mixer_StreamCreate(DWORD(row.mixRate), 2, kChain);
                    ASSERT_TRUE(BASS_Mixer_StreamAddChannel(pulled, h, BASS_MIXER_NORAMPIN));
                }
                // in blocks of 10 ms, to a second past the end
                std::vector<float> buf(size_t(block) * 2);
                long firedAfter = -1, held = -1, lastSound = -1;
                for (long k = 0; k < long(double(frames) / r * outRate / row.rate) + outRate; k += block) {
                    std::fill(buf.begin(), buf.end(), 0.0f);
                    BASS_ChannelGetData(pulled, buf.data(), DWORD(buf.size() * sizeof(float)));
                    for (long j = 0; j < block; ++j)
                        if (std::fabs(buf[size_t(j) * 2]) > 1e-4f) lastSound = k + j;
                    if (halt.fired.load() && firedAfter < 0) {
                        firedAfter = k + block;
                        held = row.mixRate ? long(VLT_Mixer_ChannelHeld(h)) : 0;
                    }
                }
                ASSERT_EQ(halt.fired.load(), 1);
                const long want = heardAt(end ? frames : at);
                // the source's last frame before the sync lies within two
                // frames of the output, its sine near zero there at most
                EXPECT_NEAR(double(lastSound + 1), double(want), 3.0 * outRate / row.rate + 2) << "frames heard";
                EXPECT_NEAR(double(held), double(std::max(0L, lastSound + 1 - firedAfter)), 3.0 * outRate / row.rate + 2)
                    << "frames the mixer said it still held after the sync's block, against the sound still to come";
                if (row.mixRate) BASS_StreamFree(pulled);
                BASS_StreamFree(h);
            }
        }
    }
}

}  // namespace
