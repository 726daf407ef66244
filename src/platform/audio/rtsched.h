// Real-time scheduling for device and capture threads: a thread that feeds a
// 5 ms buffer must not wait behind decoders, the GUI or other programs.
#pragma once

namespace vlt {

// Asks for SCHED_FIFO for the calling thread: directly where the system
// allows it (privilege or RLIMIT_RTPRIO), otherwise from rtkit over the
// system D-Bus. When neither grants it the thread goes on at normal priority,
// and the first such thread of the process posts one message for the log.
// May wait for D-Bus (bounded): call before the thread's real-time work.
bool requestRealtimeScheduling();

// Whether the calling thread runs under a real-time policy.
bool threadIsRealtime();

}  // namespace vlt
