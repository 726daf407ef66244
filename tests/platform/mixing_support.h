// What the tests of mixers and of split and push streams share: the flags
// of the program's chains, recognisable samples, and pulling in blocks.
#pragma once

#include "audio_fixtures.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mixing {

constexpr DWORD kChain = 0x220100;  // float, decode, nonstop
constexpr DWORD kPlayerJoin = 0x802000;
constexpr DWORD kChainJoin = 0x402000;

// Distinct sample values, so a sample identifies its position.
inline std::vector<float> ramp(long frames, int chans) {
    std::vector<float> v(size_t(frames) * chans);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c) v[size_t(i) * chans + c] = float((i * 7919 + c * 17) % 20011) / 20011.0f - 0.5f;
    return v;
}

inline HSTREAM openFile(const std::string &path, DWORD flags = 0x220100) {
    HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, flags);
    EXPECT_NE(h, 0u) << BASS_ErrorGetCode();
    return h;
}

inline std::vector<float> pull(HSTREAM h, long frames, int chans, long block) {
    std::vector<float> out(size_t(frames) * chans);
    long done = 0;
    while (done < frames) {
        long n = std::min(block, frames - done);
        DWORD got = BASS_ChannelGetData(h, &out[size_t(done) * chans], DWORD(n * chans * 4));
        EXPECT_EQ(got, DWORD(n * chans * 4));
        if (got != DWORD(n * chans * 4)) break;
        done += n;
    }
    return out;
}

}  // namespace mixing
