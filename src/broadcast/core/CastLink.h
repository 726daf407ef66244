// The broadcaster's worker threads and what they share with their module,
// without the toolkit, so the hand-over rules run under the sanitizers too.
//
// Threads. The owner (the module, on the GUI thread) makes one CastLink and
// calls every member not marked otherwise. The workers (starter, watcher,
// reconnect, sender) are detached threads that each hold the link; they call
// only the audio library, the hooks and Deliver. The audio library calls
// OnEncoderNotify and the local server's client callback on its own threads;
// those only log or count.
//
// Lifetime. The owner cuts the link before it goes: from then on nothing is
// delivered and no encoder is handed over; a worker that made an encoder
// stops it itself. Reports are delivered under the link's lock and only
// while it is not cut, so a report never reaches a freed owner. No lock of
// the link is held across an audio-library call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vltaudio.h"

namespace vlt {

enum class CastServerType { Icecast2, Shoutcast2, Shoutcast, Local };

// Everything a start or a reconnect hands to the audio library, already in
// the encoding the library takes.
struct CastJob
{
    CastServerType type = CastServerType::Icecast2;
    std::string options;  // encoder options
    std::string address;  // server address; not for the local server
    std::string port;     // port of the local server
    std::string pass, name, url, genre, desc;
    DWORD bitrate = 0;
    bool isPublic = false;
};

// What the sender sends: the stream title, or for Shoutcast 2 the XML
// document and the JPEG cover (empty: none).
struct CastMeta
{
    bool shoutcast2 = false;
    std::string title;
    std::string document;
    std::vector<unsigned char> cover;
};

struct CastReport
{
    enum Kind { StartFailed, Status, ReconnectRequest };
    Kind kind = Status;
    // Status and ReconnectRequest: the encoder the watcher looked at.
    HENCODE encoder = 0;
    // StartFailed: the audio library's error code; encoderMade false when
    // the encoder itself could not be made, true when the connection failed.
    int code = 0;
    bool encoderMade = false;
    // StartFailed: the refusing server's own words, empty when none answered.
    std::string serverReply;
    // Status: what the watcher found.
    CastServerType type = CastServerType::Icecast2;
    bool active = false;
    bool hasStats = false;
    std::string stats;
    int clients = 0;
};

// The program's services the workers use; set once before the first link.
// Every function may be called from any thread.
struct CastHooks
{
    void (*log)(const std::string& line) = nullptr;
    // the reconnect's text for a connection error code (without ".")
    std::string (*reconnectErrorText)(int code) = nullptr;
    // "Error with encoder", translated
    std::string (*encoderErrorHead)() = nullptr;
};
void SetCastHooks(const CastHooks& hooks);

// The untranslated text of an encoder notification's status.
const char* EncoderNotifyText(DWORD status);

class CastLink : public std::enable_shared_from_this<CastLink>
{
public:
    // deliver runs on a worker thread under the link's lock: it must only
    // queue the report (never wait, never call back into the link).
    using Deliver = std::function<void(const CastReport&)>;
    static std::shared_ptr<CastLink> Create(Deliver deliver);
    ~CastLink();
    CastLink(const CastLink&) = delete;
    CastLink& operator=(const CastLink&) = delete;

    // Nothing is delivered or handed over from now on.
    void Cut();

    // The running broadcast's encoder; 0 = none. Any thread.
    HENCODE Encoder() const { return encoder.load(); }
    // Stop: clears the encoder and returns what it was. Results of starts
    // and reconnects still running are dropped (their encoders stopped).
    HENCODE TakeEncoder();

    // The starter: makes the encoder on stream and connects it. False when
    // the thread could not be started.
    bool StartStarter(DWORD stream, const CastJob& job);

    enum class WatchStart { Started, StillRunning, Failed };
    // The watcher for the current encoder; at most one runs per link.
    WatchStart StartWatcher(CastServerType type);

    // A watcher's request to replace the encoder it found dead: accepted
    // (the reconnecting flag set) only when no reconnect runs and dead is
    // still the current encoder.
    bool AcceptReconnect(HENCODE dead);
    bool Reconnecting() const { return reconnecting.load(); }
    // An accepted request that is given up before a worker took it.
    void DropReconnect() { reconnecting.store(false); }
    // The reconnect worker for an accepted request. False when it could not
    // be started; the flag is cleared then.
    bool StartReconnect(DWORD stream, HENCODE dead, const CastJob& job);

    // Keeps meta as the latest; when target is not 0, the sender sends the
    // latest to target. One sender per link: a newer title replaces one not
    // yet sent, and the last one sent is always the latest. False when the
    // sender thread could not be started.
    bool PostMeta(const CastMeta& meta, HENCODE target);

    // Listeners of the local server. Any thread.
    int ClientCount() const;

    // The encoder notification (user data not read) and the local server's
    // client callback (user data = ClientUser()).
    static void CALLBACK OnEncoderNotify(HENCODE handle, DWORD status, void* user);
    static BOOL CALLBACK OnClient(HENCODE handle, BOOL connect, const char* client, char* headers, void* user);
    void* ClientUser() const;

    // Waits at most timeoutMs for every worker of every link to end; true
    // when none is left.
    static bool WaitForWorkers(int timeoutMs);

private:
    explicit CastLink(Deliver deliver);

    // worker side
    void Report(const CastReport& report);
    bool HandOver(HENCODE expected, HENCODE fresh, uint64_t session);
    bool Connect(HENCODE encoder, const CastJob& job, bool reconnect);
    bool SendLatestTo(HENCODE target);
    bool Launch(std::function<void()> body);
    void StarterBody(DWORD stream, CastJob job, uint64_t session);
    void WatcherBody(HENCODE encoder, CastServerType type);
    void ReconnectBody(DWORD stream, HENCODE dead, CastJob job);
    void SenderBody();

    mutable std::mutex mutex;
    Deliver deliver;
    bool cut = false;
    uint64_t session = 0;  // raised by every TakeEncoder
    std::atomic<HENCODE> encoder{0};
    std::atomic<bool> reconnecting{false};
    std::atomic<bool> watching{false};
    uintptr_t id;

    // the sender's slot, under mutex
    std::shared_ptr<const CastMeta> latestMeta;
    HENCODE metaTarget = 0;
    bool metaDirty = false;
    bool senderRunning = false;
};

}  // namespace vlt
