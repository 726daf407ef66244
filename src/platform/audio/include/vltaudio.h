/*
 * vltaudio: Veltamo's audio layer.
 *
 * A C interface for sound devices (ALSA), playback and recording, decoding streams, mixers, split and push streams, syncs,
 * attribute slides, tempo streams, channel effects, tag reading and format
 * plug-ins. The function and constant names are the ones the program is
 * written against; handles are 32-bit values validated by generation, so a
 * stale or zero handle fails with BASS_ERROR_HANDLE instead of crashing.
 * Every function is thread-safe. The last error is kept per thread.
 *
 * Callbacks, and what each kind may call. A callback runs on a thread of the
 * layer. Apart from mix-time syncs, none of the layer's locks is held while
 * it runs. Stopping or freeing the object whose callback is running, from
 * that callback or from another thread, is safe: nothing it uses is freed
 * before it returns.
 *
 * Mix-time syncs (BASS_SYNC_MIXTIME) run inside the mixing step: on the
 * device thread that plays the channel, or for a decoding channel on the
 * thread in BASS_ChannelGetData, with the locks of the channels being pulled
 * held. They must return within a small part of a block: no waiting, no file
 * or network access, no logging. They may seek, play, pause and stop
 * channels (also their own), set, slide and read attributes, read positions,
 * lengths, states and the levels of mixer sources, set and remove syncs
 * (also their own), put data into push streams, add sources to and remove
 * them from mixers, create split and tempo streams and free streams (also
 * the channel that fired). A call
 * that changes which mixer holds what may fail there with BASS_ERROR_BUSY
 * while another thread changes the graph; try again from a normal thread.
 * They must not call BASS_Init, BASS_Free, BASS_GetDeviceInfo,
 * BASS_ChannelSetDevice, BASS_RecordInit, BASS_RecordFree,
 * BASS_RecordGetDeviceInfo, BASS_RecordStart, BASS_StreamCreateFile,
 * BASS_PluginLoad, TAGS_Read or the BASS_Encode_ calls that start, stop or
 * cast encoders: these open devices, files, sockets or threads, or wait
 * for them. Debug builds abort with a message naming the call; release
 * builds do not check.
 *
 * Other syncs (END, META, POS without MIXTIME) run one after another on the
 * layer's sync thread. They may call any function, also freeing the channel
 * that fired. A slow callback delays every sync after it. A sync still
 * queued when its channel is freed is dropped; one already running finishes,
 * and its calls on the freed handle fail with BASS_ERROR_HANDLE.
 *
 * Record callbacks (RECORDPROC) run on a thread of their own for each
 * recording, never on the capture thread, so a slow one loses its own data
 * and stalls nothing else. They may call any function, also
 * BASS_ChannelStop or BASS_StreamFree on their own recording and
 * BASS_RecordFree of its device; they are not called again after that. A stop
 * from another thread waits until a callback in progress has returned (from
 * a mix-time sync it does not wait), holding no lock of the layer meanwhile;
 * the callback must not wait for the thread that stops it.
 *
 * Encoder notifications, and the callback that receives an encoder's
 * output (ENCODEPROC), run on the encoder's own thread. They may call any
 * function, also stopping or freeing their own encoder (its thread then
 * ends without waiting for itself); they must not wait for the thread that
 * feeds the encoder, which may be stopping it.
 *
 * Client callbacks of the local server run on the server's thread. They may
 * call any function, also stopping the server that called them; every client
 * of that server waits while one runs, so they must return quickly.
 */
#ifndef VLTAUDIO_H
#define VLTAUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define CALLBACK

typedef DWORD HSTREAM;
typedef DWORD HSYNC;
typedef DWORD HFX;
typedef DWORD HPLUGIN;
typedef DWORD HRECORD;

/* error codes (BASS_ErrorGetCode) */
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_HANDLE 5
#define BASS_ERROR_FORMAT 6
#define BASS_ERROR_POSITION 7
#define BASS_ERROR_INIT 8
#define BASS_ERROR_NOCD 12
#define BASS_ERROR_CDTRACK 13
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_NOTAUDIO 17
#define BASS_ERROR_ILLTYPE 19
#define BASS_ERROR_ILLPARAM 20
#define BASS_ERROR_DEVICE 23
#define BASS_ERROR_NONET 32
#define BASS_ERROR_NOTAVAIL 37
#define BASS_ERROR_DECODE 38
#define BASS_ERROR_TIMEOUT 40
#define BASS_ERROR_FILEFORM 41
#define BASS_ERROR_SPEAKER 42
#define BASS_ERROR_CODEC 44
#define BASS_ERROR_ENDED 45
#define BASS_ERROR_BUSY 46
#define BASS_ERROR_UNKNOWN (-1)

