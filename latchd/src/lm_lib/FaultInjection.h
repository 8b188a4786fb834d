// Fault injection for the tests: every step that changes the shared segment passes a fault
// point, and a test build ends the process with SIGKILL at the k-th point it passes when the
// environment says so (LATCHD_KILL_AT=k, counted from the start of the process; read once).
// Outside a test build (LATCHD_FAULT_INJECTION undefined) a point is nothing.
#pragma once

#include "latchd/lm_lib_export.h"

namespace latchd {

namespace fault {

#ifdef LATCHD_FAULT_INJECTION
// Counts one point; kills the process at the armed one.
LM_LIB_EXPORT void passPoint() noexcept;
inline void point() noexcept { passPoint(); }
#else
inline void point() noexcept {}
#endif

}  // namespace fault

}  // namespace latchd
