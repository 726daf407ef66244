// The broadcaster's workers: start, watch, reconnect and send metadata, and
// the link through which they reach their module only while it lives.
#include "broadcast/core/CastLink.h"

#include <map>
#include <system_error>
#include <thread>

#include "app/WorkerCount.h"

namespace vlt {

namespace {

// Flags of every broadcast encoder: no WAV header, floats to 16 bits,
// queued and limited to real time, so a slow server never holds up mixing.
constexpr DWORD kEncoderFlags = BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT | BASS_ENCODE_QUEUE | BASS_ENCODE_LIMIT;

// The hooks are atomics because workers and library callbacks read them on their own threads. Each
// is null until SetCastHooks runs, and every caller falls back when it is null.
std::atomic<void (*)(const std::string&)> hookLog{nullptr};
std::atomic<std::string (*)(int)> hookReconnectText{nullptr};
std::atomic<std::string (*)()> hookEncoderHead{nullptr};

// Without a log hook, the line is dropped.
void Log(const std::string& line)
{
    if (auto f = hookLog.load()) f(line);
}

// Running workers of every link, so that the exit can wait for them.
WorkerCount& TheWorkers()
{
    // Allocated once and never deleted, so it outlives static destruction. A detached worker that
    // ends during program exit still finds the counter.
    static WorkerCount* workers = new WorkerCount;
    return *workers;
}

// Listener counts of the local servers, by link id. The server's callback
// may still run after its encoder was stopped and its link freed, so it
// reaches the count through the id, never through a pointer.
struct Clients
{
    std::mutex mutex;
    std::map<uintptr_t, int> counts;
    // Ids start at 1 and only grow, so no two links share an id, and a freed link's id is never
    // reused.
    uintptr_t nextId = 1;
};
Clients& TheClients()
{
    static Clients* clients = new Clients;
    return *clients;
}

}  // namespace

// Each hook is stored separately. A worker loads a hook at the moment it uses it, so it sees
// either the old value or the new one.
void SetCastHooks(const CastHooks& hooks)
{
    hookLog.store(hooks.log);
    hookReconnectText.store(hooks.reconnectErrorText);
    hookEncoderHead.store(hooks.encoderErrorHead);
}

const char* EncoderNotifyText(DWORD status)
{
    switch (status) {
    case BASS_ENCODE_NOTIFY_ENCODER: return "The encoder died.";
    case BASS_ENCODE_NOTIFY_CAST: return "Cast server connection died.";
    case BASS_ENCODE_NOTIFY_CAST_TIMEOUT:
        return "Cast data sending timeout. The connection is not dead at this point; it may just be a temporary "
               "problem.";
    case BASS_ENCODE_NOTIFY_QUEUE_FULL:
        return "The queue length has reached its limit (or out of memory) and data has been dropped.";
    case BASS_ENCODE_NOTIFY_FREE: return "The encoder has been freed.";
    default: return "Unknown error.\n";
    }
}

std::shared_ptr<CastLink> CastLink::Create(Deliver deliver)
{
    // The constructor is private, so every link lives in a shared_ptr, which shared_from_this in
    // Launch relies on.
    return std::shared_ptr<CastLink>(new CastLink(std::move(deliver)));
}

CastLink::CastLink(Deliver deliver_) : deliver(std::move(deliver_))
{
    Clients& clients = TheClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    // The id is handed out and the count entry made under the same lock that OnClient takes.
    id = clients.nextId++;
    clients.counts[id] = 0;
}

CastLink::~CastLink()
{
    Clients& clients = TheClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    // Once the entry is erased, a late OnClient for this id finds nothing and changes nothing.
    clients.counts.erase(id);
}

void CastLink::Cut()
{
    // Report holds this same lock while it delivers, so once Cut returns, no delivery is in
    // progress and none follows.
    std::lock_guard<std::mutex> lock(mutex);
    cut = true;
    deliver = nullptr;
}

HENCODE CastLink::TakeEncoder()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Raising the session makes HandOver fail for every starter or reconnect that read the old
    // session. For example, a starter reads session 3, a stop raises it to 4, and then HandOver(0,
    // made, 3) is refused, so that worker stops its own encoder.
    ++session;
    return encoder.exchange(0);
}

void CastLink::Report(const CastReport& report)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!cut && deliver) deliver(report);
}