/* configuration options (BASS_SetConfig) */
#define BASS_CONFIG_FLOATDSP 9
#define BASS_CONFIG_PAUSE_NOPLAY 13
#define BASS_CONFIG_NET_PLAYLIST 21
#define BASS_CONFIG_DEV_DEFAULT 36
#define BASS_CONFIG_DEV_NONSTOP 50
/* our own options: the buffer of sound and recording devices opened from then
   on. DEV_PERIOD: frames per period at 48 kHz, scaled up for faster rates
   (16..4096, default 128: 2.7 ms); DEV_PERIODS: periods in the buffer (2..16,
   default 2). Values out of range fail with BASS_ERROR_ILLPARAM. */
#define BASS_CONFIG_DEV_PERIOD 0x10500
#define BASS_CONFIG_DEV_PERIODS 0x10501

/* device information */
#define BASS_DEVICE_ENABLED 1
#define BASS_DEVICE_DEFAULT 2
#define BASS_DEVICE_INIT 4

typedef struct {
    const char *name;
    const char *driver;
    DWORD flags;
} BASS_DEVICEINFO;

/* BASS_Init flags */
#define BASS_DEVICE_NOSPEAKER 0x1000
#define BASS_DEVICE_FREQ 0x4000

/* the selected output device (BASS_GetInfo); latency and minbuf in ms */
typedef struct {
    DWORD flags;
    DWORD minbuf;
    DWORD latency;
    DWORD initflags;
    DWORD speakers;
    DWORD freq;
} BASS_INFO;

/* the selected recording device (BASS_RecordGetInfo); the channel count is
   in the top 8 bits of formats */
typedef struct {
    DWORD flags;
    DWORD formats;
    DWORD inputs;
    BOOL singlein;
    DWORD freq;
} BASS_RECORDINFO;

/* BASS_RecordStart flags */
#define BASS_RECORD_PAUSE 0x8000

typedef BOOL(CALLBACK RECORDPROC)(HRECORD handle, const void *buffer, DWORD length, void *user);

/* sample and stream flags; one bit can mean different things per function */
#define BASS_SAMPLE_FLOAT 0x100
#define BASS_STREAM_PRESCAN 0x20000
#define BASS_STREAM_DECODE 0x200000
#define BASS_SPEAKER_FRONT 0x1000000
#define BASS_SPEAKER_REAR 0x2000000
#define BASS_SPEAKER_CENLFE 0x3000000
#define BASS_SPEAKER_REAR2 0x4000000
#define BASS_SPEAKER_LEFT 0x10000000
#define BASS_SPEAKER_RIGHT 0x20000000
#define BASS_SPEAKER_FRONTLEFT (BASS_SPEAKER_FRONT | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_FRONTRIGHT (BASS_SPEAKER_FRONT | BASS_SPEAKER_RIGHT)
#define BASS_SPEAKER_REARLEFT (BASS_SPEAKER_REAR | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_REARRIGHT (BASS_SPEAKER_REAR | BASS_SPEAKER_RIGHT)
#define BASS_SPEAKER_CENTER (BASS_SPEAKER_CENLFE | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_LFE (BASS_SPEAKER_CENLFE | BASS_SPEAKER_RIGHT)
#define BASS_SPEAKER_REAR2LEFT (BASS_SPEAKER_REAR2 | BASS_SPEAKER_LEFT)
#define BASS_SPEAKER_REAR2RIGHT (BASS_SPEAKER_REAR2 | BASS_SPEAKER_RIGHT)

/* mixer streams (BASS_Mixer_StreamCreate) and mixer sources (BASS_Mixer_StreamAddChannel) */
#define BASS_MIXER_NONSTOP 0x20000
#define BASS_MIXER_BUFFER 0x2000
/* A source of more channels than its mixer, added with DOWNMIX, is heard
   with each channel where it belongs by the usual layouts (WAV's channel
   order; Ogg Vorbis files and streams are put into it), the LFE left off
   mixers of fewer than six, and full scale on every channel at once is full
   scale at most; without it only the mixer's first channels are heard. */
