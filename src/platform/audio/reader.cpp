// Read-ahead of file streams: the chunk cache of a file, the reader threads
// that fill it ahead of the position, and the slow-file test seam.
#include "reader.h"

#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace vlt {

namespace {

constexpr long kChunk = 2048;     // frames of one chunk
constexpr int kPinChunks = 3;     // chunks kept at a cue or loop target, and decoded ahead of a seek
constexpr double kAheadSec = 0.75;  // read-ahead past the position
constexpr int kReaders = 3;       // a file stuck on a dead share holds one of them
constexpr long kBackstopMs = 50;  // readers look on their own while a file needs chunks
constexpr long kIdleBackstopMs = 1000;  // and at most this seldom while none does
// how long cueing and starting wait for a reader that is decoding the same
// file; one that takes longer is on a slow file, which the caller does not
// wait for (its readers fill the chunks as the file allows)
constexpr std::chrono::milliseconds kHolderWait{100};
bool lockWithin(std::unique_lock<std::mutex> &lk, std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (!lk.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// A chunk's word: its state in the low bits and, while ready, the count of
// pullers copying from it above them. A reader claims a chunk only with one
// compare-and-swap from free, or from ready with no one copying; a puller
// counts itself in only while it is ready. So a chunk is never rewritten
// under a puller, and the puller never waits.
constexpr uint32_t kFree = 0, kWriting = 1, kReady = 2, kStateMask = 3, kCopier = 4;

// ---- slow-file test seam ------------------------------------------------------------
struct SlowFile {
    std::mutex m;
    std::condition_variable cv;
    std::string match;
    std::chrono::milliseconds perCall{0}, stall{0};
    bool held = false;
};
std::atomic<bool> slowOn{false};
SlowFile &slowFile() {
    static SlowFile *s = new SlowFile;
    return *s;
}
void slowCall(const std::string &path) {
    if (!slowOn.load(std::memory_order_relaxed)) return;
    std::chrono::milliseconds wait{0};
    {
        SlowFile &s = slowFile();
        std::lock_guard<std::mutex> g(s.m);
        if (s.match.empty() || path.find(s.match) == std::string::npos) return;
        wait = s.perCall + s.stall;
        s.stall = std::chrono::milliseconds(0);
    }
    std::this_thread::sleep_for(wait);
    SlowFile &s = slowFile();
    std::unique_lock<std::mutex> lk(s.m);
    s.cv.wait(lk, [&s] { return !s.held; });
}

// ---- reader threads ----------------------------------------------------------------
// A small pool: each pass goes over every file that read-ahead is on for and
// tops up its chunks, a few at a time, skipping files another reader serves.
// Pullers wake them with a semaphore (no lock, no allocation) when a file's
// cached frames ahead of its position run below a low-water mark, and the
// woken reader fills its whole window again; they also
// look on their own, every 50 ms while a file still needs chunks and less
// and less often, down to once a second, while every file has what it
// needs: a show of hundreds of cued buttons costs nothing at rest.
class Readers {
public:
    Readers() { sem_init(&sem_, 0, 0); }
    ~Readers() {
        quit_.store(true);
        for (size_t i = 0; i < threads_.size(); ++i) sem_post(&sem_);
        for (auto &t : threads_) t.join();
    }
    void add(const std::shared_ptr<FileSource> &f) {
        std::lock_guard<std::mutex> g(m_);
        if (threads_.empty())
            for (int i = 0; i < kReaders; ++i) threads_.emplace_back([this] { run(); });
        list_.erase(std::remove_if(list_.begin(), list_.end(), [](const std::weak_ptr<FileSource> &w) { return w.expired(); }),
                    list_.end());
        list_.push_back(f);
    }
    // Any thread, real-time ones too.
    void wake() {
        if (!pending_.exchange(true, std::memory_order_acq_rel)) {
            wakes_.fetch_add(1, std::memory_order_relaxed);
            sem_post(&sem_);
        }
    }
    uint64_t wakes() const { return wakes_.load(std::memory_order_relaxed); }
    bool settled() {
        std::vector<std::shared_ptr<FileSource>> snap;
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto &w : list_)
                if (auto f = w.lock()) snap.push_back(std::move(f));
        }
        // a file freed meanwhile may be closed here, outside the list lock
        return std::all_of(snap.begin(), snap.end(), [](const std::shared_ptr<FileSource> &f) {
            return !f->wanted() || (f->settled() && !f->busy.load());
        });
    }

private:
    void run() {
        std::vector<std::shared_ptr<FileSource>> snap;
        long backstopMs = kBackstopMs;
        while (!quit_.load()) {
            pending_.store(false, std::memory_order_release);
            {
                std::lock_guard<std::mutex> g(m_);
                for (auto &w : list_)
                    if (auto f = w.lock())
                        if (f->wanted()) snap.push_back(std::move(f));
            }
            bool work = true;
            while (work && !quit_.load()) {
                work = false;
                for (auto &f : snap) {
                    if (!f->wanted() || f->busy.exchange(true)) continue;
                    // a chunk per hold of its decoder lock: a seek on the
                    // GUI thread gets in between
                    for (int i = 0; i < 4 && f->fillAhead(1) > 0; ++i) work = true;
                    f->busy.store(false);
                }
            }
            // pullers wake them; this is only a backstop
            const bool settled =
                std::all_of(snap.begin(), snap.end(), [](const std::shared_ptr<FileSource> &f) { return !f->wanted() || f->settled(); });
            backstopMs = settled ? std::min(kIdleBackstopMs, backstopMs * 2) : kBackstopMs;
            snap.clear();  // may be the last reference to a freed stream's file: closed here
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            ts.tv_sec += backstopMs / 1000;
            ts.tv_nsec += (backstopMs % 1000) * 1000 * 1000;
            if (ts.tv_nsec >= 1000000000L) {
                ts.tv_nsec -= 1000000000L;
                ++ts.tv_sec;
            }
            sem_clockwait(&sem_, CLOCK_MONOTONIC, &ts);
        }
    }

    std::mutex m_;
    std::vector<std::weak_ptr<FileSource>> list_;
    std::vector<std::thread> threads_;
    sem_t sem_;
    std::atomic<bool> pending_{false}, quit_{false};
    std::atomic<uint64_t> wakes_{0};
};
Readers &readers() {
    static Readers r;
    return r;
}

}  // namespace

