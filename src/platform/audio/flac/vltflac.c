/* FLAC format plug-in for vltaudio: libFLAC behind the plug-in C interface.
   It needs nothing from the core library. */
#include "vltaudio_plugin.h"

#include <FLAC/stream_decoder.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    FLAC__StreamDecoder *dec;
    unsigned rate, channels, bps;
    uint64_t frames;
    /* decoded frames not yet handed out */
    float *buf;
    size_t cap, count, off;
    unsigned maxBlock;
    int error;
} FlacStream;

static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder *d, const FLAC__Frame *frame,
                                               const FLAC__int32 *const buffer[], void *user) {
    FlacStream *s = (FlacStream *)user;
    (void)d;
    unsigned n = frame->header.blocksize, ch = s->channels;
    if (frame->header.channels != ch) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    size_t need = (s->count + n) * ch;
    if (need > s->cap) {
        float *nb = (float *)realloc(s->buf, need * sizeof(float));
        if (!nb) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        s->buf = nb;
        s->cap = need;
    }
    /* keep what is left at the front */
    if (s->off) {
        memmove(s->buf, s->buf + s->off * ch, s->count * ch * sizeof(float));
        s->off = 0;
    }
    const float scale = 1.0f / (float)(1u << (frame->header.bits_per_sample - 1));
    float *out = s->buf + s->count * ch;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned c = 0; c < ch; ++c) out[(size_t)i * ch + c] = (float)buffer[c][i] * scale;
    s->count += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

static void on_meta(const FLAC__StreamDecoder *d, const FLAC__StreamMetadata *m, void *user) {
    FlacStream *s = (FlacStream *)user;
    (void)d;
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
        s->rate = m->data.stream_info.sample_rate;
        s->channels = m->data.stream_info.channels;
        s->bps = m->data.stream_info.bits_per_sample;
        s->frames = m->data.stream_info.total_samples;
        s->maxBlock = m->data.stream_info.max_blocksize;
    }
}

static void on_error(const FLAC__StreamDecoder *d, FLAC__StreamDecoderErrorStatus st, void *user) {
    (void)d;
    (void)st;
    ((FlacStream *)user)->error = 1;
}

static void flac_close(void *h) {
    FlacStream *s = (FlacStream *)h;
    if (!s) return;
    if (s->dec) {
        FLAC__stream_decoder_finish(s->dec);
        FLAC__stream_decoder_delete(s->dec);
    }
    free(s->buf);
    free(s);
}

static int flac_seek(void *h, uint64_t frame);

/* libFLAC looks for the stream's marker byte by byte to the end of a file,
   so a large file that is no FLAC (one of zeros) would be read whole just to
   be refused. The marker stands at the start, after an ID3v2 tag if there
   is one; a little junk before it is still found. */
static int has_flac_marker(const char *path) {
    enum { kLook = 64 * 1024 };
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    unsigned char head[10];
    long skip = 0;
    if (fread(head, 1, sizeof head, f) == sizeof head && memcmp(head, "ID3", 3) == 0)
        skip = 10 + ((long)(head[6] & 0x7f) << 21 | (long)(head[7] & 0x7f) << 14 | (long)(head[8] & 0x7f) << 7 |
                     (long)(head[9] & 0x7f)) +
               ((head[5] & 0x10) ? 10 : 0);
    int found = 0;
    unsigned char *window = (unsigned char *)malloc(kLook);
    if (window && fseek(f, skip, SEEK_SET) == 0) {
        const size_t got = fread(window, 1, kLook, f);
        for (size_t i = 0; i + 4 <= got && !found; ++i) found = memcmp(window + i, "fLaC", 4) == 0;
    }
    free(window);
    fclose(f);
    return found;
}

/* Whether the decoder gets to frame `frames - 1`: a count in the header
   that a file cut short no longer holds is not believed. */
static int reaches(FlacStream *s, uint64_t frames) {
    s->count = s->off = 0;
    s->error = 0;
    const int ok = FLAC__stream_decoder_seek_absolute(s->dec, frames - 1) && s->count > 0 && !s->error;
    if (!ok) FLAC__stream_decoder_flush(s->dec);
    s->count = s->off = 0;
    return ok;
}

