// How failures leave the lock store: every public operation of the container, the authorizer
// and the storage runs its body inside storeGuarded, so that callers (the lock clients and the
// PHP module) meet only the LockManagerException family.
#pragma once

#include "latchd/LockManagerException.h"
#include "latchd/lm_lib_export.h"

namespace latchd {

// Called inside a catch block: rethrows a LockManagerException as it is and anything else as
// the family member that wraps it, with its text. Something that is no std::exception passes
// unchanged.
[[noreturn]] LM_LIB_EXPORT void rethrowAsLockManagerException();

// Inlined into its caller, so that the body runs where the caller's code is (the lock path's
// bodies sit with the rest of that path; see HotPath.h).
template <class F>
__attribute__((always_inline)) inline auto storeGuarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    rethrowAsLockManagerException();
  }
}

}  // namespace latchd
