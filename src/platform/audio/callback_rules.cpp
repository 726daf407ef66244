// The calling thread's callback kind, the real-time check of blocking calls,
// and the joins that wait until the graph mutex is released.
#include "callback_rules.h"

#include "internal.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vlt {

namespace {
thread_local CallbackKind tlsKind = CallbackKind::None;
thread_local bool tlsGraphHeld = false;
thread_local std::vector<std::thread> tlsDeferred;  // always empty once the mutex is released

const char *callbackKindName(CallbackKind k) {
    switch (k) {
        case CallbackKind::None: return "no callback";
        case CallbackKind::MixTimeSync: return "a mix-time sync callback";
        case CallbackKind::Sync: return "a sync callback";
        case CallbackKind::Record: return "a record callback";
        case CallbackKind::EncoderNotify: return "an encoder notification";
        case CallbackKind::ServerClient: return "a local server's client callback";
    }
    return "an unknown callback";
}
}  // namespace

InCallback::InCallback(CallbackKind k) : prev_(tlsKind) { tlsKind = k; }
InCallback::~InCallback() { tlsKind = prev_; }

bool inMixTimeSync() { return tlsKind == CallbackKind::MixTimeSync; }

void refuseOnRealtimeThread(const char *fn) {
    if (!onRealtimeThread()) return;
    const CallbackKind k = tlsKind;
    std::fprintf(stderr,
                 "vltaudio: %s called from %s, which runs on a real-time thread and must not block; "
                 "vltaudio.h lists what each callback may call\n",
                 fn, k == CallbackKind::None ? "a device, capture or mixing thread" : callbackKindName(k));
    std::fflush(stderr);
    std::abort();
}

void joinOutsideLocks(std::thread &&t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id() || onRealtimeThread()) {
        t.detach();
        return;
    }
    if (tlsGraphHeld) {
        // the thread may be waiting for the graph mutex right now
        tlsDeferred.push_back(std::move(t));
        return;
    }
    t.join();
}

void graphLockTaken() { tlsGraphHeld = true; }

void graphLockReleased() {
    tlsGraphHeld = false;
    if (tlsDeferred.empty()) return;
    std::vector<std::thread> joins;
    joins.swap(tlsDeferred);
    for (auto &t : joins) t.join();
}

}  // namespace vlt