bool CastLink::HandOver(HENCODE expected, HENCODE fresh, uint64_t startedIn)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A starter expects 0 (no encoder yet), and a reconnect expects the dead encoder it replaces.
    if (cut || session != startedIn || encoder.load() != expected) return false;
    encoder.store(fresh);
    return true;
}

bool CastLink::Launch(std::function<void()> body)
{
    // The worker is counted before the thread exists, so WaitForWorkers can't see zero while a
    // launch is in progress; a failed launch undoes the count.
    TheWorkers().Started();
    // The copy held by the thread keeps the link alive while the body runs, which makes the
    // bodies' captured this valid even after the owner drops its pointer.
    std::shared_ptr<CastLink> self = shared_from_this();
    try {
        std::thread([self, body = std::move(body)]() mutable {
            body();
            // The body and self are released before Finished. If the thread held the last
            // reference, ~CastLink and its erase of the client count run first, so WaitForWorkers
            // returning true means they are done.
            body = nullptr;
            self.reset();
            TheWorkers().Finished();
        }).detach();
    } catch (const std::system_error&) {
        TheWorkers().Finished();
        return false;
    }
    return true;
}

bool CastLink::WaitForWorkers(int timeoutMs)
{
    return TheWorkers().WaitForNone(timeoutMs);
}

int CastLink::ClientCount() const
{
    Clients& clients = TheClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    auto it = clients.counts.find(id);
    return it == clients.counts.end() ? 0 : it->second;
}

void* CastLink::ClientUser() const
{
    // The id itself travels as the callback's user value; it never points at the link.
    return reinterpret_cast<void*>(id);
}

BOOL CALLBACK CastLink::OnClient(HENCODE, BOOL connect, const char*, char*, void* user)
{
    Clients& clients = TheClients();
    std::lock_guard<std::mutex> lock(clients.mutex);
    auto it = clients.counts.find(reinterpret_cast<uintptr_t>(user));
    // An id with no entry belongs to a freed link and is ignored. Every listener is accepted.
    if (it != clients.counts.end()) it->second += connect ? 1 : -1;
    return TRUE;
}

void CALLBACK CastLink::OnEncoderNotify(HENCODE, DWORD status, void*)
{
    auto head = hookEncoderHead.load();
    // The head is the translated hook text when one is set, otherwise the untranslated fallback.
    Log((head ? head() : std::string("Error with encoder")) + " " + EncoderNotifyText(status));
}

bool CastLink::Connect(HENCODE made, const CastJob& job, bool reconnect)
{
    // For the local server, bitrate is in kbit/s. 625 bytes per kbit/s is five seconds' worth
    // (1000 / 8 × 5), so 128 gives a buffer of 80000 bytes.
    if (job.type == CastServerType::Local) {
        {
            Clients& clients = TheClients();
            std::lock_guard<std::mutex> lock(clients.mutex);
            // A new server starts from zero listeners, so counts from an earlier server don't
            // carry over.
            clients.counts[id] = 0;
        }
        // five seconds of data at the bitrate; every new listener gets all of it
        return BASS_Encode_ServerInit(made, job.port.c_str(), job.bitrate * 625, 0xFFFFFFFFu,
                                      BASS_ENCODE_SERVER_META, &CastLink::OnClient, ClientUser()) != 0;
    }
    Log((reconnect ? "Try to cast (reconnect) to " : "Try to cast to ") + job.address);
    return BASS_Encode_CastInit(made, job.address.c_str(), job.pass.c_str(), "audio/mpeg", job.name.c_str(),
                                job.url.c_str(), job.genre.c_str(), job.desc.c_str(), nullptr, job.bitrate,
                                job.isPublic ? BASS_ENCODE_CAST_PUBLIC : 0) != 0;
}

// ---- starter -------------------------------------------------------------

bool CastLink::StartStarter(DWORD stream, const CastJob& job)
{
    // The session is read before the thread starts, so a stop at any time after this makes the
    // later hand-over fail.
    uint64_t startedIn;
    {
        std::lock_guard<std::mutex> lock(mutex);
        startedIn = session;
    }
    // The job is copied into the lambda, so the caller's job may change or go away once this
    // returns.
    return Launch([this, stream, job, startedIn] { StarterBody(stream, job, startedIn); });
}

