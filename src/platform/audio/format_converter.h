// Audio of whatever format a live source sends now, turned into the format
// its stream opened with: an internet station that changes its channels or
// its rate between parts plays on. For the thread that decodes the source
// (a network thread): it allocates when the format changes.
#pragma once

#include <soxr.h>

#include <vector>

namespace vlt {

class FormatConverter {
public:
    // The stream's format, which everything given is turned into.
    FormatConverter(int rate, int chans) : rate_(rate), chans_(chans), inRate_(rate), inChans_(chans) {}
    ~FormatConverter();
    FormatConverter(const FormatConverter &) = delete;
    FormatConverter &operator=(const FormatConverter &) = delete;

    // frames of interleaved audio at rate with chans channels, appended to
    // out in the stream's format: channels spread or folded (channelMatrix,
    // with downmix), another rate resampled. When the format changes, what
    // the resampler still held of the one before comes first.
    void convert(const float *in, long frames, int rate, int chans, std::vector<float> &out);
    // What the resampler still holds, at the stream's end.
    void flush(std::vector<float> &out);

private:
    void drain(std::vector<float> &out);
    int rate_, chans_;
    int inRate_, inChans_;  // the format last given
    std::vector<float> matrix_, mapped_;
    soxr_t rs_ = nullptr;  // while inRate_ is not rate_
};

}  // namespace vlt
