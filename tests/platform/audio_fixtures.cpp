// Test fixtures for the audio layer: sound files generated at test time in a
// private folder.
#include "audio_fixtures.h"

#include "owned_folder.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fixtures {

namespace {
// The folder's owner removes it at exit; a run killed before that leaves it
// to the next run, which removes folders whose owner is dead. A process the
// owner starts (a death test's child, run anew or forked) works in the
// owner's folder and never removes it, so a child that ends at once
// (_Exit) leaves nothing either.
constexpr const char *kInherited = "VLTAUDIO_TEST_FOLDER";
struct TempDir {
    std::string path;
    pid_t owner = 0;
    TempDir() {
        const char *inherited = std::getenv(kInherited);
        struct stat st {};
        if (inherited && *inherited && stat(inherited, &st) == 0 && S_ISDIR(st.st_mode)) {
            path = inherited;
            return;
        }
        path = owned::make("vltaudio-test");
        owner = getpid();
        setenv(kInherited, path.c_str(), 1);
    }
    ~TempDir() {
        if (owner == getpid()) owned::remove(path);
    }
};

void writeSnd(const std::string &path, int format, const std::vector<float> &data, int chans, int rate) {
    SF_INFO info{};
    info.channels = chans;
    info.samplerate = rate;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(f, data.data(), sf_count_t(data.size() / size_t(chans)));
    sf_close(f);
}

void run(const std::string &cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}
}  // namespace

const std::string &dir() {
    static TempDir d;
    return d.path;
}

std::vector<float> signal(long frames, int chans, int rate) {
    std::vector<float> v(size_t(frames) * chans);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c) {
            double t = double(i) / rate;
            double f1 = 330.0 * (c + 1), f2 = 1234.5 + 100.0 * c;
            v[size_t(i) * chans + c] = float(0.5 * std::sin(2 * M_PI * f1 * t) + 0.3 * std::sin(2 * M_PI * f2 * t + c));
        }
    return v;
}

std::string write(const std::string &name, Format f, const std::vector<float> &data, int chans, int rate,
                  const std::string &lameTags) {
    std::string base = dir() + "/" + name;
    switch (f) {
        case Format::WavFloat: writeSnd(base + ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, data, chans, rate); return base + ".wav";
        case Format::Wav16: writeSnd(base + ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, data, chans, rate); return base + ".wav";
        case Format::Rf64: writeSnd(base + ".wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, data, chans, rate); return base + ".wav";
        case Format::Aiff16: writeSnd(base + ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, data, chans, rate); return base + ".aiff";
        case Format::Flac16: {
            writeSnd(base + "-src.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, data, chans, rate);
            run("flac -s -f -o '" + base + ".flac' '" + base + "-src.wav'");
            return base + ".flac";
        }
        case Format::Ogg: {
            writeSnd(base + "-src.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, data, chans, rate);
            // oggenc draws a stream's serial number from the clock: two files
            // made in the same moment share it, and joined end to end they
            // read as one stream, not as two links. Each file has its own.
            static unsigned serial = 1;
            run("oggenc -Q -q 5 -s " + std::to_string(serial++) + " -o '" + base + ".ogg' '" + base + "-src.wav'");
            return base + ".ogg";
        }
        case Format::Mp3: {
            writeSnd(base + "-src.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, data, chans, rate);
            run("lame --quiet --noreplaygain -b 128 " + lameTags + " '" + base + "-src.wav' '" + base + ".mp3'");
            return base + ".mp3";
        }
    }
    return {};
}

std::vector<unsigned char> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string writeBytes(const std::string &name, const std::vector<unsigned char> &data) {
    const std::string path = dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return path;
}

std::string oggWithRate(const std::string &ogg, uint32_t rate) {
    std::string d = ogg;
    auto put32 = [&d](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = char(v >> (8 * i));
    };
    // the identification header: type, "vorbis", version, channels, rate
    const size_t id = d.find(std::string("\x01vorbis", 7));
    if (d.compare(0, 4, "OggS") != 0 || id == std::string::npos || id + 16 > d.size())
        throw std::runtime_error("not an Ogg Vorbis file");
    put32(id + 12, rate);
    // the page's CRC-32 (polynomial 0x04c11db7, not reflected), taken with
    // its own field zero
    const size_t segs = static_cast<unsigned char>(d[26]);
    size_t len = 27 + segs;
    for (size_t i = 0; i < segs; ++i) len += static_cast<unsigned char>(d[27 + i]);
    put32(22, 0);
    uint32_t crc = 0;
    for (size_t i = 0; i < len && i < d.size(); ++i) {
        crc ^= uint32_t(static_cast<unsigned char>(d[i])) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    put32(22, crc);
    return d;
}

}  // namespace fixtures
