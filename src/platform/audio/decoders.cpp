// File decoders: WAV and AIFF through libsndfile, MP3 through libmpg123,
// Ogg Vorbis through libvorbisfile, everything else through format plug-ins.
// Every decoder delivers interleaved float at the file's own rate and
// channel count, with an exact length and exact seeks.
#include "callback_rules.h"
#include "internal.h"
#include "vltaudio_plugin.h"

#include <dlfcn.h>
#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vlt {
namespace {

// ---- libsndfile: WAV, RF64 and AIFF only -----------------------------------------
class SndfileDecoder : public Decoder {
public:
    static std::unique_ptr<Decoder> open(const std::string &path) {
        SF_INFO info{};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return nullptr;
        int major = info.format & SF_FORMAT_TYPEMASK;
        DWORD ctype;
        if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64)
            ctype = BASS_CTYPE_STREAM_WAV;
        else if (major == SF_FORMAT_AIFF)
            ctype = BASS_CTYPE_STREAM_AIFF;
        else {
            // libsndfile also reads FLAC, Ogg and more: those are not ours here
            sf_close(f);
            return nullptr;
        }
        if (info.channels < 1 || info.samplerate < 1) {
            sf_close(f);
            return nullptr;
        }
        auto d = std::unique_ptr<SndfileDecoder>(new SndfileDecoder);
        d->f_ = f;
        d->rate = info.samplerate;
        d->chans = info.channels;
        d->frames = info.frames;
        d->ctype = ctype;
        int bits = 16;
        switch (info.format & SF_FORMAT_SUBMASK) {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8: bits = 8; break;
            case SF_FORMAT_PCM_24: bits = 24; break;
            case SF_FORMAT_PCM_32: bits = 32; break;
            case SF_FORMAT_FLOAT: bits = 32; d->float_ = true; break;
            case SF_FORMAT_DOUBLE: bits = 64; d->float_ = true; break;
            default: break;
        }
        d->bitrate = float(double(info.samplerate) * info.channels * bits / 1000.0);
        return d;
    }
    ~SndfileDecoder() override { sf_close(f_); }
    long read(float *out, long frames) override {
        long n = long(sf_readf_float(f_, out, frames));
        // A damaged float file can hold NaN or infinity, which would poison
        // every mixer, filter and effect it passes through: read as silence.
        if (float_ && n > 0)
            for (size_t i = 0, end = size_t(n) * chans; i < end; ++i)
                if (!std::isfinite(out[i])) out[i] = 0.0f;
        return n;
    }
    bool seek(int64_t frame) override { return sf_seek(f_, frame, SEEK_SET) == frame; }

private:
    SNDFILE *f_ = nullptr;
    bool float_ = false;
};

// ---- libmpg123 ---------------------------------------------------------------------
bool looksLikeMp3(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char h[10];
    size_t n = std::fread(h, 1, sizeof h, f);
    long off = 0;
    if (n == 10 && std::memcmp(h, "ID3", 3) == 0) {
        off = 10 + ((long(h[6] & 0x7f) << 21) | (long(h[7] & 0x7f) << 14) | (long(h[8] & 0x7f) << 7) | long(h[9] & 0x7f));
        if (h[5] & 0x10) off += 10;
        std::fseek(f, off, SEEK_SET);
        n = std::fread(h, 1, 4, f);
    }
    std::fclose(f);
    // an MPEG audio frame header must start the audio data: no resync through
    // arbitrary files (a FLAC or text file is no MP3)
    if (n < 4) return false;
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return false;
    int layer = (h[1] >> 1) & 3;
    int brIdx = h[2] >> 4, srIdx = (h[2] >> 2) & 3;
    return layer == 1 && brIdx != 15 && brIdx != 0 && srIdx != 3;
}

struct Mpg123Init {
    Mpg123Init() { mpg123_init(); }
};