#define BASS_MIXER_DOWNMIX 0x400000
#define BASS_MIXER_NORAMPIN 0x800000
#define BASS_MIXER_CHAN_NORAMPIN BASS_MIXER_NORAMPIN

/* tempo streams */
#define BASS_FX_FREESOURCE 0x10000

/* channel information */
#define BASS_CTYPE_RECORD 2
#define BASS_CTYPE_STREAM 0x10000
#define BASS_CTYPE_STREAM_WAV 0x10001
#define BASS_CTYPE_STREAM_AIFF 0x10002
#define BASS_CTYPE_STREAM_OGG 0x10003
#define BASS_CTYPE_STREAM_MP3 0x10004
#define BASS_CTYPE_STREAM_PLUGIN 0x10005
#define BASS_CTYPE_STREAM_MIXER 0x10010
#define BASS_CTYPE_STREAM_SPLIT 0x10011
#define BASS_CTYPE_STREAM_TEMPO 0x10012
#define BASS_CTYPE_STREAM_PUSH 0x10013
#define BASS_CTYPE_STREAM_CD 0x10014

typedef struct {
    DWORD freq;
    DWORD chans;
    DWORD flags;
    DWORD ctype;
    DWORD origres;
    HPLUGIN plugin;
    DWORD sample;
    const char *filename;
} BASS_CHANNELINFO;

/* BASS_ChannelIsActive */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2
#define BASS_ACTIVE_PAUSED 3

/* positions */
#define BASS_POS_BYTE 0

/* attributes. A value that is not a finite number is refused, set or slid
   to, with BASS_ERROR_ILLPARAM and changes nothing (a running slide goes on).
   Tempo is held to -95..5000 %, set or slid to. */
#define BASS_ATTRIB_FREQ 1
#define BASS_ATTRIB_VOL 2
#define BASS_ATTRIB_PAN 3
#define BASS_ATTRIB_BITRATE 12
#define BASS_ATTRIB_TEMPO 0x10000

/* BASS_ChannelGetData length flags */
#define BASS_DATA_FLOAT 0x40000000

/* syncs. A position sync fires when the channel's reading reaches its
   position, also where a seek lands (the end, where a seek lands on the
   length); once there, it fires again only after the channel has moved. A
   channel in a resampling mixer, or a tempo stream's source, is read ahead of
   what is heard: VLT_Mixer_ChannelHeld tells how far. A tempo stream is read
   no further than its next position sync until the sync has fired. */
#define BASS_SYNC_POS 0
#define BASS_SYNC_END 2
#define BASS_SYNC_META 4
#define BASS_SYNC_MIXTIME 0x40000000
#define BASS_SYNC_ONETIME 0x80000000

typedef void(CALLBACK SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void *user);

/* tags */
#define BASS_TAG_META 5

/* user and push streams */
typedef DWORD(CALLBACK STREAMPROC)(HSTREAM handle, void *buffer, DWORD length, void *user);
#define STREAMPROC_PUSH ((STREAMPROC *)-1)
#define BASS_STREAMPROC_END 0x80000000

/* effects; the parameter blocks of each type follow */
#define BASS_FX_BFX_VOLUME 0x10003
#define BASS_FX_BFX_PEAKEQ 0x10004
#define BASS_FX_BFX_CHORUS 0x1000d
#define BASS_FX_BFX_COMPRESSOR2 0x10011
#define BASS_FX_BFX_ECHO4 0x10014
#define BASS_FX_BFX_PITCHSHIFT 0x10015
#define BASS_FX_BFX_FREEVERB 0x10016

/* Every parameter block has lChannel: 0 or -1 = every channel of the stream
 * (whatever its channel count), otherwise a bit mask (bit 0 = first channel);
 * channels outside the mask pass unchanged.
 *
 * Common behaviour of the effects below (not the volume effect):
 * - Until parameters are set an effect leaves the sound as it is (the pitch
 *   shifter delays it by its latency).
 * - Values out of the stated range and infinities are clamped to the range,
 *   a NaN becomes the value of the range nearest 0; BASS_FXGetParameters
 *   returns the values as set, a non-finite one as the value used.
 * - Feedback is limited internally to -0.98..0.98, and the effects cut what
 *   is left in their loops below -160 dBFS, so after silence every tail ends
 *   in exact zeros within a bounded time.
 * - A change takes effect in a 10 ms transition (gains, filter settings and
 *   delay times glide or cross-fade); parameters set before the stream has
 *   been played apply at once.
 * - Effects run in priority order (higher first), equal priorities in the
 *   order they were set. BASS_FXSetPriority moves an effect at once, behind
 *   those that already have its new priority; its state goes with it.
 */

