// The operations that the binding adds to the registry's classes.
#pragma once

#include "ContainerOps.h"
#include "XibPhpRuntime.h"

#include <string>

namespace xibphp {

// A text stored into a field of a value PHP holds: bounded by what memory_limit leaves, like
// the strings a vector stores.
inline void storeText(std::string& field, const std::string& text) {
  checkStoredText(text);
  field = text;
}

}  // namespace xibphp