class Mpg123Decoder : public Decoder {
public:
    static std::unique_ptr<Decoder> open(const std::string &path) {
        static Mpg123Init once;
        (void)once;
        if (!looksLikeMp3(path)) return nullptr;
        int err = 0;
        mpg123_handle *mh = mpg123_new(nullptr, &err);
        if (!mh) return nullptr;
        mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
        // enough frames decoded ahead of a seek target to fill the bit
        // reservoir and the filter bank: seeks give the linear decode's samples
        mpg123_param(mh, MPG123_PREFRAMES, 4, 0);
        mpg123_format_none(mh);
        static const long rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
        for (long r : rates) mpg123_format(mh, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
            mpg123_delete(mh);
            return nullptr;
        }
        long rate = 0;
        int ch = 0, enc = 0;
        bool ok = mpg123_getformat(mh, &rate, &ch, &enc) == MPG123_OK && enc == MPG123_ENC_FLOAT_32 && ch >= 1;
        // The length must be exact whatever the caller's flags, so lengths and
        // byte positions never depend on PRESCAN: without an encoder header
        // that gives it, the file is scanned once now.
        long accurate = 0;
        if (ok && (mpg123_getstate(mh, MPG123_ACCURATE, &accurate, nullptr) != MPG123_OK || !accurate))
            ok = mpg123_scan(mh) == MPG123_OK;
        if (!ok) {
            mpg123_close(mh);
            mpg123_delete(mh);
            return nullptr;
        }
        off_t len = mpg123_length(mh);
        if (len <= 0) {
            mpg123_close(mh);
            mpg123_delete(mh);
            return nullptr;
        }
        auto d = std::unique_ptr<Mpg123Decoder>(new Mpg123Decoder);
        d->mh_ = mh;
        d->rate = int(rate);
        d->chans = ch;
        d->frames = len;
        d->ctype = BASS_CTYPE_STREAM_MP3;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && len > 0)
            d->bitrate = float(double(st.st_size) * 8.0 / (double(len) / rate) / 1000.0);
        return d;
    }
    ~Mpg123Decoder() override {
        mpg123_close(mh_);
        mpg123_delete(mh_);
    }
    long read(float *out, long frames) override {
        size_t want = size_t(frames) * chans * sizeof(float), done = 0;
        auto *p = reinterpret_cast<unsigned char *>(out);
        while (done < want) {
            size_t n = 0;
            int r = mpg123_read(mh_, p + done, want - done, &n);
            done += n;
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) break;
            if (n == 0) break;
        }
        return long(done / (sizeof(float) * chans));
    }
    bool seek(int64_t frame) override { return mpg123_seek(mh_, off_t(frame), SEEK_SET) == off_t(frame); }

private:
    mpg123_handle *mh_ = nullptr;
};

// ---- libvorbisfile ------------------------------------------------------------------------
class VorbisDecoder : public Decoder {
public:
    static std::unique_ptr<Decoder> open(const std::string &path) {
        FILE *f = std::fopen(path.c_str(), "rb");
        if (!f) return nullptr;
        auto d = std::unique_ptr<VorbisDecoder>(new VorbisDecoder);
        if (ov_open_callbacks(f, &d->vf_, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
            std::fclose(f);
            return nullptr;
        }
        d->open_ = true;
        vorbis_info *vi = ov_info(&d->vf_, -1);
        ogg_int64_t total = ov_pcm_total(&d->vf_, -1);
        if (!vi || total < 0 || vi->channels < 1) return nullptr;
        d->rate = int(vi->rate);
        d->chans = vi->channels;
        d->frames = total;
        d->ctype = BASS_CTYPE_STREAM_OGG;
        long br = ov_bitrate(&d->vf_, -1);
        d->bitrate = br > 0 ? float(br / 1000.0) : 0;
        // vorbisfile sets up its decoder on the first read and grows its
        // block buffers over the first packets: done here, not on the mixing
        // thread. Its seeks restart the decoder without allocating.
        float scratch[4096];
        const long ahead = std::min<long>(long(sizeof scratch / sizeof(float)) / d->chans, long(total));
        if (ahead > 0 && (d->read(scratch, ahead) <= 0 || ov_pcm_seek(&d->vf_, 0) != 0)) return nullptr;
        return d;
    }
    ~VorbisDecoder() override {
        if (open_) ov_clear(&vf_);
    }
    long read(float *out, long frames) override {
        long done = 0;
        while (done < frames) {
            float **pcm = nullptr;
            int section = 0;
            long n = ov_read_float(&vf_, &pcm, int(frames - done), &section);
            if (n == OV_HOLE) continue;
            if (n <= 0) break;
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < chans; ++c) out[size_t(done + i) * chans + c] = pcm[c][i];
            done += n;
        }
        return done;
    }
    bool seek(int64_t frame) override { return ov_pcm_seek(&vf_, frame) == 0; }

private:
    OggVorbis_File vf_{};
    bool open_ = false;
};

// ---- plug-ins --------------------------------------------------------------------------------------
struct Plugin : Object {
    Plugin() : Object(Kind::Plugin) {}
    void *dl = nullptr;
    const VltPluginApi *api = nullptr;
    std::vector<BASS_PLUGINFORM> forms;
    BASS_PLUGININFO info{};
};

std::mutex pluginMtx;
std::vector<std::shared_ptr<Plugin>> &plugins() {
    static auto *v = new std::vector<std::shared_ptr<Plugin>>;
    return *v;
}

