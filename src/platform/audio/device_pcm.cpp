// Opening and configuring PCMs, sample format conversion and the low-delay
// resamplers of device outputs and recordings.
#include "alsa_messages.h"
#include "device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace vlt {

// ---- PCM set-up and sample formats ------------------------------------------------------
int formatBytes(snd_pcm_format_t fmt) {
    switch (fmt) {
        case SND_PCM_FORMAT_S16_LE: return 2;
        default: return 4;
    }
}

void toDeviceFormat(const float *src, void *dst, long samples, snd_pcm_format_t fmt) {
    if (fmt == SND_PCM_FORMAT_FLOAT_LE) {
        std::memcpy(dst, src, size_t(samples) * sizeof(float));
    } else if (fmt == SND_PCM_FORMAT_S32_LE) {
        auto *o = static_cast<int32_t *>(dst);
        for (long i = 0; i < samples; ++i) {
            double v = double(src[i]) * 2147483648.0;
            o[i] = int32_t(std::max(-2147483648.0, std::min(2147483647.0, std::nearbyint(v))));
        }
    } else {
        floatTo16(src, static_cast<int16_t *>(dst), size_t(samples));
    }
}

void fromDeviceFormat(const void *src, float *dst, long samples, snd_pcm_format_t fmt) {
    if (fmt == SND_PCM_FORMAT_FLOAT_LE) {
        std::memcpy(dst, src, size_t(samples) * sizeof(float));
    } else if (fmt == SND_PCM_FORMAT_S32_LE) {
        auto *in = static_cast<const int32_t *>(src);
        for (long i = 0; i < samples; ++i) dst[i] = float(double(in[i]) / 2147483648.0);
    } else {
        auto *in = static_cast<const int16_t *>(src);
        for (long i = 0; i < samples; ++i) dst[i] = float(in[i]) / 32768.0f;
    }
}

int openPcm(const DeviceEntry &e, snd_pcm_stream_t dir, int rate, int maxChans, int preferChans, PcmSetup &s) {
    routeAlsaMessages();
    unsigned hwMax = 0;
    if (!e.probeName.empty()) {
        // a card's plug PCM takes any channel count; the raw device tells the truth
        snd_pcm_t *p = nullptr;
        if (snd_pcm_open(&p, e.probeName.c_str(), dir, SND_PCM_NONBLOCK) == 0) {
            snd_pcm_hw_params_t *hw;
            snd_pcm_hw_params_alloca(&hw);
            if (snd_pcm_hw_params_any(p, hw) >= 0) snd_pcm_hw_params_get_channels_max(hw, &hwMax);
            snd_pcm_close(p);
        }
    }
    snd_pcm_t *pcm = nullptr;
    int err = snd_pcm_open(&pcm, e.pcmName.c_str(), dir, SND_PCM_NONBLOCK);
    if (err < 0) return err == -EBUSY ? BASS_ERROR_BUSY : BASS_ERROR_DEVICE;
    snd_pcm_nonblock(pcm, 0);
    auto bail = [&](int code) {
        snd_pcm_close(pcm);
        return code;
    };
    const bool playback = dir == SND_PCM_STREAM_PLAYBACK;
    // periods of the same length in time at 48 kHz and above (2.7 ms by default)
    unsigned r = unsigned(rate > 0 ? rate : 48000);
    const unsigned scale = std::max(1u, (r + 24000) / 48000);
    const long periodWanted = long(BASS_GetConfig(BASS_CONFIG_DEV_PERIOD)) * long(scale);
    const long periods = long(BASS_GetConfig(BASS_CONFIG_DEV_PERIODS));
    // A playback PCM first gets a deep buffer (128 ms or more): it is kept
    // only if the PCM can take back what it was given. Its depth is what
    // lets a device whose streams cannot sound sleep long.
    const long deep = std::max(6144L * long(scale), periodWanted * periods * 4);
    snd_pcm_uframes_t period = 0, buffer = 0;
    unsigned ch = 0;
    bool batch = false;  // the card tells where its DMA pointer is only in steps
    auto configure = [&](long bufferWanted) -> int {
        snd_pcm_hw_params_t *hw;
        snd_pcm_hw_params_alloca(&hw);
        if (snd_pcm_hw_params_any(pcm, hw) < 0) return BASS_ERROR_DRIVER;
        if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return BASS_ERROR_FORMAT;
        const snd_pcm_format_t formats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE};
        bool haveFormat = false;
        for (snd_pcm_format_t f : formats)
            if (snd_pcm_hw_params_test_format(pcm, hw, f) == 0 && snd_pcm_hw_params_set_format(pcm, hw, f) == 0) {
                s.format = f;
                haveFormat = true;
                break;
            }
        if (!haveFormat) return BASS_ERROR_FORMAT;
        unsigned mx = 0;
        snd_pcm_hw_params_get_channels_max(hw, &mx);
        if (hwMax > 0) mx = std::min(mx, hwMax);
        // a PCM that takes (almost) any count is virtual: give it what callers expect
        ch = mx > 64 ? unsigned(preferChans) : std::min(mx, unsigned(maxChans));
        if (ch < 1) ch = 1;
        if (snd_pcm_hw_params_set_channels_near(pcm, hw, &ch) < 0) return BASS_ERROR_FORMAT;
        if (snd_pcm_hw_params_set_rate_near(pcm, hw, &r, nullptr) < 0) return BASS_ERROR_FORMAT;
        period = snd_pcm_uframes_t(periodWanted);
        if (snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) < 0) return BASS_ERROR_FORMAT;
        buffer = snd_pcm_uframes_t(bufferWanted);
        if (snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0) return BASS_ERROR_FORMAT;
        if (snd_pcm_hw_params(pcm, hw) < 0) return BASS_ERROR_FORMAT;
        batch = snd_pcm_hw_params_is_batch(hw) == 1;
        snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
        snd_pcm_hw_params_get_buffer_size(hw, &buffer);
        snd_pcm_hw_params_get_channels(hw, &ch);
        snd_pcm_hw_params_get_rate(hw, &r, nullptr);
        snd_pcm_sw_params_t *sw;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_sw_params_current(pcm, sw);
        snd_pcm_sw_params_set_avail_min(pcm, sw, period);
        const long ahead = std::min(long(buffer), long(period) * periods);
        snd_pcm_sw_params_set_start_threshold(pcm, sw, playback ? snd_pcm_uframes_t(ahead) : 1);
        if (snd_pcm_sw_params(pcm, sw) < 0) return BASS_ERROR_DRIVER;
        if (snd_pcm_prepare(pcm) < 0) return BASS_ERROR_DRIVER;
        return 0;
    };
    auto startThreshold = [&](snd_pcm_uframes_t frames) {
        snd_pcm_sw_params_t *sw;
        snd_pcm_sw_params_alloca(&sw);
        return snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_sw_params_set_start_threshold(pcm, sw, frames) == 0 &&
               snd_pcm_sw_params(pcm, sw) == 0;
    };
    bool rewinds = false;
    if (playback) {
        // a card that reports its pointer in steps may have fetched up to a
        // step more than it says: what it could take back is not known
        if (configure(deep) == 0 && !batch && long(buffer) >= long(period) * periods + 4 * long(period)) {
            // whether it takes back two periods of silence it has not played;
            // the PCM is not started for it: a started one plays or fetches
            // some of them first (a card with a FIFO fetches them all at
            // once), and would be taken for one that cannot rewind
            const long probe = 2 * long(period);
            std::vector<char> zeros(size_t(probe) * ch * size_t(formatBytes(s.format)), 0);
            if (startThreshold(buffer) && snd_pcm_writei(pcm, zeros.data(), snd_pcm_uframes_t(probe)) == probe) {
                const snd_pcm_sframes_t can = snd_pcm_rewindable(pcm);
                rewinds = can >= probe && snd_pcm_rewind(pcm, snd_pcm_uframes_t(probe)) == probe;
            }
            snd_pcm_drop(pcm);
            rewinds = rewinds && startThreshold(snd_pcm_uframes_t(std::min(long(buffer), long(period) * periods)));
            snd_pcm_prepare(pcm);
        }
        if (!rewinds) {
            snd_pcm_hw_free(pcm);
            if (int code = configure(periodWanted * periods)) return bail(code);
        }
    } else if (int code = configure(periodWanted * periods)) {
        return bail(code);
    }
    s.pcm = pcm;
    s.rate = int(r);
    s.chans = int(ch);
    s.period = long(period);
    s.buffer = long(buffer);
    s.ahead = std::min(long(buffer), long(period) * periods);
    s.rewinds = rewinds;
    return 0;
}