/* The frames the file holds, decoded from its start up to its end or the
   first frame that is damaged or cut short: the length of a file whose
   header gives no count (0, as streaming encoders write) or one it does not
   hold. */
static uint64_t count_frames(FlacStream *s) {
    uint64_t total = 0;
    s->count = s->off = 0;
    if (!FLAC__stream_decoder_seek_absolute(s->dec, 0)) return 0;
    s->error = 0;
    for (;;) {
        total += s->count;
        s->count = s->off = 0;
        if (FLAC__stream_decoder_get_state(s->dec) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
        if (!FLAC__stream_decoder_process_single(s->dec) || s->error) break;
    }
    s->count = s->off = 0;
    return total;
}

static void *flac_open(const char *path, VltPluginStreamInfo *info) {
    if (!has_flac_marker(path)) return NULL;
    FlacStream *s = (FlacStream *)calloc(1, sizeof *s);
    if (!s) return NULL;
    s->dec = FLAC__stream_decoder_new();
    if (!s->dec) {
        free(s);
        return NULL;
    }
    FLAC__stream_decoder_set_md5_checking(s->dec, false);
    if (FLAC__stream_decoder_init_file(s->dec, path, on_write, on_meta, on_error, s) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(s->dec) || s->rate == 0 || s->channels == 0) {
        flac_close(s);
        return NULL;
    }
    /* The buffer takes the largest frame, and libFLAC sets up its own
       buffers on the first frame: both now, not on the thread that reads. */
    if (s->maxBlock > 0) {
        s->buf = (float *)malloc((size_t)s->maxBlock * s->channels * sizeof(float));
        if (!s->buf) {
            flac_close(s);
            return NULL;
        }
        s->cap = (size_t)s->maxBlock * s->channels;
    }
    if (!FLAC__stream_decoder_process_single(s->dec)) {
        flac_close(s);
        return NULL;
    }
    if (s->frames == 0 || !reaches(s, s->frames)) s->frames = count_frames(s);
    if (s->frames == 0 || flac_seek(s, 0) != 0) {
        flac_close(s);
        return NULL;
    }
    info->rate = s->rate;
    info->channels = s->channels;
    info->frames = s->frames;
    info->bitrate = 0;
    FILE *f = fopen(path, "rb");
    if (f) {
        if (fseek(f, 0, SEEK_END) == 0) {
            long size = ftell(f);
            if (size > 0) info->bitrate = (uint32_t)((double)size * 8.0 / ((double)s->frames / s->rate) / 1000.0);
        }
        fclose(f);
    }
    return s;
}

static long flac_read(void *h, float *out, unsigned long frames) {
    FlacStream *s = (FlacStream *)h;
    unsigned long done = 0;
    while (done < frames) {
        if (s->count == 0) {
            if (FLAC__stream_decoder_get_state(s->dec) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            if (!FLAC__stream_decoder_process_single(s->dec)) return done ? (long)done : -1;
            if (s->count == 0 && FLAC__stream_decoder_get_state(s->dec) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
            continue;
        }
        size_t n = s->count < frames - done ? s->count : frames - done;
        memcpy(out + done * s->channels, s->buf + s->off * s->channels, n * s->channels * sizeof(float));
        s->off += n;
        s->count -= n;
        done += n;
        if (s->count == 0) s->off = 0;
    }
    return (long)done;
}

static int flac_seek(void *h, uint64_t frame) {
    FlacStream *s = (FlacStream *)h;
    s->count = s->off = 0;
    if (frame >= s->frames) return frame == s->frames ? 0 : -1;
    if (!FLAC__stream_decoder_seek_absolute(s->dec, frame)) {
        /* a failed seek leaves the decoder needing a flush */
        FLAC__stream_decoder_flush(s->dec);
        return -1;
    }
    return 0;
}

static const VltPluginFormat formats[] = {{"Free Lossless Audio Codec", "*.flac"}};

static const VltPluginApi api = {VLTAUDIO_PLUGIN_ABI, 0x0100, 1, formats, flac_open, flac_read, flac_seek, flac_close};

__attribute__((visibility("default"))) const VltPluginApi *vltaudio_plugin_api(void) { return &api; }
