// A live source's changing format turned into its stream's (see
// format_converter.h).
#include "format_converter.h"

#include "channel_layout.h"

#include <cmath>

namespace vlt {

FormatConverter::~FormatConverter() {
    if (rs_) soxr_delete(rs_);
}

// Called before a format change, so the old format's tail comes before the new audio in out. With
// no input, libsoxr gives out what its filter still holds. This takes it up to 4096 frames at a
// time until a call gives nothing, then deletes the resampler. rs_ is left null, so a later rate
// change builds a fresh one.
void FormatConverter::drain(std::vector<float> &out) {
    if (!rs_) return;
    // no more input: libsoxr gives out what its filter holds
    for (;;) {
        const size_t at = out.size() / size_t(chans_);
        // Make room for 4096 frames past what out already holds, then shrink back to the frames
        // actually written.
        out.resize((at + 4096) * size_t(chans_));
        size_t odone = 0;
        soxr_process(rs_, nullptr, 0, nullptr, out.data() + at * size_t(chans_), 4096, &odone);
        out.resize((at + odone) * size_t(chans_));
        if (odone == 0) break;
    }
    soxr_delete(rs_);
    rs_ = nullptr;
}

void FormatConverter::flush(std::vector<float> &out) { drain(out); }

void FormatConverter::convert(const float *in, long frames, int rate, int chans, std::vector<float> &out) {
    // Example: the stream opened at 44100 Hz stereo and the source now sends 48000 Hz mono. The
    // old tail is drained first. Then a 1-to-2 matrix is built, and a 48000→44100 resampler is
    // made on chans_ channels, because mapping comes before resampling.
    if (rate != inRate_ || chans != inChans_) {
        drain(out);
        inRate_ = rate;
        inChans_ = chans;
        matrix_ = chans == chans_ ? std::vector<float>() : channelMatrix(chans, chans_, true);
        if (rate != rate_) {
            soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t err = nullptr;
            rs_ = soxr_create(double(rate), double(rate_), unsigned(chans_), &err, &io, &q, nullptr);
            // When creation fails, rs_ stays null and later parts at this rate are dropped.
            if (err) rs_ = nullptr;
        }
    }
    if (frames <= 0) return;
    // the stream's channels first, at the part's rate
    const float *mapped = in;
    if (!matrix_.empty()) {
        // matrix_ has one row per output channel and one column per input channel.
        mapped_.assign(size_t(frames) * size_t(chans_), 0.0f);
        for (long i = 0; i < frames; ++i)
            for (int o = 0; o < chans_; ++o) {
                float v = 0;
                for (int c = 0; c < chans; ++c) v += matrix_[size_t(o) * size_t(chans) + size_t(c)] * in[size_t(i) * size_t(chans) + size_t(c)];
                mapped_[size_t(i) * size_t(chans_) + size_t(o)] = v;
            }
        mapped = mapped_.data();
    }
    if (rate == rate_ || !rs_) {
        // (a resampler libsoxr would not make: the part is dropped rather
        // than played at the wrong speed)
        if (rate == rate_) out.insert(out.end(), mapped, mapped + size_t(frames) * size_t(chans_));
        return;
    }
    for (size_t used = 0; used < size_t(frames);) {
        const size_t at = out.size() / size_t(chans_);
        // The output room is the expected output plus 64 frames of slack. Example: 1000 frames at
        // 48000 Hz into 44100 Hz gives ceil(918.75) + 64 = 983 frames.
        const size_t room = size_t(std::ceil(double(size_t(frames) - used) * rate_ / rate)) + 64;
        out.resize((at + room) * size_t(chans_));
        size_t idone = 0, odone = 0;
        soxr_process(rs_, mapped + used * size_t(chans_), size_t(frames) - used, &idone, out.data() + at * size_t(chans_),
                     room, &odone);
        out.resize((at + odone) * size_t(chans_));
        used += idone;
        // Stop when libsoxr neither took nor gave anything, so the loop cannot spin.
        if (idone == 0 && odone == 0) break;
    }
}

}  // namespace vlt
