// Process liveness for the lock store's clean-up of dead lock clients: the ipc layer's probes,
// and the process id a client id names.
#pragma once

#include "korvel/ipc/ProcessLiveness.h"
#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <string>

namespace latchd {

// The process id at the front of a client id ("PID_ADDRESS"): the text before the first "_"
// (the whole text without one), read as a stream reads an int; 0 when it holds no number.
LM_LIB_EXPORT int32_t pidFromClientId(const std::string& clientId);

}  // namespace latchd
