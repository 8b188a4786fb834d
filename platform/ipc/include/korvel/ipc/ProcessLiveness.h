// Process liveness: whether a process still runs, and what tells it from a later process
// with the same id. None of these touch shared state or fail: every system error maps to an
// answer.
#pragma once

#include "korvel/ipc/ipc_export.h"

#include <cstdint>

namespace korvel::ipc {

// True while the process runs. Ids of 0 or less are never alive. Probed through a pidfd and
// a zero-time poll, so a killed child that its parent has not reaped yet counts as ended;
// where pidfds are unavailable, processAliveBySignal decides. A process this one may not
// inspect counts as alive: what it holds must never be taken from it.
KORVEL_IPC_EXPORT bool isProcessAlive(int32_t pid);

// The fallback probe: kill(pid, 0), EPERM meaning alive, a zombie meaning ended.
KORVEL_IPC_EXPORT bool processAliveBySignal(int32_t pid);

// The process's start time in clock ticks after boot, which tells a reused pid from the
// process that had it before; 0 when it cannot be read. Always in the system's own boot-time
// clock (that of the first time namespace), whatever time namespace the reader is in: the
// kernel shows it moved by the reader's boot-time offset, which is taken off again, so that a
// value stored by one process is compared with one read by another. 0 too where that offset is
// not known, or is not a whole number of ticks (the system's value could be either of two):
// callers then judge by the pid alone.
KORVEL_IPC_EXPORT uint64_t processStartTime(int32_t pid);

// processStartTime of the calling process, read once per process id: a forked child reads its
// own at its first call. 0 when it cannot be read (then read again at the next call).
KORVEL_IPC_EXPORT uint64_t ownProcessStartTime();

// The kernel's first pid namespace, the one of the system's own init (its inode number).
constexpr uint64_t kInitialPidNamespace = 4026531836u;
// The pid namespace of a process that cannot read its own: never any process's.
constexpr uint64_t kUnknownPidNamespace = 0;

// The pid namespace of the calling process (the inode number of /proc/self/ns/pid): process
// ids, and the /proc that reads them, mean something only within one namespace.
// kUnknownPidNamespace when it cannot be read (no /proc mounted): such a process knows nothing
// of where its pids belong, so it judges no other process by pid, and is judged by nobody.
KORVEL_IPC_EXPORT uint64_t ownPidNamespace();

}  // namespace korvel::ipc
