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

#include <unistd.h>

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

// A disk that fills up takes part of a frame: the file ends with the last
// whole frame the header declares, so nothing after it is read as sound.
// The RF64 size is set to what is left.
void trimPartialFrame(const std::string &path, long frameBytes) {
    FILE *f = std::fopen(path.c_str(), "r+b");
    if (!f) return;
    unsigned char h[512];
    const size_t n = std::fread(h, 1, sizeof h, f);
    std::fseek(f, 0, SEEK_END);
    const long long fileLen = std::ftell(f);
    if (n >= 48 && std::memcmp(h, "RF64", 4) == 0 && std::memcmp(h + 12, "ds64", 4) == 0) {
        uint64_t dataSize = 0;
        std::memcpy(&dataSize, h + 28, 8);  // little-endian on our machines
        size_t at = 12 + 8 + ((le32(h + 16) + 1) & ~1u);
        while (at + 8 <= n && std::memcmp(h + at, "data", 4) != 0) at += 8 + ((le32(h + at + 4) + 1) & ~1u);
        const long long dataEnd = (long long)(at + 8 + dataSize);
        if (at + 8 <= n && fileLen > dataEnd && fileLen - dataEnd < frameBytes && ftruncate(fileno(f), dataEnd) == 0) {
            const uint64_t riff = uint64_t(dataEnd - 8);
            std::fseek(f, 20, SEEK_SET);
            [[maybe_unused]] const size_t put = std::fwrite(&riff, 1, 8, f);
        }
    }
    std::fclose(f);
}

// Float data is not plain PCM: readers expect the extended format (format
// tag IEEE float with its extension size) and a fact chunk with the frame
// count. libsndfile writes the extensible format, and the fact chunk it was
// given at the start with a zero count. Once the file is closed, a mono or
// stereo format becomes the 18-byte extended one (which every reader takes
// without a warning; the 22 bytes it frees become a JUNK chunk), and the
// fact chunk gets the frame count from the data size in the ds64 chunk, or
// all ones when the count needs more than 32 bits (ds64 holds it then).
void declareFloatData(const std::string &path, long frameBytes) {
    static const unsigned char kFloatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    FILE *f = std::fopen(path.c_str(), "r+b");
    if (!f) return;
    unsigned char h[512];
    const size_t n = std::fread(h, 1, sizeof h, f);
    if (n >= 48 && std::memcmp(h, "RF64", 4) == 0 && std::memcmp(h + 12, "ds64", 4) == 0 && frameBytes > 0) {
        uint64_t dataSize = 0;
        std::memcpy(&dataSize, h + 28, 8);  // little-endian on our machines
        size_t end = 12;
        bool changed = false;
        for (size_t at = 12 + 8 + ((le32(h + 16) + 1) & ~1u); at + 12 <= n && std::memcmp(h + at, "data", 4) != 0;
             at += 8 + ((le32(h + at + 4) + 1) & ~1u)) {
            if (std::memcmp(h + at, "fmt ", 4) == 0 && le32(h + at + 4) == 40 && h[at + 8] == 0xFE &&
                h[at + 9] == 0xFF && h[at + 10] <= 2 && h[at + 11] == 0 && std::memcmp(h + at + 32, kFloatGuid, 16) == 0) {
                put32(h + at + 4, 18);
                h[at + 8] = 3;
                h[at + 9] = 0;
                h[at + 24] = h[at + 25] = 0;  // no extension
                std::memcpy(h + at + 26, "JUNK", 4);
                put32(h + at + 30, 14);
                std::memset(h + at + 34, 0, 14);
                changed = true;
            } else if (std::memcmp(h + at, "fact", 4) == 0 && le32(h + at + 4) >= 4) {
                const uint64_t frames = dataSize / uint64_t(frameBytes);
                put32(h + at + 8, frames > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(frames));
                changed = true;
            }
            end = at + 8 + ((le32(h + at + 4) + 1) & ~1u);
        }
        if (changed) {
            std::fseek(f, 0, SEEK_SET);
            [[maybe_unused]] const size_t put = std::fwrite(h, 1, std::min(end, n), f);
        }
    }
    std::fclose(f);
}

