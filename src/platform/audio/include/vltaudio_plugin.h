/*
 * The C interface of a vltaudio format plug-in: a shared object exporting
 * vltaudio_plugin_api(), which returns a table of plain C functions. A plug-in
 * needs nothing from the core library; it decodes to interleaved 32-bit float.
 */
#ifndef VLTAUDIO_PLUGIN_H
#define VLTAUDIO_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VLTAUDIO_PLUGIN_ABI 1
#define VLTAUDIO_PLUGIN_ENTRY "vltaudio_plugin_api"

typedef struct {
    const char *name; /* shown to the operator */
    const char *exts; /* "*.flac;*.fla" */
} VltPluginFormat;

typedef struct {
    uint32_t rate;
    uint32_t channels;
    uint64_t frames;   /* exact length in frames */
    uint32_t bitrate;  /* kilobits per second, 0 when unknown */
} VltPluginStreamInfo;

typedef struct {
    uint32_t abi;      /* VLTAUDIO_PLUGIN_ABI */
    uint32_t version;
    uint32_t format_count;
    const VltPluginFormat *formats;
    /* NULL when the file is not one of the plug-in's formats */
    void *(*open)(const char *path, VltPluginStreamInfo *info);
    /* up to frames frames of interleaved float; 0 at the end, negative on error */
    long (*read)(void *stream, float *out, unsigned long frames);
    /* exact: the next read starts at that frame; 0 on success */
    int (*seek)(void *stream, uint64_t frame);
    void (*close)(void *stream);
} VltPluginApi;

typedef const VltPluginApi *(*VltPluginEntry)(void);

#ifdef __cplusplus
}
#endif

#endif