void CastLink::StarterBody(DWORD stream, CastJob job, uint64_t startedIn)
{
    Log("trying to start encoder");
    // Until HandOver succeeds, this worker alone owns made and must stop it on every failing path.
    const HENCODE made = BASS_Encode_MP3_Start(stream, job.options.c_str(), kEncoderFlags, nullptr, nullptr);
    if (!made) {
        CastReport report;
        report.kind = CastReport::StartFailed;
        report.code = BASS_ErrorGetCode();
        Report(report);
    } else if (Connect(made, job, false)) {
        // The notification is set before the hand-over, so the encoder is reported on from the
        // moment the owner can see it.
        BASS_Encode_SetNotify(made, &CastLink::OnEncoderNotify, nullptr);
        if (HandOver(0, made, startedIn)) {
            // Sends whatever metadata was kept while no encoder existed. With none kept, the
            // sender ends without sending.
            if (!SendLatestTo(made)) Log("Fehler beim starten des MetaUpdaterThreads!");
            Log("Connect sollte erfolgreich gewesen sein.");
        } else {
            // stopped or gone meanwhile: the encoder made here is nobody's
            BASS_Encode_SetNotify(made, nullptr, nullptr);
            BASS_Encode_Stop(made);
        }
    } else {
        CastReport report;
        report.kind = CastReport::StartFailed;
        report.code = BASS_ErrorGetCode();
        // The error code and the server's reply are read before BASS_Encode_Stop, so the stop
        // can't replace them.
        report.encoderMade = true;
        report.serverReply = VLT_Encode_CastServerReply();
        BASS_Encode_Stop(made);
        Report(report);
    }
    Log("Beende Connect-Thread");
}

// ---- watcher -------------------------------------------------------------

CastLink::WatchStart CastLink::StartWatcher(CastServerType type)
{
    // Only the caller that turns the flag from false to true launches; any other call while a
    // watcher runs gets StillRunning.
    if (watching.exchange(true)) return WatchStart::StillRunning;
    // The watcher checks this handle even if a reconnect or a stop replaces the encoder meanwhile.
    const HENCODE current = encoder.load();
    if (Launch([this, current, type] { WatcherBody(current, type); })) return WatchStart::Started;
    watching.store(false);
    return WatchStart::Failed;
}

void CastLink::WatcherBody(HENCODE watched, CastServerType type)
{
    CastReport status;
    status.kind = CastReport::Status;
    status.encoder = watched;
    status.type = type;
    // Any state other than playing counts as dead and leads to a reconnect request instead of
    // stats.
    status.active = BASS_Encode_IsActive(watched) == BASS_ACTIVE_PLAYING;
    if (status.active && type == CastServerType::Local) {
        status.clients = ClientCount();
    } else if (status.active) {
        const DWORD kind = type == CastServerType::Icecast2 ? BASS_ENCODE_STATS_ICE : BASS_ENCODE_STATS_SHOUT;
        // When the server gives no stats, hasStats stays false.
        if (const char* stats = BASS_Encode_CastGetStats(watched, kind, nullptr)) {
            status.hasStats = true;
            status.stats = stats;
        }
    } else {
        Log("Trying to reconnect");
        CastReport request;
        request.kind = CastReport::ReconnectRequest;
        request.encoder = watched;
        // The request goes out before the status. Whether to act on it is decided by
        // AcceptReconnect, which still checks that this encoder is current.
        Report(request);
    }
    Report(status);
    // The flag is cleared only after both reports, so the next watcher starts only once this one
    // is finished.
    watching.store(false);
}

// ---- reconnect -----------------------------------------------------------

bool CastLink::AcceptReconnect(HENCODE dead)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A zero handle is refused because there is no encoder to replace.
    if (cut || dead == 0 || encoder.load() != dead || reconnecting.load()) return false;
    reconnecting.store(true);
    return true;
}

bool CastLink::StartReconnect(DWORD stream, HENCODE dead, const CastJob& job)
{
    if (Launch([this, stream, dead, job] { ReconnectBody(stream, dead, job); })) return true;
    // Clears the flag that AcceptReconnect set, so a later request can be accepted.
    reconnecting.store(false);
    return false;
}