soxr_t makeLowDelayResampler(double from, double to, unsigned chans) {
    // the quick recipe (cubic interpolation) adds no filter delay; libsoxr's
    // filtered recipes hold back 4 to 16 ms of a live signal. The mixing buses
    // carry sources that are already band-limited to their own rates, so
    // little lies above the new rate's limit to alias.
    const unsigned long recipe = SOXR_QQ;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t err = nullptr;
    soxr_t s = soxr_create(from, to, chans, &err, &io, &q, &rt);
    return err ? nullptr : s;
}

long primeResampler(soxr_t rs, int from, int to, unsigned chans, long inBlock) {
    // whole periods of the two rates (inStep inputs make exactly outStep
    // outputs), so the zeros stand for a whole number of outputs
    const int64_t g = std::gcd(int64_t(from), int64_t(to));
    const int64_t inStep = from / g, outStep = to / g;
    const int64_t periods = std::max<int64_t>(1, (int64_t(from) + inStep - 1) / inStep);
    inBlock = std::max(1L, inBlock);
    const long outBlock = long(std::ceil(double(inBlock) * to / from)) + 16;
    std::vector<float> zeros(size_t(inBlock) * chans, 0.0f), out(size_t(outBlock) * chans);
    int64_t left = periods * inStep, made = 0;
    while (left > 0) {
        size_t idone = 0, odone = 0;
        soxr_process(rs, zeros.data(), size_t(std::min<int64_t>(left, inBlock)), &idone, out.data(), size_t(outBlock), &odone);
        left -= int64_t(idone);
        made += int64_t(odone);
        if (idone == 0 && odone == 0) break;
    }
    return long(std::max<int64_t>(0, periods * outStep - made));
}

long dropPrimed(float *out, long odone, unsigned chans, long &skip) {
    if (skip <= 0 || odone <= 0) return odone;
    const long d = std::min(skip, odone);
    skip -= d;
    std::memmove(out, out + size_t(d) * chans, size_t(odone - d) * chans * sizeof(float));
    return odone - d;
}

}  // namespace vlt
