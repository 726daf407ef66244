// The handle table: 32-bit handles with generations, so that a freed handle
// is refused instead of naming whatever took its slot.
#include "internal.h"

#include <mutex>
#include <vector>

namespace vlt {

// ---- handle table -------------------------------------------------------------
// A handle is slot index (low 20 bits) and the slot's generation (high 12
// bits, never 0). Freed slots are reused first in, first out, and a slot
// whose generation would wrap is retired instead of reused: a freed handle
// never names anything again (a retired slot costs its few bytes for every
// 4095 objects made). Only when every index has been handed out and all free
// ones are retired, after some 2^32 objects, do retired slots come back.
namespace {
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenMask = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kRetired = 0;  // generation of a slot no longer handed out
constexpr uint32_t kNone = 0;     // end of the free list (slot 0 is never used)
struct Slot {
    std::shared_ptr<Object> obj;
    uint32_t gen = 1;
    uint32_t nextFree = kNone;
};
struct Table {
    std::mutex mtx;
    std::vector<Slot> slots{Slot{}};  // slot 0 is never used
    // The free list runs through the slots themselves, so freeing (also
    // inside a mix-time sync callback) never allocates.
    uint32_t freeHead = kNone, freeTail = kNone;
    uint32_t indexLimit = kIndexMask;  // highest index handed out
    uint64_t retired = 0;
};
Table &table() {
    static Table *t = new Table;  // outlives every static destructor
    return *t;
}

// Every index is in use or retired: the retired slots start again at
// generation 1. Their old handles were freed at least 4095 frees of that slot
// and about 2^32 creations ago.
void reviveRetired(Table &t) {
    for (uint32_t i = 1; i < t.slots.size(); ++i) {
        Slot &s = t.slots[i];
        if (s.gen != kRetired) continue;
        s.gen = 1;
        s.nextFree = kNone;
        if (t.freeTail != kNone) t.slots[t.freeTail].nextFree = i;
        else t.freeHead = i;
        t.freeTail = i;
    }
    t.retired = 0;
}
}  // namespace

void limitHandleIndexesForTest(uint32_t extra) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.mtx);
    const uint64_t limit = extra == 0 ? kIndexMask : uint64_t(t.slots.size()) - 1 + extra;
    t.indexLimit = uint32_t(std::min<uint64_t>(limit, kIndexMask));
}

DWORD registerObject(const std::shared_ptr<Object> &obj) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.mtx);
    if (t.freeHead == kNone && t.slots.size() > t.indexLimit && t.retired > 0) reviveRetired(t);
    uint32_t idx;
    if (t.freeHead != kNone) {
        idx = t.freeHead;
        t.freeHead = t.slots[idx].nextFree;
        if (t.freeHead == kNone) t.freeTail = kNone;
        t.slots[idx].nextFree = kNone;
    } else {
        if (t.slots.size() > t.indexLimit) return 0;
        idx = uint32_t(t.slots.size());
        t.slots.emplace_back();
    }
    Slot &s = t.slots[idx];
    s.obj = obj;
    if (!onRealtimeThread()) startSyncThread();  // it also releases retired objects
    obj->handle = (s.gen << kIndexBits) | idx;
    return obj->handle;
}

std::shared_ptr<Object> lookupObject(DWORD handle, Kind kind) {
    if (handle == 0) return nullptr;
    Table &t = table();
    std::lock_guard<std::mutex> g(t.mtx);
    uint32_t idx = handle & kIndexMask;
    if (idx == 0 || idx >= t.slots.size()) return nullptr;
    Slot &s = t.slots[idx];
    if (!s.obj || s.gen != (handle >> kIndexBits) || s.obj->kind != kind) return nullptr;
    return s.obj;
}

void unregisterObject(DWORD handle) {
    std::shared_ptr<Object> keep;  // destroyed outside the table lock
    {
        Table &t = table();
        std::lock_guard<std::mutex> g(t.mtx);
        uint32_t idx = handle & kIndexMask;
        if (idx == 0 || idx >= t.slots.size()) return;
        Slot &s = t.slots[idx];
        if (!s.obj || s.gen != (handle >> kIndexBits)) return;
        keep = std::move(s.obj);
        s.gen = (s.gen + 1) & kGenMask;
        if (s.gen == kRetired) {
            ++t.retired;
        } else {
            if (t.freeTail != kNone) t.slots[t.freeTail].nextFree = idx;
            else t.freeHead = idx;
            t.freeTail = idx;
        }
    }
    dispose(std::move(keep));  // the last reference when nothing pulls the object
}

std::shared_ptr<Channel> lookupChannel(DWORD handle) {
    return std::static_pointer_cast<Channel>(lookupObject(handle, Kind::Channel));
}

}  // namespace vlt