void CastLink::ReconnectBody(DWORD stream, HENCODE dead, CastJob job)
{
    Log("Starte Reconnect Thread");
    // The notification is removed first, so stopping the dead encoder produces no notification
    // log.
    BASS_Encode_SetNotify(dead, nullptr, nullptr);
    BASS_Encode_Stop(dead);
    // The session is read after the stop. A stop by the owner still makes the hand-over fail,
    // because TakeEncoder also clears the encoder that HandOver compares with dead.
    uint64_t startedIn;
    {
        std::lock_guard<std::mutex> lock(mutex);
        startedIn = session;
    }
    const HENCODE made = BASS_Encode_MP3_Start(stream, job.options.c_str(), kEncoderFlags, nullptr, nullptr);
    if (!made) {
        Log("Konnte Encoder nicht erstellen!" + std::to_string(BASS_ErrorGetCode()));
    } else if (Connect(made, job, true)) {
        BASS_Encode_SetNotify(made, &CastLink::OnEncoderNotify, nullptr);
        // only while the encoder found dead is still the module's: a stop,
        // or a start after it, wins over this reconnect
        if (HandOver(dead, made, startedIn)) {
            if (!SendLatestTo(made)) Log("Fehler beim starten des MetaUpdaterThreads!");
            Log("reconnecting should be successfull");
        } else {
            BASS_Encode_SetNotify(made, nullptr, nullptr);
            BASS_Encode_Stop(made);
        }
    } else {
        const int code = BASS_ErrorGetCode();
        auto text = hookReconnectText.load();
        Log((text ? text(code) : std::to_string(code)) + ".");
        // made is non-zero here because the zero case was handled above.
        BASS_Encode_Stop(made);
    }
    // The flag is cleared on every path and only at the end, so no second reconnect is accepted
    // while this one runs.
    reconnecting.store(false);
}

// ---- sender --------------------------------------------------------------

bool CastLink::PostMeta(const CastMeta& meta, HENCODE target)
{
    // The copy is made before the lock, so the lock is held only for the pointer swap.
    auto latest = std::make_shared<const CastMeta>(meta);
    std::unique_lock<std::mutex> lock(mutex);
    latestMeta = std::move(latest);
    // With no target, the metadata is only kept; the next starter or reconnect sends it after its
    // hand-over.
    if (target == 0) return true;
    // SendLatestTo takes the same non-recursive mutex, so the lock must be released first.
    lock.unlock();
    return SendLatestTo(target);
}

bool CastLink::SendLatestTo(HENCODE target)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // After Cut, a send counts as done and no thread is started.
        if (cut) return true;
        metaTarget = target;
        metaDirty = true;
        // A running sender picks up the new target and the dirty flag on its next turn, so a
        // second thread is never started.
        if (senderRunning) return true;
        senderRunning = true;
    }
    if (Launch([this] { SenderBody(); })) return true;
    std::lock_guard<std::mutex> lock(mutex);
    // Clearing the flag lets the next call try to launch again; metaDirty stays set for that
    // sender.
    senderRunning = false;
    return false;
}

void CastLink::SenderBody()
{
    // Each turn takes the latest metadata and clears the dirty flag, and a post during a send sets
    // it again. For example, if A is being sent while B and C are posted, the next turn sends only
    // C.
    for (;;) {
        std::shared_ptr<const CastMeta> meta;
        HENCODE target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // senderRunning is cleared under the same lock as the dirty check, so a SendLatestTo
            // after this point starts a new sender and no post is lost.
            if (cut || !metaDirty) {
                senderRunning = false;
                return;
            }
            metaDirty = false;
            meta = latestMeta;
            target = metaTarget;
        }
        // A missing value or an idle target skips only this turn; the metadata stays the latest
        // for a later send.
        if (!meta || BASS_Encode_IsActive(target) != BASS_ACTIVE_PLAYING) continue;
        if (!meta->shoutcast2) {
            BASS_Encode_CastSetTitle(target, meta->title.c_str(), nullptr);
            continue;
        }
        if (!BASS_Encode_CastSendMeta(target, BASS_ENCODE_CAST_META_XML, meta->document.data(),
                                      DWORD(meta->document.size())))
            Log("Fehler bei den Metadaten: " + std::to_string(BASS_ErrorGetCode()));
        // An empty cover means none, and nothing is sent for it.
        if (!meta->cover.empty() &&
            !BASS_Encode_CastSendMeta(target, BASS_ENCODE_CAST_ART_PLAYING_JPEG, meta->cover.data(),
                                      DWORD(meta->cover.size())))
            Log("Fehler beim Senden des Covers: " + std::to_string(BASS_ErrorGetCode()));
    }
}

}  // namespace vlt
