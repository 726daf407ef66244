// Which user callback the calling thread is running, the debug-build check
// that keeps real-time callbacks away from calls that block, and the lock
// order of the layer with the deferral that keeps thread joins outside it.
#pragma once

#include <thread>

namespace vlt {

// ---- lock order -------------------------------------------------------------------
// A thread that holds one of these locks takes only locks further down the
// list, never one above it:
//   1. the graph mutex (graphMutex(), through GraphLock): which mixer holds
//      which source, splits, tempo wrappers, freeing. The mixing path never
//      takes it; a thread inside a pull (a mix-time sync) only tries it.
//   2. a split group's mutex: after the graph mutex, and before the channel
//      lock of the source the group decodes.
//   3. channel locks (Channel::mtx, through ChannelLock): whoever pulls before
//      what it pulls (a mixer before its sources, a tempo stream before its
//      source).
//   4. an open device's published list (listMtx, which device threads only
//      try); a capture device's feed lock, then a recording's delivery
//      queue lock.
//   5. leaves: a channel's attribute mutex, a push stream's ring mutex, a
//      split group's ring mutex (SplitGroup::ringMtx), the handle table
//      (then, to start the sync thread, the sync queue), the sync queue, the
//      tables of open devices, the device registry, the configuration.
// No lock is held across a user callback, with one exception: a mix-time
// sync runs with the locks of the channels being pulled (level 3), which is
// why the graph mutex is only tried there. No lock is held across a thread
// join: a join asked for under the graph mutex waits until it is released
// (joinOutsideLocks).

// ---- callback kinds ----------------------------------------------------------------
enum class CallbackKind {
    None,
    MixTimeSync,    // in the mixing step, channel locks held (real-time)
    Sync,           // on the sync thread
    Record,         // on a recording's delivery thread
    EncoderNotify,  // on an encoder's thread
    ServerClient,   // on a local server's thread
};

// Marks the calling thread as running a user callback of a kind while it
// lives; nests (a mix-time sync inside a pull made by a record callback).
class InCallback {
public:
    explicit InCallback(CallbackKind k);
    ~InCallback();
    InCallback(const InCallback &) = delete;
    InCallback &operator=(const InCallback &) = delete;

private:
    CallbackKind prev_;
};

// Whether the calling thread runs a mix-time sync's callback now.
bool inMixTimeSync();

// Aborts with a message naming fn when the calling thread is real-time: a
// device or capture thread, or inside a pull (a mix-time sync).
void refuseOnRealtimeThread(const char *fn);

// At the top of a public call that blocks, reads files, joins or starts
// threads: a real-time thread must not make it. Checked in debug builds only.
#ifdef NDEBUG
#define VLT_NOT_ON_REALTIME_THREAD() ((void)0)
#else
#define VLT_NOT_ON_REALTIME_THREAD() ::vlt::refuseOnRealtimeThread(__func__)
#endif

// ---- joins outside locks -------------------------------------------------------------
// Ends the life of a thread that has been told to stop: joined at once when
// the caller holds no lock of the layer, after the graph mutex is released
// when the caller holds it (the thread may be waiting for that mutex), and
// detached when the caller is that thread itself or a real-time thread that
// must not wait. A detached thread must hold what it uses.
void joinOutsideLocks(std::thread &&t);

// GraphLock's side of it: the calling thread took or released the graph mutex.
void graphLockTaken();
void graphLockReleased();  // runs the joins deferred while it was held

}  // namespace vlt
