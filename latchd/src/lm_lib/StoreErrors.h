// How failures leave the lock store: every public operation of the container, the authorizer
// and the storage runs its body inside storeGuarded, so that callers (the lock clients and the
// PHP module) meet only the LockManagerException family.
#pragma once

#include "latchd/LockManagerException.h"
#include "latchd/lm_lib_export.h"

#include <cstddef>
#include <string>

namespace latchd {

// The text of every refusal of a full store: "The lock store is full: N of M bytes in use"
// (without the figures when `size` is 0: not known), then, when given, what could not be had
// (`needed`: a block of that many bytes), and what to raise. `what`, when not empty, says what
// waits for room.
LM_LIB_EXPORT std::string storeFullText(std::size_t used, std::size_t size, std::size_t needed = 0,
                                        const std::string& what = "");

// Told by the segment's allocator when it refuses a request, in the refusing thread: the
// figures of the text a refusal leaves the store with (rethrowAsLockManagerException turns
// boost::interprocess::bad_alloc into SystemException(storeFullText(...)), with the figures of
// the last refusal noted in the thread and not shown yet, none when there is none).
LM_LIB_EXPORT void noteStoreRefusal(std::size_t size, std::size_t freeBytes,
                                    std::size_t needed) noexcept;

// A refusal handled by its caller (room was made and the request made again): its figures are
// never shown by a later text.
LM_LIB_EXPORT void forgetStoreRefusal() noexcept;

// Called inside a catch block: rethrows a LockManagerException as it is, a refusal of the
// segment's allocator as SystemException(storeFullText(...)), and anything else as the family
// member that wraps it, with its text. Something that is no std::exception passes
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
