// The encoder object: the bounded queue between the thread that pulls a
// channel and the encoder's own thread, the codec, and the outputs it feeds.
#pragma once

#include "internal.h"

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

namespace vlt {

// Single-producer ring of interleaved float frames. The producer is whoever
// pulls the channel (it holds the channel lock, so producers never overlap);
// the consumer is the encoder thread. The producer only copies: a full ring
// drops the rest of the block and counts it.
struct EncodeTap {
    EncodeTap(int chans, size_t capFrames);
    const int chans;
    const size_t cap;  // frames
    std::unique_ptr<float[]> buf;
    std::atomic<uint64_t> w{0}, r{0};
    std::atomic<bool> closed{false};  // the encoder takes nothing more
    std::atomic<uint64_t> dropped{0};
    void push(const float *data, long frames);
    long pop(float *out, long maxFrames);
};

// Turns float frames into the encoder's format. encode/finish append the
// encoded bytes meant for the outputs (a WAV codec writes its file itself
// and appends nothing). Runs on the encoder thread only.
struct Codec {
    virtual ~Codec() = default;
    virtual bool encode(const float *data, long frames, std::vector<unsigned char> &out) = 0;
    virtual bool finish(std::vector<unsigned char> &out) = 0;
};

// WAV through libsndfile in the channel's sample format; RF64 past the RIFF
// limit. Null with the error set when the file cannot be created.
std::unique_ptr<Codec> makeWavCodec(const std::string &path, int rate, int chans, bool isFloat);
// MP3 through LAME from "-b N" and "--resample F"; constant bitrate. Null with
// BASS_ERROR_ILLPARAM for options it does not know, FORMAT for >2 channels.
std::unique_ptr<Codec> makeMp3Codec(const std::string &options, int rate, int chans, bool to16bit);

// Where encoded bytes go: a file, a cast, the local server. send runs on the
// encoder thread; false means the output is dead for good.
struct Output {
    virtual ~Output() = default;
    virtual bool send(const unsigned char *data, size_t n) = 0;
    virtual void close() {}
    // the notification the encoder sends when send fails
    virtual DWORD deathStatus() const { return BASS_ENCODE_NOTIFY_ENCODER; }
    // the receiver takes the data more slowly than it comes (not dead yet)
    virtual bool lagging() const { return false; }
};
std::unique_ptr<Output> makeFileOutput(const std::string &path);  // null + FILEOPEN

// A cast to a server: besides the data it takes titles, metadata and answers
// for statistics. Called on the threads the public calls come from; each
// implementation keeps those calls apart from send on the encoder thread.
struct Cast : Output {
    DWORD deathStatus() const override { return BASS_ENCODE_NOTIFY_CAST; }
    virtual bool setTitle(const char *title, const char *url) = 0;
    virtual bool sendMeta(DWORD type, const void *data, DWORD length) = 0;
    // fills xml or sets the error and returns false
    virtual bool stats(DWORD type, const char *pass, std::string &xml) = 0;
};

struct CastParams {
    std::string server, pass, content, name, url, genre, desc, headers;
    DWORD bitrate = 0;
    bool isPublic = false;
};
// Connects; null with the error set (and castErrorText) when it fails.
std::shared_ptr<Cast> openCast(const CastParams &p);
void setCastErrorText(const std::string &text);
// The refusing server's own words (VLT_Encode_CastServerReply).
void setCastServerReply(const std::string &text);

class Encoder;
// The local listener server (local_server.cpp).
struct ServerOutput : Output {
    DWORD deathStatus() const override { return BASS_ENCODE_NOTIFY_CAST; }
    virtual void setTitle(const std::string &title) = 0;
    int port = 0;  // the port it listens on
};
std::shared_ptr<ServerOutput> openLocalServer(DWORD encoder, const std::string &port, DWORD buffer, DWORD burst,
                                              DWORD flags, ENCODECLIENTPROC *proc, void *user);

class Encoder : public Object {
public:
    Encoder() : Object(Kind::Encoder) {}
    ~Encoder() override;

    DWORD channel = 0;
    std::weak_ptr<Channel> source;
    std::shared_ptr<EncodeTap> tap;
    std::unique_ptr<Codec> codec;
    ENCODEPROC *proc = nullptr;
    void *procUser = nullptr;

    // outputs; guarded by outMtx, used by the encoder thread through copies
    std::mutex outMtx;
    std::shared_ptr<Output> file;
    std::shared_ptr<Cast> cast;
    std::shared_ptr<ServerOutput> server;

    std::mutex notifyMtx;
    ENCODENOTIFYPROC *notify = nullptr;
    void *notifyUser = nullptr;

    std::atomic<bool> stopReq{false};
    std::atomic<bool> dead{false};      // an output or the codec failed
    std::atomic<bool> finished{false};  // the thread has closed everything
    std::mutex m;
    std::condition_variable cv;
    std::mutex thrMtx;
    std::thread thr;

    void run(std::shared_ptr<Encoder> self);
    void sendNotify(DWORD status);
    // stops the thread: joins it (or detaches when called on it)
    void stop();
};

std::shared_ptr<Encoder> lookupEncoder(DWORD handle);

// Test seams: the queue's length in seconds of the channel's audio, and the
// RIFF size past which a WAV file becomes RF64.
void setEncoderQueueSeconds(double seconds);
void setWavRiffLimit(uint64_t bytes);
// Test seam: the send buffer of Shoutcast 2 connections made from now on
// (0: the system's own, which grows to megabytes on loopback), so a server
// that stops reading holds the encoder's send within moments.
void setCastSendBufferForTests(int bytes);
int castSendBufferForTests();
// The time a Shoutcast 2 handshake is given (0: the usual, sc2::kHandshakeMs).
void setSc2HandshakeTimeForTests(std::chrono::milliseconds time);
uint64_t wavRiffLimit();

}  // namespace vlt
