// Channel layouts by channel count and the matrix that takes a stream of one
// count to another (see channel_layout.h).
#include "channel_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vlt {

namespace {

// XL and XR: channels past the eight of 7.1, taken as further pairs.
enum Speaker { FL, FR, FC, LFE, BL, BR, BC, SL, SR, XL, XR };

// The speaker of each channel of a stream of n channels (WAV's defaults).
std::vector<Speaker> layout(int n) {
    static const std::vector<Speaker> known[] = {{},
                                                 {FC},
                                                 {FL, FR},
                                                 {FL, FR, FC},
                                                 {FL, FR, BL, BR},
                                                 {FL, FR, FC, BL, BR},
                                                 {FL, FR, FC, LFE, BL, BR},
                                                 {FL, FR, FC, LFE, BC, SL, SR},
                                                 {FL, FR, FC, LFE, BL, BR, SL, SR}};
    if (n <= 8) return known[std::max(0, n)];
    std::vector<Speaker> v = known[8];
    for (int i = 8; i < n; ++i) v.push_back(i % 2 == 0 ? XL : XR);
    return v;
}

constexpr float kHalfPower = 0.70710678f;

// Where a speaker of the input goes on the output's speakers: its own
// place where the output has it, else the nearest places it has, each at
// half the power (a pair shares it).
void place(Speaker s, const std::vector<Speaker> &outs, std::vector<float> &gains) {
    auto at = [&](Speaker t) {
        for (size_t o = 0; o < outs.size(); ++o)
            if (outs[o] == t) return int(o);
        return -1;
    };
    auto to = [&](std::initializer_list<Speaker> targets, float gain) {
        for (Speaker t : targets)
            if (at(t) < 0) return false;
        for (Speaker t : targets) gains[size_t(at(t))] += gain;
        return true;
    };
    if (s != XL && s != XR && at(s) >= 0) {
        gains[size_t(at(s))] += 1.0f;
        return;
    }
    switch (s) {
        case FC: to({FL, FR}, kHalfPower); break;
        case LFE: break;  // low effects are not mixed onto speakers that lack them
        case BL: to({SL}, kHalfPower) || to({FL}, kHalfPower); break;
        case BR: to({SR}, kHalfPower) || to({FR}, kHalfPower); break;
        case SL: to({BL}, kHalfPower) || to({FL}, kHalfPower); break;
        case SR: to({BR}, kHalfPower) || to({FR}, kHalfPower); break;
        case BC: to({BL, BR}, kHalfPower) || to({SL, SR}, kHalfPower) || to({FL, FR}, kHalfPower * kHalfPower); break;
        case XL: to({SL}, kHalfPower) || to({BL}, kHalfPower) || to({FL}, kHalfPower); break;
        case XR: to({SR}, kHalfPower) || to({BR}, kHalfPower) || to({FR}, kHalfPower); break;
        default: break;  // FL and FR: every output of two or more has them
    }
}

}  // namespace

std::vector<float> channelMatrix(int in, int out, bool downmix) {
    std::vector<float> m(size_t(std::max(0, in)) * size_t(std::max(0, out)), 0.0f);
    auto g = [&](int o, int i) -> float & { return m[size_t(o) * size_t(in) + size_t(i)]; };
    if (in <= 0 || out <= 0) return m;
    if (in == 1) {
        for (int o = 0; o < out; ++o) g(o, 0) = 1.0f;
        return m;
    }
    if (in <= out || !downmix) {
        for (int i = 0; i < std::min(in, out); ++i) g(i, i) = 1.0f;
        return m;
    }
    // each input where it belongs on the outputs' layout (on a mono output,
    // the two sides of the stereo fold together)
    const std::vector<Speaker> from = layout(in), onto = layout(std::max(out, 2));
    std::vector<float> gains(onto.size());
    for (int i = 0; i < in; ++i) {
        std::fill(gains.begin(), gains.end(), 0.0f);
        place(from[size_t(i)], onto, gains);
        if (out == 1)
            g(0, i) = 0.5f * (gains[0] + gains[1]);
        else
            for (int o = 0; o < out; ++o) g(o, i) = gains[size_t(o)];
    }
    // full scale on every input at once is full scale at most on every
    // output; all outputs alike, so the balance between them stays
    float most = 0;
    for (int o = 0; o < out; ++o) {
        float sum = 0;
        for (int i = 0; i < in; ++i) sum += std::fabs(g(o, i));
        most = std::max(most, sum);
    }
    if (most > 1.0f)
        for (float &x : m) x /= most;
    return m;
}

std::vector<int> vorbisChannelOrder(int chans) {
    // Vorbis: L C R for three, FL C FR RL RR for five, LFE last from six on
    static const std::vector<int> orders[] = {{},
                                              {0},
                                              {0, 1},
                                              {0, 2, 1},
                                              {0, 1, 2, 3},
                                              {0, 2, 1, 3, 4},
                                              {0, 2, 1, 5, 3, 4},
                                              {0, 2, 1, 6, 5, 3, 4},
                                              {0, 2, 1, 7, 5, 6, 3, 4}};
    if (chans >= 0 && chans <= 8) return orders[chans];
    std::vector<int> v(size_t(std::max(0, chans)));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

}  // namespace vlt
