// What the effect tests share: a generated signal played through a mixer
// stream with effects on it.
#pragma once

#include "audio_fixtures.h"
#include "vltaudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fxrig {

const DWORD kChain = 0x220100;  // float, decode, nonstop: silence after the source ends

using Signal = std::vector<float>;

inline Signal sine(double freq, double amp, long frames, int rate, int chans) {
    Signal v(size_t(frames) * chans);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c) v[size_t(i) * chans + c] = float(amp * std::sin(2 * M_PI * freq * i / rate));
    return v;
}
// Two sines at full scale (peak 1).
inline Signal music(long frames, int rate, int chans) {
    Signal v(size_t(frames) * chans);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c) {
            const double t = double(i) / rate;
            v[size_t(i) * chans + c] = float(0.6 * std::sin(2 * M_PI * 220 * t + c) + 0.4 * std::sin(2 * M_PI * 1375 * t));
        }
    return v;
}

// A signal played through a mixer stream, which keeps delivering silence
// after the source ends, so effect tails can be heard out.
class Rig {
public:
    Rig(const Signal &sig, int rate, int chans) : chans_(chans) {
        static int n = 0;
        path_ = fixtures::write("fx" + std::to_string(++n), fixtures::Format::WavFloat, sig, chans, rate);
        mix_ = BASS_Mixer_StreamCreate(DWORD(rate), DWORD(chans), kChain);
        src_ = BASS_StreamCreateFile(FALSE, path_.c_str(), 0, 0, 0x200100);
        EXPECT_NE(src_, 0u);
        EXPECT_TRUE(BASS_Mixer_StreamAddChannel(mix_, src_, BASS_MIXER_NORAMPIN));
    }
    ~Rig() {
        BASS_StreamFree(mix_);
        BASS_StreamFree(src_);
    }
    HSTREAM mix() const { return mix_; }
    template <class P>
    HFX add(DWORD type, const P &p, int priority = 0) {
        HFX fx = BASS_ChannelSetFX(mix_, type, priority);
        EXPECT_NE(fx, 0u);
        EXPECT_TRUE(BASS_FXSetParameters(fx, &p));
        return fx;
    }
    Signal pull(long frames, long block = 256) {
        Signal out(size_t(frames) * chans_);
        for (long done = 0; done < frames;) {
            const long n = std::min(block, frames - done);
            const DWORD want = DWORD(n * chans_ * 4);
            EXPECT_EQ(BASS_ChannelGetData(mix_, &out[size_t(done) * chans_], want), want);
            done += n;
        }
        return out;
    }

private:
    int chans_;
    std::string path_;
    HSTREAM mix_ = 0, src_ = 0;
};

inline double db(double x) { return 20 * std::log10(x); }
inline double rms(const Signal &v, int chans, long from, long to, int c = 0) {
    double s = 0;
    for (long i = from; i < to; ++i) s += double(v[size_t(i) * chans + c]) * v[size_t(i) * chans + c];
    return std::sqrt(s / double(to - from));
}
inline BASS_BFX_PITCHSHIFT pitch(float semis) { return BASS_BFX_PITCHSHIFT{1.0f, semis, 4096, 16, -1}; }

}  // namespace fxrig
