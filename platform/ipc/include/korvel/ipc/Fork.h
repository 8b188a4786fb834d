// Fork awareness for per-process objects. A child made by fork shares its parent's open files,
// and with them the parent's open-file-description locks: an object that stands for "this
// process's" lock must be reopened in the child before it is used there.
#pragma once

#include "korvel/ipc/ipc_export.h"

#include <cstdint>

namespace korvel::ipc {

// A number that changes in a forked child (and nowhere else): an object that kept the value
// from when it opened its file knows it must reopen when the value differs. Reading it costs
// one atomic load.
KORVEL_IPC_EXPORT uint64_t forkGeneration() noexcept;

}  // namespace korvel::ipc