struct FileSource::Slot {
    std::atomic<uint32_t> word{kFree};
    std::atomic<int64_t> chunk{-1};
    // made by the thread that first decodes into it (never a device thread),
    // published with the word
    float *data = nullptr;
};

FileSource::FileSource(std::unique_ptr<Decoder> dec, int64_t len, int chans, std::string path)
    : dec_(std::move(dec)), len_(len), chans_(chans), path_(std::move(path)) {
    const int rate = std::max(1, dec_->rate);
    aheadChunks_ = std::max(8, int((kAheadSec * rate + kChunk - 1) / kChunk));
    lowWater_ = aheadChunks_ / 2;
    // the window, the pinned places, the chunk being copied and one spare
    nslots_ = aheadChunks_ + kPins * kPinChunks + 2;
    slots_.reset(new Slot[size_t(nslots_)]);
    for (auto &p : pins_) p.store(-1);
}

FileSource::~FileSource() {
    for (int i = 0; i < nslots_; ++i) delete[] slots_[size_t(i)].data;
}

// Whether a chunk is cached; exact for a thread that holds the decoder lock
// (no chunk changes then), a hint for any other.
bool FileSource::isCached(int64_t chunk) const {
    for (int i = 0; i < nslots_; ++i) {
        const Slot &s = slots_[size_t(i)];
        if (s.chunk.load(std::memory_order_relaxed) == chunk &&
            (s.word.load(std::memory_order_acquire) & kStateMask) == kReady &&
            s.chunk.load(std::memory_order_relaxed) == chunk)
            return true;
    }
    return false;
}