/* Volume: multiplies the selected channels by fVolume (0 or more, linear);
 * a change glides over 10 ms. */
typedef struct {
    int lChannel;
    float fVolume;
} BASS_BFX_VOLUME;

/* Compressor with linked detection (the loudest selected channel drives the
 * gain of all). Static curve: above fThreshold (dBFS, -60..0) the level
 * rises 1 dB per fRatio dB (1..10; clamp 1..100). The detector holds the
 * peak level, lets it fall with the time constant fRelease and follows that
 * held level with the time constant fAttack (ms, 0..5000 and 0..1000): a
 * jump up is 63 % covered after fAttack, a drop after about fRelease +
 * fAttack; on a steady tone it sits at the tone's peak (new times apply at
 * once). fGain is the make-up gain in dB (-60..60) applied after the curve. */
typedef struct {
    float fGain;
    float fThreshold;
    float fRatio;
    float fAttack;
    float fRelease;
    int lChannel;
} BASS_BFX_COMPRESSOR2;

/* Chorus / flanger: each channel through a delay whose time sweeps to and
 * fro between fMinSweep and fMaxSweep (ms, 0..6000; swapped when reversed,
 * at least one sample) at fRate ms of delay change per second (0..1000; 0
 * holds the delay); odd channels sweep in the opposite direction. Output =
 * fDryMix * input + fWetMix * delayed (both -2..2, linear); fFeedback (-1..1,
 * limited to 0.98) returns the delayed signal into the delay. */
typedef struct {
    float fDryMix;
    float fWetMix;
    float fFeedback;
    float fMinSweep;
    float fMaxSweep;
    float fRate;
    int lChannel;
} BASS_BFX_CHORUS;

/* Echo: output = fDryMix * input + fWetMix * delayed (-2..2, linear), the
 * delay fDelay in seconds (one sample..10 s, rounded to samples), each
 * repeat fFeedback (-1..1, limited to 0.98) times the one before. bStereo is
 * accepted and returned; the echoes stay on their own channel either way. */
typedef struct {
    float fDryMix;
    float fWetMix;
    float fFeedback;
    float fDelay;
    BOOL bStereo;
    int lChannel;
} BASS_BFX_ECHO4;

/* Room reverb (8 parallel damped combs into 4 all-passes, a pair of tanks
 * for stereo). The selected channels are summed into the tanks; even
 * channels take the first tank, odd ones the second, and fWidth (0..1) mixes
 * the other tank in (0 = mono, 1 = widest). fRoomSize (0..1) sets the decay
 * time (60 dB, undamped; the combs span a range): 0.5..0.7 s at 0,
 * 1.0..1.5 s at 0.5, 8.6..12.5 s at 1. fDamp (0..1): how much faster the
 * highs decay. fDryMix (0..1) and fWetMix (0..3) are linear gains; a full-scale
 * input gives a wet peak of at most fWetMix (the tank output is softly
 * limited at its top). lMode is accepted and returned; only 0 is known. */
typedef struct {
    float fDryMix;
    float fWetMix;
    float fRoomSize;
    float fDamp;
    float fWidth;
    int lMode;
    int lChannel;
} BASS_BFX_FREEVERB;

/* Pitch shifter, tempo unchanged: the pitch is multiplied by fPitchShift *
 * 2^(fSemitones/12) (fPitchShift 0.5..2, fSemitones -12..12, product limited
 * to 0.5..2). Time-domain: a read head runs through a delay line at that
 * factor and is spliced back or forward where the sound matches itself best,
 * cross-fading so that tones keep their phase and level and noise its power.
 * Latency: at a factor of 1 the output is exactly the input 25 ms later.
 * While it shifts, the delay of what is heard moves between 7 and 38.2 ms
 * (11.8 and 38.2 ms within 5 semitones) and is on average 25 ms - 5 ms x
 * (factor - 1) at any rate: 20 ms at +12 semitones, 23.3 at +5, 24.7 at +1,
 * 25.3 at -1, 26.3 at -5, 27.5 at -12 (the heads move on through the 10 ms
 * cross-fade, half of which still sounds the old head). A splice lands on
 * the match nearest its aim; for a low or mixed sound, whose period does
 * not divide the jump, that can be up to 5.2 ms off, which moves the
 * average by up to half as much.
 * lFFTsize and lOsamp are accepted and returned; they change nothing. */