class PluginDecoder : public Decoder {
public:
    PluginDecoder(std::shared_ptr<Plugin> p, void *s) : p_(std::move(p)), s_(s) {}
    ~PluginDecoder() override { p_->api->close(s_); }
    long read(float *out, long frames) override {
        long n = p_->api->read(s_, out, (unsigned long)frames);
        return n < 0 ? 0 : n;
    }
    bool seek(int64_t frame) override { return p_->api->seek(s_, uint64_t(frame)) == 0; }

private:
    std::shared_ptr<Plugin> p_;
    void *s_;
};

}  // namespace

std::unique_ptr<Decoder> openPluginDecoder(const std::string &path) {
    std::vector<std::shared_ptr<Plugin>> list;
    {
        std::lock_guard<std::mutex> g(pluginMtx);
        list = plugins();
    }
    for (auto &p : list) {
        VltPluginStreamInfo info{};
        void *s = p->api->open(path.c_str(), &info);
        if (!s) continue;
        if (info.rate == 0 || info.channels == 0) {
            p->api->close(s);
            continue;
        }
        auto d = std::make_unique<PluginDecoder>(p, s);
        d->rate = int(info.rate);
        d->chans = int(info.channels);
        d->frames = int64_t(info.frames);
        d->bitrate = float(info.bitrate);
        d->ctype = BASS_CTYPE_STREAM_PLUGIN;
        d->plugin = p->handle;
        return d;
    }
    return nullptr;
}

// Each built-in decoder is offered only the files whose signature it reads:
// a library handed a file of another format may take it through a reader of
// its own (libsndfile reads Ogg and leaks in its Vorbis reader when the file
// is broken). What none of them takes goes to the plug-ins.
std::unique_ptr<Decoder> openDecoder(const std::string &path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(BASS_ERROR_FILEOPEN, nullptr);
    FILE *probe = std::fopen(path.c_str(), "rb");
    if (!probe) return fail(BASS_ERROR_FILEOPEN, nullptr);
    char sig[4] = {};
    const size_t n = std::fread(sig, 1, sizeof sig, probe);
    std::fclose(probe);
    auto is = [&](const char *magic) { return n == 4 && std::memcmp(sig, magic, 4) == 0; };
    std::unique_ptr<Decoder> d;
    if (is("RIFF") || is("RF64") || is("FORM"))
        d = SndfileDecoder::open(path);
    else if (is("OggS"))
        d = VorbisDecoder::open(path);
    else
        d = Mpg123Decoder::open(path);  // checks for a tag or a frame header itself
    if (!d) d = openPluginDecoder(path);
    if (!d) return fail(BASS_ERROR_FILEFORM, nullptr);
    return d;
}

}  // namespace vlt

using namespace vlt;

extern "C" {

HPLUGIN BASS_PluginLoad(const char *file, DWORD flags) {
    VLT_NOT_ON_REALTIME_THREAD();
    (void)flags;
    if (!file || !*file) return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    std::lock_guard<std::mutex> g(pluginMtx);
    void *dl = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!dl) return fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    for (auto &p : plugins())
        if (p->dl == dl) {
            dlclose(dl);  // drop the extra reference; it is loaded already
            return fail(BASS_ERROR_ALREADY, HPLUGIN(0));
        }
    auto entry = reinterpret_cast<VltPluginEntry>(dlsym(dl, VLTAUDIO_PLUGIN_ENTRY));
    const VltPluginApi *api = entry ? entry() : nullptr;
    if (!api || api->abi != VLTAUDIO_PLUGIN_ABI || !api->open || !api->read || !api->seek || !api->close) {
        dlclose(dl);
        return fail(BASS_ERROR_FILEFORM, HPLUGIN(0));
    }
    auto p = std::make_shared<Plugin>();
    p->dl = dl;
    p->api = api;
    for (uint32_t i = 0; i < api->format_count; ++i)
        p->forms.push_back(BASS_PLUGINFORM{BASS_CTYPE_STREAM_PLUGIN, api->formats[i].name, api->formats[i].exts});
    p->info.version = api->version;
    p->info.formatc = DWORD(p->forms.size());
    p->info.formats = p->forms.empty() ? nullptr : p->forms.data();
    if (!registerObject(p)) {
        dlclose(dl);
        return fail(BASS_ERROR_MEM, HPLUGIN(0));
    }
    // plug-ins stay loaded for the life of the process
    plugins().push_back(p);
    setError(BASS_OK);
    return p->handle;
}

const BASS_PLUGININFO *BASS_PluginGetInfo(HPLUGIN handle) {
    auto p = std::static_pointer_cast<Plugin>(lookupObject(handle, Kind::Plugin));
    if (!p) return fail(BASS_ERROR_HANDLE, static_cast<const BASS_PLUGININFO *>(nullptr));
    setError(BASS_OK);
    return &p->info;
}

}  // extern "C"
