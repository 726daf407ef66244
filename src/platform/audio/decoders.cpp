// File decoders: WAV and AIFF through libsndfile, MP3 through libmpg123
// (decoder_mp3.cpp), Ogg Vorbis through libvorbisfile, everything else
// through format plug-ins.
// Every decoder delivers interleaved float at the file's own rate and
// channel count, with an exact length and exact seeks.
#include "callback_rules.h"
#include "channel_layout.h"
#include "internal.h"
#include "vltaudio_plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vlt {
namespace {

// ---- libsndfile: WAV, RF64 and AIFF only -----------------------------------------
// The frames of a WAV or RF64 file whose header says its data chunk holds
// none: a recorder writes that before its first frame and the real size at
// its close, so a recording that stopped before (a crash, a power cut) and
// a streaming encoder's file leave it. libsndfile believes it; the file is
// read again from the data chunk on as raw frames of the header's format.
class DataWindow {
public:
    // Where the data chunk's frames start in a WAV or RF64 file; -1 when it
    // has none.
    static long long dataStart(int fd, long long size) {
        unsigned char h[12];
        if (::pread(fd, h, sizeof h, 0) != sizeof h || std::memcmp(h + 8, "WAVE", 4) != 0) return -1;
        long long at = 12;
        for (int chunks = 0; chunks < 64 && at + 8 <= size; ++chunks) {
            if (::pread(fd, h, 8, at) != 8) return -1;
            if (std::memcmp(h, "data", 4) == 0) return at + 8;
            const long long len = (long long)h[4] | (long long)h[5] << 8 | (long long)h[6] << 16 | (long long)h[7] << 24;
            at += 8 + len + (len & 1);
        }
        return -1;
    }
    // The frames from there to the file's end, with header's format; sets
    // its frame count.
    static SNDFILE *open(const std::string &path, SF_INFO &header, std::unique_ptr<DataWindow> &keep) {
        switch (header.format & SF_FORMAT_SUBMASK) {
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_PCM_16:
            case SF_FORMAT_PCM_24:
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT:
            case SF_FORMAT_DOUBLE:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: break;
            default: return nullptr;  // coded in blocks: not raw frames
        }
        auto w = std::unique_ptr<DataWindow>(new DataWindow);
        w->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (w->fd_ < 0 || ::fstat(w->fd_, &st) != 0) return nullptr;
        w->start_ = dataStart(w->fd_, st.st_size);
        if (w->start_ < 0 || st.st_size <= w->start_) return nullptr;
        w->size_ = st.st_size - w->start_;
        SF_VIRTUAL_IO io{&DataWindow::length, &DataWindow::seek, &DataWindow::read, &DataWindow::write, &DataWindow::tell};
        SF_INFO raw{};
        raw.samplerate = header.samplerate;
        raw.channels = header.channels;
        raw.format = SF_FORMAT_RAW | (header.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
        SNDFILE *f = sf_open_virtual(&io, SFM_READ, &raw, w.get());
        if (!f) return nullptr;
        header.frames = raw.frames;
        keep = std::move(w);
        return f;
    }
    ~DataWindow() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    static sf_count_t length(void *u) { return static_cast<DataWindow *>(u)->size_; }
    static sf_count_t seek(sf_count_t offset, int whence, void *u) {
        auto *w = static_cast<DataWindow *>(u);
        const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? w->at_ + offset : w->size_ + offset;
        w->at_ = std::clamp<sf_count_t>(to, 0, w->size_);
        return w->at_;
    }
    static sf_count_t read(void *ptr, sf_count_t count, void *u) {
        auto *w = static_cast<DataWindow *>(u);
        const sf_count_t n = std::min(count, w->size_ - w->at_);
        const ssize_t got = n > 0 ? ::pread(w->fd_, ptr, size_t(n), off_t(w->start_ + w->at_)) : 0;
        if (got <= 0) return 0;
        w->at_ += got;
        return got;
    }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t tell(void *u) { return static_cast<DataWindow *>(u)->at_; }

    int fd_ = -1;
    sf_count_t start_ = 0, size_ = 0, at_ = 0;
};

class SndfileDecoder : public Decoder {
public:
    static std::unique_ptr<Decoder> open(const std::string &path) {
        SF_INFO info{};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        if (!f) return nullptr;
        std::unique_ptr<DataWindow> window;
        const int kind = info.format & SF_FORMAT_TYPEMASK;
        if (info.frames == 0 && (kind == SF_FORMAT_WAV || kind == SF_FORMAT_WAVEX || kind == SF_FORMAT_RF64)) {
            if (SNDFILE *r = DataWindow::open(path, info, window)) {
                sf_close(f);
                f = r;
            }
        }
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
        d->window_ = std::move(window);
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
    std::unique_ptr<DataWindow> window_;  // under f_ where the header's count was 0
    bool float_ = false;
};

// ---- libvorbisfile ------------------------------------------------------------------------
// A file may be a chain of Ogg Vorbis streams (rips of a radio, files joined
// end to end), and each link has its own channel count and rate. The stream
// has the most channels of any link; a link with fewer is spread over them
// as channelMatrix spreads a stream (mono on every channel, others on the
// first ones, the rest silent). Links of different rates would play at the
// wrong speed: such a file is refused. Channels come in the layer's order
// (Vorbis puts the centre second and the LFE last).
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
        ogg_int64_t total = ov_pcm_total(&d->vf_, -1);
        const long links = ov_streams(&d->vf_);
        if (total < 0 || links < 1) return nullptr;
        for (long i = 0; i < links; ++i) {
            vorbis_info *vi = ov_info(&d->vf_, int(i));
            if (!vi || vi->channels < 1 || vi->rate < 1) return nullptr;
            if (i == 0) d->rate = int(std::min<long>(vi->rate, INT_MAX));
            if (vi->rate != d->rate) return nullptr;
            d->chans = std::max(d->chans, vi->channels);
        }
        if (!formatSupported(d->rate, d->chans)) return d;  // refused by the caller
        for (long i = 0; i < links; ++i) d->layoutOf(ov_info(&d->vf_, int(i))->channels);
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
            // the link these frames come from; its format was checked at open
            vorbis_info *vi = ov_info(&vf_, section);
            const int have = vi ? std::min(vi->channels, chans) : 0;
            if (have < 1) break;
            const LinkLayout &l = layoutOf(have);
            float *o = out + size_t(done) * chans;
            for (long i = 0; i < n; ++i, o += chans)
                for (int c = 0; c < chans; ++c) {
                    float v = 0;
                    for (int k = 0; k < have; ++k) v += l.matrix[size_t(c) * size_t(have) + size_t(k)] * pcm[l.order[size_t(k)]][i];
                    o[c] = v;
                }
            done += n;
        }
        return done;
    }
    bool seek(int64_t frame) override { return ov_pcm_seek(&vf_, frame) == 0; }

private:
    // How a link of some channel count is put on the stream's channels: the
    // Vorbis channel of each of its channels in the layer's order, and the
    // matrix onto the stream's. Made at the open for every link's count.
    struct LinkLayout {
        std::vector<int> order;
        std::vector<float> matrix;
    };
    const LinkLayout &layoutOf(int have) {
        for (const auto &l : layouts_)
            if (int(l.order.size()) == have) return l;
        layouts_.push_back({vorbisChannelOrder(have), channelMatrix(have, chans, false)});
        return layouts_.back();
    }

    OggVorbis_File vf_{};
    bool open_ = false;
    std::vector<LinkLayout> layouts_;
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
        d->rate = int(std::min<uint32_t>(info.rate, INT_MAX));
        d->chans = int(std::min<uint32_t>(info.channels, INT_MAX));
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
        d = openMp3Decoder(path);  // looks for a chain of frames near the start itself
    if (!d) d = openPluginDecoder(path);
    if (!d) return fail(BASS_ERROR_FILEFORM, nullptr);
    if (!formatSupported(d->rate, d->chans)) return fail(BASS_ERROR_FORMAT, nullptr);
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