typedef struct {
    float fPitchShift;
    float fSemitones;
    int lFFTsize;
    int lOsamp;
    int lChannel;
} BASS_BFX_PITCHSHIFT;

/* Peaking equaliser: one effect holds up to 16 bands, each set by its own
 * block with lBand 0..15 (another lBand fails with BASS_ERROR_ILLPARAM) and
 * read back by passing a block with lBand filled in. Each band boosts or cuts
 * fGain dB (-15..15; clamp -24..24) at fCenter Hz (1 Hz..0.45 x the stream's
 * rate), with the width fBandwidth in octaves (0.05..4) or, when fBandwidth
 * is 0, the quality fQ (0.1..20); each band works on the channels of its own
 * lChannel. Bands run one after the other, lowest lBand first. */
typedef struct {
    int lBand;
    float fBandwidth;
    float fQ;
    float fCenter;
    float fGain;
    int lChannel;
} BASS_BFX_PEAKEQ;

/* format plug-ins */
typedef struct {
    DWORD ctype;
    const char *name;
    const char *exts;
} BASS_PLUGINFORM;

typedef struct {
    DWORD version;
    DWORD formatc;
    const BASS_PLUGINFORM *formats;
} BASS_PLUGININFO;

/* library set-up */
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void *win, void *clsid);
BOOL BASS_Free(void);
BOOL BASS_SetDevice(DWORD device);
DWORD BASS_GetDevice(void);
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO *info);
BOOL BASS_GetInfo(BASS_INFO *info);
int BASS_ErrorGetCode(void);
DWORD BASS_FX_GetVersion(void);

/* format plug-ins */
HPLUGIN BASS_PluginLoad(const char *file, DWORD flags);
const BASS_PLUGININFO *BASS_PluginGetInfo(HPLUGIN handle);

/* The sample formats the layer plays, records and mixes: 1 to 32 channels at
 * 1,000 Hz to 384,000 Hz. A file, URL stream, push stream, mixer or
 * recording of another rate or channel count (also one whose header claims
 * it) is refused when it is created, with BASS_ERROR_FORMAT. */
#define VLTAUDIO_MIN_RATE 1000
#define VLTAUDIO_MAX_RATE 384000
#define VLTAUDIO_MAX_CHANS 32

/* streams */
HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags);
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC *proc, void *user);
DWORD BASS_StreamPutData(HSTREAM handle, const void *buffer, DWORD length);
BOOL BASS_StreamFree(HSTREAM handle);

/* channels */
BOOL BASS_ChannelSetDevice(DWORD handle, DWORD device);
DWORD BASS_ChannelGetDevice(DWORD handle);
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO *info);
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
/* A file stream's length is the frames its file holds: a header's count
   that the file does not hold is not believed, and where the decoder runs
   dry before it all the same (a file cut short after it was opened), the
   stream ends there and its length becomes that. */
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length);
DWORD BASS_ChannelGetLevel(DWORD handle);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float *value);
BOOL BASS_ChannelSlideAttribute(DWORD handle, DWORD attrib, float value, DWORD time);
BOOL BASS_ChannelIsSliding(DWORD handle, DWORD attrib);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC *proc, void *user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL BASS_FXSetParameters(HFX handle, const void *params);
BOOL BASS_FXGetParameters(HFX handle, void *params);
BOOL BASS_FXSetPriority(HFX handle, int priority);

/* mixers */
HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags);
BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags);
BOOL BASS_Mixer_ChannelRemove(DWORD handle);
HSTREAM BASS_Mixer_ChannelGetMixer(DWORD handle);
/* our own: the frames of a source (at the mixer's rate) that its mixer has
   read and not yet mixed, such as what its resampler still holds after the
   source halted at a mix-time sync; 0 once the mixer has mixed all it took,
   and for a channel in no mixer. A mix-time sync fires where the source is
   read, this much ahead of where the mix has got. */
