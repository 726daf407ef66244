// Where each channel of a stream belongs, and how a stream of one channel
// count is heard on another: the one rule for a mixer's sources, the links
// of a chained Ogg file, an internet station that changes its channels and
// a stream an output plays on one speaker.
// Channels are in the layer's order, the usual one of WAV files (front
// left, front right, centre, LFE, rear left, rear right, side left, side
// right); decoders of formats with another order put theirs into it.
#pragma once

#include <vector>

namespace vlt {

// The gains of each input channel on each output channel, out rows of in
// (m[o * in + i]). A mono input goes to every output; fewer inputs than
// outputs go to the first ones (the rest silent). More inputs than outputs
// go, with downmix, each to where it belongs on the outputs' layout (front
// pairs to the front, the centre to both front sides, rear and side pairs
// to their sides, the LFE nowhere on fewer than six), scaled so that
// full-scale input on every channel at once is full scale at most; without
// downmix only the first outputs' channels are heard.
std::vector<float> channelMatrix(int in, int out, bool downmix);

// For the channels of an Ogg Vorbis stream, the Vorbis channel each channel
// of the layer's order comes from (identity where the orders agree).
std::vector<int> vorbisChannelOrder(int chans);

}  // namespace vlt
