// The public-operation wrapper: every public operation of the library, and of the modules
// built on it, runs its body through publicOperation. The body runs under a deferred
// cancelation point (mode 1) and inside a structured-exception guard (StructuredException.h:
// a processor fault in it leaves a crash report and becomes cwrpexception), and whatever
// leaves it reaches the caller as a plain vexception with one more source location:
//   vexception (any subclass)  the same message and trail plus the location; subclass and code
//                              do not travel further
//   cwrpexception              its message ("C structured exception: 0x..."), with the location
//   std::exception             its what() text, with the location
//   anything else              "Unexpected error", with the location
#pragma once

#include "winutil/StructuredException.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/vexception.h"

#include <utility>

namespace winutil {

// The conversion alone, for operations that must not throw (they log the result instead).
// Call it only inside a catch block.
vexception convertCurrentException(const vexception::location& where);

template <class Body>
decltype(auto) publicOperation(const vexception::location& where, Body&& body) {
  try {
    // The point stays outside the guard, so that a fault never skips its destructor.
    ThreadCancelation::CancelationPoint point(1);
    return structuredGuard(std::forward<Body>(body));
  } catch (...) {
    throw convertCurrentException(where);
  }
}

}  // namespace winutil