DWORD VLT_Mixer_ChannelHeld(DWORD handle);
DWORD BASS_Mixer_ChannelGetLevel(DWORD handle);

/* split streams */
HSTREAM BASS_Split_StreamCreate(DWORD channel, DWORD flags, const int *chanmap);

/* tempo streams. A tempo other than 0 on a stream of more channels than the
   stretcher takes (15) fails with BASS_ERROR_FORMAT; the stream plays on at
   tempo 0. */
HSTREAM BASS_FX_TempoCreate(DWORD chan, DWORD flags);
float BASS_FX_TempoGetRateRatio(DWORD chan);

/* recording; a recording handle is a channel: BASS_ChannelStop ends and
   frees it, after which its callback is never called again */
BOOL BASS_RecordInit(int device);
BOOL BASS_RecordFree(void);
BOOL BASS_RecordSetDevice(DWORD device);
DWORD BASS_RecordGetDevice(void);
BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO *info);
BOOL BASS_RecordGetInfo(BASS_RECORDINFO *info);
const char *BASS_RecordGetInputName(int input);
HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC *proc, void *user);

/* audio CD drives, counted from 0; tracks counted from 0. Lengths are in
   bytes of 44.1 kHz 16-bit stereo. The texts stay valid until the calling
   thread's next CD call. */
#define BASS_CDID_CDTEXT 4
#define BASS_CDID_CDDB2 0x201

typedef struct {
    const char *vendor;
    const char *product;
    const char *rev;
} BASS_CD_INFO;

BOOL BASS_CD_GetInfo(DWORD drive, BASS_CD_INFO *info);
DWORD BASS_CD_GetTracks(DWORD drive);
DWORD BASS_CD_GetTrackLength(DWORD drive, DWORD track);
const char *BASS_CD_GetID(DWORD drive, DWORD id);
HSTREAM BASS_CD_StreamCreate(DWORD drive, DWORD track, DWORD flags);

/* internet streams (http, https; ICY metadata; .pls and .m3u followed when
   BASS_CONFIG_NET_PLAYLIST is set). BASS_ChannelGetTags with BASS_TAG_META
   gives the latest metadata text; the text stays valid until the calling
   thread's next call. The stream keeps the rate and channels it opened
   with: what a station sends later in another format is resampled, and
   spread or folded onto them as a DOWNMIX mixer does. */
typedef void(CALLBACK DOWNLOADPROC)(const void *buffer, DWORD length, void *user);
HSTREAM BASS_StreamCreateURL(const char *url, DWORD offset, DWORD flags, DOWNLOADPROC *proc, void *user);
const char *BASS_ChannelGetTags(DWORD handle, DWORD tags);
/* our own: messages of the layer for the program's log, such as device
   threads running without real-time scheduling (once per process) and xruns
   of a device (at most once a minute each). type: 0 status, 1 error,
   2 warning. The callback runs on a thread of the layer that is neither a
   device nor a mixing thread, with no lock of the layer held, and may call any
   function. Without a callback the messages are dropped. Once
   VLTAUDIO_SetLogProc returns, the previous callback is no longer running
   (unless the call comes from inside it). A replacement first hands the old
   callback the lines said before it, on the replacing thread; a
   VLTAUDIO_SetLogProc from inside that old callback then changes nothing. */
typedef void(CALLBACK VLTAUDIO_LOGPROC)(int type, const char *message, void *user);
BOOL VLTAUDIO_SetLogProc(VLTAUDIO_LOGPROC *proc, void *user);

/* tags: the format's %ARTI, %TITL and %CMNT are replaced by the stream file's
   artist, title and comment (UTF-8). The text stays valid until the calling
   thread's next call. */
const char *TAGS_Read(DWORD handle, const char *fmt);

/* encoders: an encoder taps what its channel delivers as it is pulled (the
   mixing thread only copies into the encoder's queue); encoding, files and
   network I/O run on the encoder's own thread */
typedef DWORD HENCODE;
typedef void(CALLBACK ENCODEPROC)(HENCODE handle, DWORD channel, const void *buffer, DWORD length, void *user);
typedef void(CALLBACK ENCODENOTIFYPROC)(HENCODE handle, DWORD status, void *user);
/* connect: 1 on connect, 0 on disconnect; headers may be null */
typedef BOOL(CALLBACK ENCODECLIENTPROC)(HENCODE handle, BOOL connect, const char *client, char *headers, void *user);