// The chunk, counted in as copied from (the caller counts itself out), or
// null when it is not cached. A voice reads one chunk for many blocks, so
// the slot it was found in last is tried first.
FileSource::Slot *FileSource::findCopy(int64_t chunk) {
    auto tryCopy = [&](Slot &s) -> bool {
        if (s.chunk.load(std::memory_order_relaxed) != chunk) return false;
        uint32_t w = s.word.load(std::memory_order_acquire);
        while ((w & kStateMask) == kReady && !s.word.compare_exchange_weak(w, w + kCopier, std::memory_order_acq_rel)) {
        }
        if ((w & kStateMask) != kReady) return false;
        // counted in: it cannot be rewritten now; still the chunk looked for?
        if (s.chunk.load(std::memory_order_acquire) == chunk) return true;
        s.word.fetch_sub(kCopier, std::memory_order_release);
        return false;
    };
    const int hint = lastSlot_.load(std::memory_order_relaxed);
    if (tryCopy(slots_[size_t(hint)])) return &slots_[size_t(hint)];
    for (int i = 0; i < nslots_; ++i) {
        if (i == hint || !tryCopy(slots_[size_t(i)])) continue;
        lastSlot_.store(i, std::memory_order_relaxed);
        return &slots_[size_t(i)];
    }
    return nullptr;
}

bool FileSource::copyCached(int64_t chunk, long offset, float *out, long frames) {
    Slot *s = findCopy(chunk);
    if (!s) return false;
    std::memcpy(out, s->data + size_t(offset) * size_t(chans_), sizeof(float) * size_t(frames) * size_t(chans_));
    s->word.fetch_sub(kCopier, std::memory_order_release);
    return true;
}

bool FileSource::isWanted(int64_t chunk, int64_t cur) const {
    if (chunk >= cur && chunk < cur + aheadChunks_) return true;
    for (const auto &p : pins_) {
        const int64_t f = p.load(std::memory_order_relaxed);
        if (f < 0) continue;
        const int64_t k = f / kChunk;
        if (chunk >= k && chunk < k + kPinChunks) return true;
    }
    return false;
}

// A chunk to decode into, claimed (writing): a free one, or the one that is
// least use: furthest behind the position, else furthest ahead of the
// window. Null when every chunk is wanted or being copied from.
FileSource::Slot *FileSource::victim(int64_t cur) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        Slot *best = nullptr;
        int64_t bestScore = -1;
        for (int i = 0; i < nslots_; ++i) {
            Slot &s = slots_[size_t(i)];
            uint32_t w = s.word.load(std::memory_order_acquire);
            if (w == kFree) {
                if (s.word.compare_exchange_strong(w, kWriting, std::memory_order_acq_rel)) return &s;
                continue;
            }
            if (w != kReady) continue;
            const int64_t k = s.chunk.load(std::memory_order_relaxed);
            if (isWanted(k, cur)) continue;
            const int64_t score = k < cur ? (int64_t(1) << 40) + (cur - k) : k - cur;
            if (score > bestScore) {
                bestScore = score;
                best = &s;
            }
        }
        if (!best) return nullptr;
        uint32_t ready = kReady;
        if (best->word.compare_exchange_strong(ready, kWriting, std::memory_order_acq_rel)) return best;
    }
    return nullptr;
}

