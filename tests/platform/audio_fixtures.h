// Test fixtures for the audio layer, generated at test time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// Rf64: 16-bit PCM in an RF64 file, as long recordings are written.
enum class Format { WavFloat, Wav16, Rf64, Aiff16, Flac16, Ogg, Mp3 };

// A private folder for this test process and the processes it starts,
// removed at exit (or, after a run that was killed, by the next run).
const std::string &dir();

// Deterministic test signal: every sample differs from its neighbours, each
// channel has its own content, peak below 0.9.
std::vector<float> signal(long frames, int chans, int rate);

// Writes frames of interleaved float as the given format (lossy formats go
// through a 16-bit WAV and the command-line encoder). Returns the path.
std::string write(const std::string &name, Format f, const std::vector<float> &data, int chans, int rate,
                  const std::string &lameTags = "");

// A file's bytes, and bytes written as a file of the test's folder (its path).
std::vector<unsigned char> readBytes(const std::string &path);
std::string writeBytes(const std::string &name, const std::vector<unsigned char> &data);

// An Ogg Vorbis file's bytes with the rate in its first link's header set to
// rate and that page's checksum made right again, so that only the rate is
// wrong.
std::string oggWithRate(const std::string &ogg, uint32_t rate);

}  // namespace fixtures
