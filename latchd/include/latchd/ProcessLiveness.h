// Process liveness for the lock store's clean-up of dead lock clients. None of these touch
// shared state or fail: every system error maps to an answer.
#pragma once

#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <string>

// True while the process runs. Ids of 0 or less are never alive. Probed through a pidfd and
// a zero-time poll, so a killed child that its parent has not reaped yet counts as ended;
// where pidfds are unavailable, processAliveBySignal decides. A process this one may not
// inspect counts as alive: its locks must never be taken from it.
LM_LIB_EXPORT bool isProcessAlive(int32_t pid);

// The fallback probe: kill(pid, 0), EPERM meaning alive, a zombie meaning ended.
LM_LIB_EXPORT bool processAliveBySignal(int32_t pid);

// The process's start time in clock ticks after boot, which tells a reused pid from the
// process that had it before; 0 when it cannot be read.
LM_LIB_EXPORT uint64_t processStartTime(int32_t pid);

// The process id at the front of a client id ("PID_ADDRESS"): the text before the first "_"
// (the whole text without one), read as a stream reads an int; 0 when it holds no number.
LM_LIB_EXPORT int32_t pidFromClientId(const std::string& clientId);