long FileSource::decodeAt(int64_t frame, float *out, long frames) {
    if (decPos_ != frame) {
        slowCall(path_);
        if (!dec_->seek(frame)) {
            decPos_ = -1;
            return -1;
        }
        decPos_ = frame;
    }
    long got = 0;
    while (got < frames) {
        slowCall(path_);
        long n = dec_->read(out + size_t(got) * chans_, frames - got);
        if (n <= 0) break;
        got += n;
    }
    decPos_ = got == frames ? frame + got : -1;
    // Ran dry: the file ends here, unless the decoder finds sound after the
    // frames asked for (damage it cannot read, heard as silence).
    if (got < frames && !(dec_->seek(frame + frames) && dec_->read(out + size_t(got) * chans_, 1) > 0)) {
        // what a pull already took lies before it, and a puller that copies
        // what was decoded here sees it (the chunk is published after this)
        int64_t end = dryAt_.load(std::memory_order_relaxed);
        while (frame + got < end && !dryAt_.compare_exchange_weak(end, frame + got, std::memory_order_acq_rel)) {
        }
        changes_.fetch_add(1, std::memory_order_acq_rel);
    }
    return got;
}

bool FileSource::fillChunk(int64_t chunk, int64_t cur, bool mayAllocate) {
    const long want = long(std::min<int64_t>(kChunk, length() - chunk * kChunk));
    if (want <= 0) return false;  // past where the file ran dry
    changes_.fetch_add(1, std::memory_order_acq_rel);
    Slot *s = victim(cur);
    if (!s) return false;
    if (!s->data) {
        // chunks are made as they are first needed: a file that is only
        // cued holds a few; read-ahead makes the whole set at once
        if (mayAllocate) s->data = new (std::nothrow) float[size_t(kChunk) * size_t(chans_)];
        if (!s->data) {
            s->word.store(kFree, std::memory_order_release);
            return false;
        }
    }
    s->chunk.store(chunk, std::memory_order_relaxed);
    float *o = s->data;
    long got = decodeAt(chunk * kChunk, o, want);
    seekFailed_ = got < 0;
    got = std::max(0L, got);
    // where the decoder ran dry the file ends (length); a seek that failed
    // leaves a chunk of silence, and the position keeps its meaning
    std::fill(o + size_t(got) * chans_, o + size_t(want) * chans_, 0.0f);
    s->word.store(kReady, std::memory_order_release);
    return true;
}

long FileSource::read(int64_t pos, float *out, long frames) {
    const bool device = onDeviceThread();
    long done = 0;
    while (done < frames) {
        const int64_t p = pos + done;
        const int64_t k = p / kChunk;
        const long off = long(p - k * kChunk);
        const long n = std::min<long>(frames - done, kChunk - off);
        float *o = out + size_t(done) * chans_;
        if (copyCached(k, off, o, n)) {
            done += n;
            continue;
        }
        if (device) break;
        // any other thread gets exact data: it decodes what is missing,
        // after a reader that is decoding now
        std::lock_guard<std::mutex> g(decMtx_);
        if (copyCached(k, off, o, n)) {
            done += n;
            continue;
        }
        // (a mixing thread in decode mode must not allocate: only chunks
        // that exist are used)
        if (readAhead_.load(std::memory_order_relaxed) && fillChunk(k, k, false) && copyCached(k, off, o, n)) {
            done += n;
            continue;
        }
        // a file only a normal thread reads (decode mode, analysis): straight
        // from the decoder, which then stands where the next read goes on
        const long want = frames - done;
        const long got = decodeAt(p, o, want);
        if (got >= 0 && got < want) {
            done += got;  // it ends there
            break;
        }
        std::fill(o + size_t(std::max(0L, got)) * chans_, o + size_t(want) * chans_, 0.0f);
        done = frames;
    }
    // frames past where the file ran dry (found while they were copied) are none
    const long held = long(std::clamp<int64_t>(length() - pos, 0, frames));
    done = std::min(done, held);
    if (device) {
        if (done < held) {
            changes_.fetch_add(1, std::memory_order_acq_rel);  // what the readers last found is out of date
            missed_.fetch_add(held - done, std::memory_order_relaxed);
            if (!short_.exchange(true, std::memory_order_relaxed)) underruns_.fetch_add(1, std::memory_order_relaxed);
            readAhead_.store(true, std::memory_order_relaxed);  // a device pulls it after all
            wake();
        } else {
            short_.store(false, std::memory_order_relaxed);
        }
    }
    const int64_t now = pos + done;
    const int64_t before = playPos_.exchange(now, std::memory_order_relaxed);
    // the readers are woken when the cached frames ahead run low, and then
    // fill the whole window: a playing file wakes them a few times a second
    if (now / kChunk != before / kChunk && readAhead_.load(std::memory_order_relaxed) && needsReader(now / kChunk)) wake();
    return done;
}