class WavCodec : public Codec {
public:
    WavCodec(SNDFILE *f, std::string path, long frameBytes) : f_(f), path_(std::move(path)), frameBytes_(frameBytes) {}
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
        trimPartialFrame(path_, frameBytes_);
        declareFloatData(path_, frameBytes_);
        downgradeToWav(path_);  // stays a valid RF64 file when it cannot
        return good;
    }

private:
    SNDFILE *f_;
    std::string path_;
    long frameBytes_;
};

// The length of the layer III frame whose header starts at h, 0 when h holds
// no such header.
size_t mp3FrameLength(const unsigned char *h) {
    static const int kbits1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kbits2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int rates1[4] = {44100, 48000, 32000, 0};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1) return 0;
    const int version = (h[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    if (version == 1) return 0;
    const int kbit = (version == 3 ? kbits1 : kbits2)[h[2] >> 4];
    const int rate = rates1[(h[2] >> 2) & 3] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    if (!kbit || !rate) return 0;
    return size_t((version == 3 ? 144 : 72) * kbit * 1000 / rate + ((h[2] >> 1) & 1));
}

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
        wholeFramesOnly(out, at);
        return true;
    }
    bool finish(std::vector<unsigned char> &out) override {
        out.insert(out.end(), held_.begin(), held_.end());
        held_.clear();
        size_t at = out.size();
        out.resize(at + 7200);
        int n = lame_encode_flush(g_, out.data() + at, 7200);
        out.resize(at + size_t(std::max(n, 0)));
        return n >= 0;
    }

private:
    // LAME hands out bytes, not frames: what is appended from at on goes
    // out in whole frames, and the part of a frame at its end is held for
    // the next call. So a file that cannot take more ends with a whole frame.
    void wholeFramesOnly(std::vector<unsigned char> &out, size_t at) {
        if (unframed_) return;
        held_.insert(held_.end(), out.begin() + long(at), out.end());
        out.resize(at);
        size_t whole = 0;
        while (whole + 4 <= held_.size()) {
            const size_t length = mp3FrameLength(held_.data() + whole);
            if (!length) {
                // not frames we know: everything goes on as it comes
                unframed_ = true;
                whole = held_.size();
                break;
            }
            if (whole + length > held_.size()) break;
            whole += length;
        }
        out.insert(out.end(), held_.begin(), held_.begin() + long(whole));
        held_.erase(held_.begin(), held_.begin() + long(whole));
    }

    lame_t g_;
    int chans_;
    bool to16_;
    std::vector<int16_t> pcm16_;
    std::vector<unsigned char> held_;
    bool unframed_ = false;
};

class FileOutput : public Output {
public:
    // Unbuffered: each send reaches the file or fails as a whole.
    explicit FileOutput(FILE *f) : f_(f) { std::setvbuf(f_, nullptr, _IONBF, 0); }
    ~FileOutput() override { close(); }
    bool send(const unsigned char *d, size_t n) override {
        if (!f_) return false;
        if (std::fwrite(d, 1, n, f_) == n) {
            written_ += n;
            return true;
        }
        // Each send is whole frames: a disk that fills up leaves the file
        // ending with the last whole frame, not with part of one.
        [[maybe_unused]] const int trimmed = ftruncate(fileno(f_), off_t(written_));
        return false;
    }
    void close() override {
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }

private:
    FILE *f_;
    size_t written_ = 0;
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
    if (isFloat) {
        // its count is put in when the file is closed (declareFloatData)
        uint32_t none = 0;
        SF_CHUNK_INFO fact{};
        std::memcpy(fact.id, "fact", 4);
        fact.id_size = 4;
        fact.datalen = 4;
        fact.data = &none;
        sf_set_chunk(f, &fact);
    }
    // 16-bit data is clipped rather than wrapped when the mix goes over full scale
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // the header is written with the first data; write it now so an empty
    // recording is a valid file too
    sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return std::unique_ptr<Codec>(new WavCodec(f, path, long(chans) * (isFloat ? 4 : 2)));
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
            good = number(resample, 8000, 48000) && isMp3Rate(resample);
        if (!good) return fail(BASS_ERROR_ILLPARAM, std::unique_ptr<Codec>());
    }
    // a rate named is the stream's: a bitrate it cannot carry is refused,
    // not lowered or raised (see mp3BitrateFits)
    if (resample && !mp3BitrateFits(bitrate, resample)) return fail(BASS_ERROR_ILLPARAM, std::unique_ptr<Codec>());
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
