// SCHED_FIFO for device and capture threads, directly or through rtkit (the
// desktop's broker for real-time scheduling of unprivileged programs).
#include "rtsched.h"

#include "health.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace vlt {
namespace {

// Above ordinary real-time helpers, below the IRQ threads of a real-time
// kernel (50), so a sound card's interrupt still wins.
constexpr int kPriority = 40;
constexpr int kDbusTimeoutMs = 500;

std::atomic<bool> rtkitMissing{false};  // no system bus or no rtkit: not asked again
std::atomic<bool> refusalPosted{false};

bool setFifo(int prio) {
    sched_param sp{};
    sp.sched_priority = prio;
    // threads and processes started from a device thread get normal priority
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &sp) == 0;
}

// Sends m (releasing it) and waits for the answer; null with the reason in
// why (fallback where D-Bus gives none) when none came.
DBusMessage *callRtkit(DBusConnection *c, DBusMessage *m, const char *fallback, std::string &why) {
    DBusError e;
    dbus_error_init(&e);
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(c, m, kDbusTimeoutMs, &e);
    dbus_message_unref(m);
    if (!reply) {
        why = e.message ? e.message : fallback;
        dbus_error_free(&e);
    }
    return reply;
}

// Reads an integer property of rtkit (int32 or int64 in a variant).
bool rtkitProperty(DBusConnection *c, const char *name, long long &out, std::string &why) {
    DBusMessage *m = dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                  "org.freedesktop.DBus.Properties", "Get");
    if (!m) return false;
    const char *iface = "org.freedesktop.RealtimeKit1";
    dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage *reply = callRtkit(c, m, "no reply", why);
    if (!reply) return false;
    bool got = false;
    DBusMessageIter it, var;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&it, &var);
        if (dbus_message_iter_get_arg_type(&var) == DBUS_TYPE_INT32) {
            dbus_int32_t v;
            dbus_message_iter_get_basic(&var, &v);
            out = v;
            got = true;
        } else if (dbus_message_iter_get_arg_type(&var) == DBUS_TYPE_INT64) {
            dbus_int64_t v;
            dbus_message_iter_get_basic(&var, &v);
            out = v;
            got = true;
        }
    }
    dbus_message_unref(reply);
    if (!got) why = "unexpected reply";
    return got;
}

bool askRtkit(DBusConnection *c, std::string &why) {
    long long maxPrio = 0, rttime = 0;
    if (!rtkitProperty(c, "MaxRealtimePriority", maxPrio, why) || !rtkitProperty(c, "RTTimeUSecMax", rttime, why)) {
        rtkitMissing.store(true);
        return false;
    }
    // rtkit only serves processes that bound the CPU time a real-time thread
    // may take without blocking; a device thread blocks every period
    rlimit rl{};
    if (getrlimit(RLIMIT_RTTIME, &rl) == 0 && (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > rlim_t(rttime))) {
        rl.rlim_cur = rl.rlim_max = rlim_t(rttime);
        setrlimit(RLIMIT_RTTIME, &rl);
    }
    DBusMessage *m = dbus_message_new_method_call("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                                  "org.freedesktop.RealtimeKit1", "MakeThreadRealtime");
    if (!m) return false;
    dbus_uint64_t tid = dbus_uint64_t(syscall(SYS_gettid));
    dbus_uint32_t prio = dbus_uint32_t(std::max(1LL, std::min<long long>(kPriority, maxPrio)));
    dbus_message_append_args(m, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32, &prio, DBUS_TYPE_INVALID);
    DBusMessage *reply = callRtkit(c, m, "refused", why);
    if (!reply) return false;
    dbus_message_unref(reply);
    return true;
}

bool viaRtkit(std::string &why) {
    if (rtkitMissing.load()) {
        why = "rtkit is not available";
        return false;
    }
    DBusError e;
    dbus_error_init(&e);
    // a private connection: closed again here, and no shared state with
    // whatever else in the process talks to D-Bus
    DBusConnection *c = dbus_bus_get_private(DBUS_BUS_SYSTEM, &e);
    if (!c) {
        why = std::string("no system D-Bus: ") + (e.message ? e.message : "");
        dbus_error_free(&e);
        rtkitMissing.store(true);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    bool granted = askRtkit(c, why);
    if (!granted) why = "rtkit: " + why;
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return granted;
}

}  // namespace

bool requestRealtimeScheduling() {
    if (setFifo(kPriority)) return true;
    const int directErr = errno;
    rlimit rl{};
    getrlimit(RLIMIT_RTPRIO, &rl);
    const long limit = rl.rlim_cur == RLIM_INFINITY ? kPriority : long(rl.rlim_cur);
    if (limit > 0 && limit < kPriority && setFifo(int(limit))) return true;
    std::string why;
    if (viaRtkit(why)) return true;
    if (!refusalPosted.exchange(true)) {
        postLayerMessage(2, "Sound device threads run at normal priority: the system allows no real-time scheduling (" +
                                std::string(std::strerror(directErr)) + ", RLIMIT_RTPRIO " + std::to_string(limit) +
                                "; " + why + "). Sound may drop out while the computer is busy.");
    }
    return false;
}

bool threadIsRealtime() {
    int p = sched_getscheduler(0);
    return p >= 0 && ((p & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (p & ~SCHED_RESET_ON_FORK) == SCHED_RR);
}

}  // namespace vlt