// Whether the chunks from frame on that a seek or a start decodes are all
// cached already; then the caller need not wait for a reader that holds the
// decoder (the pins keep them cached).
bool FileSource::startCached(int64_t frame) const {
    const int64_t k = frame / kChunk;
    for (int64_t j = 0; j < kPinChunks && (k + j) * kChunk < length(); ++j)
        if (!isCached(k + j)) return false;
    return true;
}

bool FileSource::prepare(int64_t frame) {
    if (onRealtimeThread()) return true;
    const int64_t prev = pins_[0].exchange(frame);
    if (prev != frame) pins_[1].store(prev);
    changes_.fetch_add(1, std::memory_order_acq_rel);
    announced_.store(frame);
    if (frame >= length() || startCached(frame)) return true;
    std::unique_lock<std::mutex> g(decMtx_, std::defer_lock);
    if (!lockWithin(g, kHolderWait)) {
        wake();  // a file that slow is not waited for: the readers get there
        return true;
    }
    if (closed_.load()) return true;
    const int64_t k = frame / kChunk;
    const int64_t cur = playPos_.load() / kChunk;
    bool ok = true;
    for (int64_t j = 0; j < kPinChunks && (k + j) * kChunk < length(); ++j) {
        if (isCached(k + j)) continue;
        if (!fillChunk(k + j, cur)) break;
        if (j == 0 && seekFailed_) ok = false;  // the decoder cannot get there
    }
    if (readAhead_.load()) wake();
    return ok;
}

void FileSource::moved(int64_t frame) {
    if (announced_.exchange(-1) != frame) {
        pins_[2].store(frame, std::memory_order_relaxed);
        changes_.fetch_add(1, std::memory_order_acq_rel);
    }
    playPos_.store(frame, std::memory_order_relaxed);
    if (readAhead_.load(std::memory_order_relaxed)) wake();
}

void FileSource::startReadAhead() {
    readAhead_.store(true);
    std::unique_lock<std::mutex> g(decMtx_, std::defer_lock);
    if (!onRealtimeThread() && (!allMade_.load() || !startCached(playPos_.load())) && lockWithin(g, kHolderWait)) {
        if (!allMade_.load()) {
            // every chunk now, on this thread: who pulls it later may not allocate
            bool all = true;
            for (int i = 0; i < nslots_; ++i) {
                Slot &sl = slots_[size_t(i)];
                if (!sl.data) sl.data = new (std::nothrow) float[size_t(kChunk) * size_t(chans_)];
                all = all && sl.data;
            }
            allMade_.store(all);
        }
        if (!closed_.load()) {
            const int64_t cur = playPos_.load() / kChunk;
            for (int64_t j = 0; j < kPinChunks && (cur + j) * kChunk < length(); ++j)
                if (!isCached(cur + j) && !fillChunk(cur + j, cur)) break;
        }
    }
    wake();
}

void FileSource::close() { closed_.store(true); }

void FileSource::wake() { readers().wake(); }

// Whether the chunks from chunk on need a reader: unless the last complete
// pass of fillAhead still holds (nothing changed since) and left at least
// the low-water mark cached ahead of chunk, or everything to the file's end.
bool FileSource::needsReader(int64_t chunk) const {
    if (changes_.load(std::memory_order_acquire) != completeChanges_.load(std::memory_order_relaxed)) return true;
    const int64_t at = completeAt_.load(std::memory_order_relaxed);
    if (at < 0 || chunk < at) return true;
    const int64_t coveredEnd = at + aheadChunks_;  // first chunk that pass did not look at
    if (coveredEnd * kChunk >= length()) return false;
    return coveredEnd - chunk < lowWater_;
}

