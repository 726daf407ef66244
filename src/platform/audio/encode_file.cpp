// The codecs of the encoders (WAV through libsndfile, MP3 through LAME) and
// the plain file output of MP3 recordings.
#include "encoder.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace vlt {

namespace {
std::atomic<uint64_t> gRiffLimit{0xFFFFFFFFull};

uint32_t le32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

// libsndfile writes RF64 with a 28-byte ds64 chunk where a plain WAV has
// nothing, and its own downgrade to WAV reserves only 24 bytes: so we always
// write RF64 and, once the file is closed, turn it into a plain WAV in place
// when it is small enough: RF64 -> RIFF with the real size, ds64 -> a JUNK
// chunk of the same size, the data chunk's real size. A reader sees a WAV
// file with a JUNK chunk, the layout broadcast tools reserve for this switch.
bool downgradeToWav(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    bool done = false;
    unsigned char h[512];
    size_t n = std::fread(h, 1, sizeof h, f);
    std::fseek(f, 0, SEEK_END);
    long long fileLen = std::ftell(f);
    if (n >= 48 && std::memcmp(h, "RF64", 4) == 0 && std::memcmp(h + 12, "ds64", 4) == 0 && le32(h + 16) == 28 &&
        fileLen - 8 <= (long long)gRiffLimit.load()) {
        uint64_t dataSize = 0;
        std::memcpy(&dataSize, h + 28, 8);  // little-endian on our machines
        // find the data chunk after ds64
        size_t at = 12 + 8 + 28;
        while (at + 8 <= n && std::memcmp(h + at, "data", 4) != 0) at += 8 + ((le32(h + at + 4) + 1) & ~1u);
        if (at + 8 <= n) {
            std::memcpy(h, "RIFF", 4);
            put32(h + 4, uint32_t(fileLen - 8));
            std::memcpy(h + 12, "JUNK", 4);
            std::memset(h + 20, 0, 28);
            put32(h + at + 4, uint32_t(dataSize));
            std::fseek(f, 0, SEEK_SET);
            done = std::fwrite(h, 1, at + 8, f) == at + 8;
        }
    }
    return std::fclose(f) == 0 && done;
}

class WavCodec : public Codec {
public:
    WavCodec(SNDFILE *f, std::string path) : f_(f), path_(std::move(path)) {}
    ~WavCodec() override {
        std::vector<unsigned char> none;
        finish(none);
    }
    bool encode(const float *d, long frames, std::vector<unsigned char> &) override {
        return f_ && sf_writef_float(f_, d, frames) == frames;
    }
    bool finish(std::vector<unsigned char> &) override {
        if (!f_) return true;
        bool good = sf_close(f_) == 0;
        f_ = nullptr;
        downgradeToWav(path_);  // stays a valid RF64 file when it cannot
        return good;
    }

private:
    SNDFILE *f_;
    std::string path_;
};

class Mp3Codec : public Codec {
public:
    Mp3Codec(lame_t g, int chans, bool to16) : g_(g), chans_(chans), to16_(to16) {}
    ~Mp3Codec() override { lame_close(g_); }
    bool encode(const float *d, long frames, std::vector<unsigned char> &out) override {
        size_t at = out.size();
        out.resize(at + size_t(frames) * 5 / 4 + 7200);
        int n;
        const int cap = int(out.size() - at);
        if (to16_) {
            // the 16-bit conversion the caller asked for, then LAME's integer path
            pcm16_.resize(size_t(frames) * size_t(chans_));
            floatTo16(d, pcm16_.data(), pcm16_.size());
            n = chans_ == 2 ? lame_encode_buffer_interleaved(g_, pcm16_.data(), int(frames), out.data() + at, cap)
                            : lame_encode_buffer(g_, pcm16_.data(), pcm16_.data(), int(frames), out.data() + at, cap);
        } else {
            n = chans_ == 2 ? lame_encode_buffer_interleaved_ieee_float(g_, d, int(frames), out.data() + at, cap)
                            : lame_encode_buffer_ieee_float(g_, d, d, int(frames), out.data() + at, cap);
        }
        if (n < 0) {
            out.resize(at);
            return false;
        }
        out.resize(at + size_t(n));
        return true;
    }
    bool finish(std::vector<unsigned char> &out) override {
        size_t at = out.size();
        out.resize(at + 7200);
        int n = lame_encode_flush(g_, out.data() + at, 7200);
        out.resize(at + size_t(std::max(n, 0)));
        return n >= 0;
    }

private:
    lame_t g_;
    int chans_;
    bool to16_;
    std::vector<int16_t> pcm16_;
};

class FileOutput : public Output {
public:
    explicit FileOutput(FILE *f) : f_(f) {}
    ~FileOutput() override { close(); }
    bool send(const unsigned char *d, size_t n) override { return f_ && std::fwrite(d, 1, n, f_) == n; }
    void close() override {
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }

private:
    FILE *f_;
};

}  // namespace

void setWavRiffLimit(uint64_t bytes) { gRiffLimit.store(bytes); }
uint64_t wavRiffLimit() { return gRiffLimit.load(); }

std::unique_ptr<Codec> makeWavCodec(const std::string &path, int rate, int chans, bool isFloat) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = chans;
    info.format = SF_FORMAT_RF64 | (isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return fail(BASS_ERROR_FILEOPEN, std::unique_ptr<Codec>());
    // 16-bit data is clipped rather than wrapped when the mix goes over full scale
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // the header is written with the first data; write it now so an empty
    // recording is a valid file too
    sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return std::unique_ptr<Codec>(new WavCodec(f, path));
}

std::unique_ptr<Codec> makeMp3Codec(const std::string &options, int rate, int chans, bool to16) {
    if (chans < 1 || chans > 2) return fail(BASS_ERROR_FORMAT, std::unique_ptr<Codec>());
    int bitrate = 128, resample = 0;
    std::istringstream in(options);
    std::string tok;
    auto number = [&](int &v, int lo, int hi) {
        std::string s;
        if (!(in >> s)) return false;
        char *end = nullptr;
        long x = std::strtol(s.c_str(), &end, 10);
        if (!end || *end || x < lo || x > hi) return false;
        v = int(x);
        return true;
    };
    while (in >> tok) {
        bool good = false;
        if (tok == "-b")
            good = number(bitrate, 8, 320);
        else if (tok == "--resample")
            good = number(resample, 8000, 48000);
        if (!good) return fail(BASS_ERROR_ILLPARAM, std::unique_ptr<Codec>());
    }
    lame_t g = lame_init();
    if (!g) return fail(BASS_ERROR_MEM, std::unique_ptr<Codec>());
    lame_set_in_samplerate(g, rate);
    lame_set_num_channels(g, chans);
    lame_set_mode(g, chans == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, bitrate);
    if (resample) lame_set_out_samplerate(g, resample);
    lame_set_bWriteVbrTag(g, 0);
    if (lame_init_params(g) < 0) {
        lame_close(g);
        return fail(BASS_ERROR_ILLPARAM, std::unique_ptr<Codec>());
    }
    return std::unique_ptr<Codec>(new Mp3Codec(g, chans, to16));
}

std::unique_ptr<Output> makeFileOutput(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return fail(BASS_ERROR_FILEOPEN, std::unique_ptr<Output>());
    return std::unique_ptr<Output>(new FileOutput(f));
}

}  // namespace vlt
