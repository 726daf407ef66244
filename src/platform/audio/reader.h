// Read-ahead of file streams: the decoded frames of a file are kept in a
// small cache of chunks that reader threads fill ahead of the play position,
// so a device thread that pulls a file stream only copies memory and never
// waits for a disk. Internal; see include/vltaudio.h for the public calls.
#pragma once

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vlt {

// One file's decoder and its cache of decoded chunks.
//
// Threads and locks. The decoder (and where it stands in the file) is guarded
// by decMtx; every decoder call is made with it held, and it is held by no
// one while waiting for anything else. Lock order: a channel's lock, then its
// file's decoder lock. Reader threads take only the decoder lock and never
// the graph lock or a channel lock; a device thread never takes the decoder
// lock. Chunks are handed between the threads with one atomic word each (see
// reader.cpp), so a device thread copying from one never waits.
//
// Reader threads (a pool of three for the layer, so one file stuck on a dead
// share does not hold up the others) may read files and call decoders; they
// take a file's decoder lock and their own list's lock, never a channel lock
// or the graph lock, and call no user callback. They serve a file only after
// startReadAhead, one reader at a time.
//
// Where the position goes when the cache has nothing for it: a device thread
// gets what is cached and no more. The source is silent from there for the
// rest of the block, an underrun is counted, and the position holds: it is
// always the number of frames that really sounded. The voice resumes exactly
// where it stopped sounding, and position syncs, loop points and stored byte
// points keep meaning the same sample. A pull on any other thread (decode
// mode, analysis, tests) decodes what is missing itself, waiting for a reader
// that holds the decoder, so its data is exact.
class FileSource {
public:
    FileSource(std::unique_ptr<Decoder> dec, int64_t len, int chans, std::string path);
    ~FileSource();
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    // Up to frames frames from pos (pos + frames <= length). Called by the
    // thread that pulls the channel, with its lock held; fewer frames only on
    // a device thread that found the cache short.
    long read(int64_t pos, float *out, long frames);

    // A normal thread is about to move the channel to frame: decodes the
    // first chunks there now, and keeps them, so the puller finds them when
    // it switches at its next block. False when the decoder cannot go there.
    // Does no I/O (and succeeds) when called on a real-time thread, and does
    // not wait long for a reader stuck on the same file (see reader.cpp).
    bool prepare(int64_t frame);
    // The puller moved the channel to frame (its lock held; no I/O). A move
    // that prepare did not announce comes from a sync callback inside the
    // pull, a loop: its target stays cached for the next time round.
    void moved(int64_t frame);

    // Something that a device pulls takes this file as a source from now on:
    // reader threads keep the chunks ahead of the position cached. On a
    // normal thread the chunks at the position are decoded before it returns.
    void startReadAhead();
    // The stream is freed: reader threads stop serving it.
    void close();

    // The frames the file holds: the length its decoder announced, or less
    // where the decoder ran dry before it (a file cut short where its header
    // could not tell, or after it was opened). Every reader and puller goes
    // by it, so the stream ends where its sound does, with nothing padded.
    int64_t length() const { return std::min(len_, dryAt_.load(std::memory_order_acquire)); }

    struct Stats {
        bool readAhead = false;
        int64_t underruns = 0;    // times a device thread found the cache short
        int64_t missedFrames = 0;  // frames it asked for and did not get
    };
    Stats stats() const;
    // Frames cached from frame on without a hole.
    int64_t cachedFrom(int64_t frame) const;

    // ---- reader threads (reader.cpp) ----
    // Decodes up to max missing chunks the position needs; the number decoded.
    int fillAhead(int max);
    // The last fillAhead found the window and the pins all cached, nothing
    // changed since, and the position is still more than the low-water mark
    // short of that window's end (or the window reaches the file's end).
    bool settled() const;
    std::atomic<bool> busy{false};  // a reader thread serves it
    bool wanted() const { return readAhead_.load(std::memory_order_relaxed) && !closed_.load(std::memory_order_relaxed); }

private:
    struct Slot;
    static constexpr int kPins = 3;  // cached places besides the position: cue, previous cue, loop target

    bool copyCached(int64_t chunk, long offset, float *out, long frames);
    bool isCached(int64_t chunk) const;
    bool startCached(int64_t frame) const;
    Slot *findCopy(int64_t chunk);
    bool needsReader(int64_t chunk) const;
    bool isWanted(int64_t chunk, int64_t cur) const;
    Slot *victim(int64_t cur);
    // Decodes a chunk into the least useful one; false when there is none
    // (or no memory for it and mayAllocate is false). decMtx held.
    bool fillChunk(int64_t chunk, int64_t cur, bool mayAllocate = true);
    // Frames from frame on; fewer only where the decoder ran dry (which
    // then ends the file there: length) or could not seek there (-1).
    long decodeAt(int64_t frame, float *out, long frames);  // decMtx held
    void wake();

    std::unique_ptr<Decoder> dec_;
    const int64_t len_;
    std::atomic<int64_t> dryAt_{INT64_MAX};
    const int chans_;
    const std::string path_;
    int aheadChunks_ = 16;
    int lowWater_ = 8;  // chunks still cached ahead when the readers are woken
    int nslots_ = 0;
    std::unique_ptr<Slot[]> slots_;

    std::mutex decMtx_;
    int64_t decPos_ = 0;  // the frame the decoder reads next; -1 unknown
    bool seekFailed_ = false;  // the last chunk decoded: its seek failed (silence)

    std::atomic<int64_t> playPos_{0};
    std::atomic<int64_t> pins_[kPins];
    std::atomic<int64_t> announced_{-1};  // the target prepare announced
    std::atomic<bool> readAhead_{false}, closed_{false};
    std::atomic<bool> allMade_{false};  // every chunk's memory is there
    std::atomic<bool> short_{false};  // the last device read was short
    std::atomic<int64_t> underruns_{0}, missed_{0};
    // bumped by every chunk decoded and every pin moved; fillAhead found
    // everything cached at chunk completeAt_ when it stood at completeChanges_
    std::atomic<uint64_t> changes_{0}, completeChanges_{~uint64_t(0)};
    std::atomic<int64_t> completeAt_{-1};
    std::atomic<int> lastSlot_{0};  // where the last chunk copied from was found
};

// Makes the source of a new file stream and hands it to the reader threads.
std::shared_ptr<FileSource> openFileSource(std::unique_ptr<Decoder> dec, int64_t len, int chans, const std::string &path);

// The file behind a channel (a file stream, or the source of a tempo stream
// around one): prepares a seek, starts read-ahead. Nothing for other channels.
bool prepareSeek(Channel &c, int64_t frame);
void startReadAhead(Channel &c);
// The read-ahead state of a file stream's handle; false for other handles.
bool readAheadStats(DWORD handle, FileSource::Stats &out);

// How often the reader threads were woken since the process started (a
// measure of what playing files cost the threads that pull them).
uint64_t readerWakes();

// Whether the reader threads have nothing to do: every file that read-ahead
// is on for has what it needs cached and no reader is serving one. For a
// test that runs the device threads in simulated time, which stands still
// until the readers have caught up. Takes the readers' list lock: never on
// a device thread.
bool readersSettled();

// Makes a decoder for the files whose path contains match slow (a test seam
// for slow drives and network shares): every read and seek waits perCall
// first, and the next one waits stall once more. An empty match ends it.
void setSlowFileForTests(const std::string &match, std::chrono::milliseconds perCall, std::chrono::milliseconds stall);
// Holds every read and seek of those files, after its wait, until let go
// (a drive that stalls for as long as the test says); an empty match for
// setSlowFileForTests lets go too.
void holdSlowFileForTests(bool held);

}  // namespace vlt