bool FileSource::settled() const { return !needsReader(playPos_.load(std::memory_order_relaxed) / kChunk); }

int FileSource::fillAhead(int max) {
    // readers look at every file on each wake; one whose window and pins were
    // all cached, with no chunk or pin changed since and the position still
    // above the low-water mark, has nothing to do (without this, the scans
    // cost more than the copies)
    if (settled()) return 0;
    std::lock_guard<std::mutex> g(decMtx_);
    if (closed_.load()) return 0;
    const uint64_t changes = changes_.load(std::memory_order_acquire);
    const int64_t cur = playPos_.load(std::memory_order_relaxed) / kChunk;
    const int64_t last = (length() - 1) / kChunk;
    int n = 0;
    // false: stop (enough for this pass, or no room)
    auto top = [&](int64_t k) {
        if (k < 0 || k > last || isCached(k)) return true;
        if (n >= max || !fillChunk(k, cur)) return false;
        ++n;
        return true;
    };
    for (int64_t k = cur; k < cur + aheadChunks_; ++k)
        if (!top(k)) return n;
    for (const auto &p : pins_) {
        const int64_t f = p.load(std::memory_order_relaxed);
        if (f < 0) continue;
        for (int64_t j = 0; j < kPinChunks; ++j)
            if (!top(f / kChunk + j)) return n;
    }
    if (n == 0) {
        completeChanges_.store(changes, std::memory_order_relaxed);
        completeAt_.store(cur, std::memory_order_relaxed);
    }
    return n;
}

FileSource::Stats FileSource::stats() const {
    Stats s;
    s.readAhead = readAhead_.load();
    s.underruns = underruns_.load();
    s.missedFrames = missed_.load();
    return s;
}

int64_t FileSource::cachedFrom(int64_t frame) const {
    int64_t n = 0;
    const int64_t len = length();
    for (int64_t k = frame / kChunk; k * kChunk < len && isCached(k); ++k) n = std::min<int64_t>(len, (k + 1) * kChunk) - frame;
    return n;
}

std::shared_ptr<FileSource> openFileSource(std::unique_ptr<Decoder> dec, int64_t len, int chans, const std::string &path) {
    auto f = std::make_shared<FileSource>(std::move(dec), len, chans, path);
    readers().add(f);
    return f;
}

bool prepareSeek(Channel &c, int64_t frame) {
    FileSource *f = c.fileSource();
    return !f || f->prepare(frame);
}

void startReadAhead(Channel &c) {
    if (FileSource *f = c.fileSource()) f->startReadAhead();
}

bool readAheadStats(DWORD handle, FileSource::Stats &out) {
    auto ch = lookupChannel(handle);
    FileSource *f = ch ? ch->fileSource() : nullptr;
    if (!f) return false;
    out = f->stats();
    return true;
}

uint64_t readerWakes() { return readers().wakes(); }

bool readersSettled() { return readers().settled(); }

void setSlowFileForTests(const std::string &match, std::chrono::milliseconds perCall, std::chrono::milliseconds stall) {
    SlowFile &s = slowFile();
    {
        std::lock_guard<std::mutex> g(s.m);
        s.match = match;
        s.perCall = perCall;
        s.stall = stall;
        if (match.empty()) s.held = false;
        slowOn.store(!match.empty());
    }
    s.cv.notify_all();
}

void holdSlowFileForTests(bool held) {
    SlowFile &s = slowFile();
    {
        std::lock_guard<std::mutex> g(s.m);
        s.held = held;
    }
    s.cv.notify_all();
}

}  // namespace vlt
