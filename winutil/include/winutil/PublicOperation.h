// The public-operation wrapper: every public operation of the library, and of the modules
// built on it, runs its body through publicOperation, so that whatever leaves the body reaches
// the caller as a plain vexception with one more source location:
//   vexception (any subclass)  the same message and trail plus the location; subclass and code
//                              do not travel further
//   std::exception             its what() text, with the location
//   anything else              "Unexpected error", with the location
#pragma once

#include "winutil/vexception.h"

#include <utility>

namespace winutil {

// The conversion alone, for operations that must not throw (they log the result instead).
// Call it only inside a catch block.
vexception convertCurrentException(const vexception::location& where);

template <class Body>
decltype(auto) publicOperation(const vexception::location& where, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    throw convertCurrentException(where);
  }
}

}  // namespace winutil