#define BASS_ENCODE_NOHEAD 1
#define BASS_ENCODE_FP_16BIT 4
#define BASS_ENCODE_PCM 64
#define BASS_ENCODE_QUEUE 0x200
#define BASS_ENCODE_LIMIT 0x2000

/* notifications (ENCODENOTIFYPROC status); 1 and 2 come once, after which
   BASS_Encode_IsActive reports 0 and the encoder takes no more data */
#define BASS_ENCODE_NOTIFY_ENCODER 1            /* encoding or writing the file failed */
#define BASS_ENCODE_NOTIFY_CAST 2               /* the server connection died */
#define BASS_ENCODE_NOTIFY_CAST_TIMEOUT 0x10000 /* the server takes data slower than it comes */
#define BASS_ENCODE_NOTIFY_QUEUE_FULL 0x10001   /* the queue was full: data dropped (at most once a second) */
#define BASS_ENCODE_NOTIFY_FREE 0x10002         /* stopped, or its channel was freed */

#define BASS_ENCODE_CAST_PUBLIC 1
#define BASS_ENCODE_STATS_SHOUT 0
#define BASS_ENCODE_STATS_ICE 1
#define BASS_ENCODE_CAST_META_XML 0x3902    /* Shoutcast 2 XML metadata document */
#define BASS_ENCODE_CAST_ART_PLAYING_JPEG 0x4100 /* Shoutcast 2 cover of the playing track */
#define BASS_ENCODE_SERVER_META 2

#define BASS_ERROR_CAST_DENIED 2100

/* BASS_Encode_Start with BASS_ENCODE_PCM: cmdline is the WAV file's name */
HENCODE BASS_Encode_Start(DWORD handle, const char *cmdline, DWORD flags, ENCODEPROC *proc, void *user);
/* options: "-b N" (constant bitrate in kbit/s), "--resample F" (Hz) */
HENCODE BASS_Encode_MP3_Start(DWORD handle, const char *options, DWORD flags, ENCODEPROC *proc, void *user);
HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const char *options, DWORD flags, const char *filename);
BOOL BASS_Encode_SetNotify(HENCODE handle, ENCODENOTIFYPROC *proc, void *user);
/* finishes and closes what the encoder writes; returns when it is done */
BOOL BASS_Encode_Stop(DWORD handle);
DWORD BASS_Encode_IsActive(DWORD handle);
/* server: "host:port/mount" (Icecast 2), "host:port" (Shoutcast),
   "host:port,sid" (Shoutcast 2) */
BOOL BASS_Encode_CastInit(HENCODE handle, const char *server, const char *pass, const char *content,
                          const char *name, const char *url, const char *genre, const char *desc,
                          const char *headers, DWORD bitrate, DWORD flags);
BOOL BASS_Encode_CastSetTitle(HENCODE handle, const char *title, const char *url);
BOOL BASS_Encode_CastSendMeta(HENCODE handle, DWORD type, const void *data, DWORD length);
/* the text stays valid until the calling thread's next call */
const char *BASS_Encode_CastGetStats(HENCODE handle, DWORD type, const char *pass);
/* port: "port" (every interface) or "address:port"; "0" picks a free port.
   buffer: bytes kept for listeners; burst: bytes of it a new listener gets
   at once. Returns the port, 0 on failure (BASS_ERROR_BUSY: port in use).
   A listener that falls behind by more than the buffer is dropped. The
   client callback is called on connect (return FALSE to refuse) and on
   disconnect; not for the listeners still there when the server stops. */
DWORD BASS_Encode_ServerInit(HENCODE handle, const char *port, DWORD buffer, DWORD burst, DWORD flags,
                             ENCODECLIENTPROC *proc, void *user);
/* Our addition: why the calling thread's last BASS_Encode_CastInit failed,
   in words (the server's refusal, "mount in use", the connect error), so a
   log can tell apart what the error code does not. */
const char *VLT_Encode_CastErrorText(void);
/* Our addition: where the server answered the calling thread's last
   BASS_Encode_CastInit and refused it, its answer as it words it: the status
   code, its reason and the message of its error page, on one line of at most
   200 bytes, control characters removed ("403 Forbidden: Mountpoint in use").
   Empty when no server answered or the cast was not refused by one. */
const char *VLT_Encode_CastServerReply(void);

#ifdef __cplusplus
}
#endif

#endif
