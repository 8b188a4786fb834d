// Helpers shared by the sqlweave tests.
#pragma once

#include "rdbms/base_buffer.h"

#include <sqltypes.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace sqlweave_test {

// The message of the std::logic_error that `f` raises, or "<no failure>".
template <typename F>
std::string failureOf(F&& f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "<no failure>";
}

// Writes `bytes` as a driver does after a fetch: into the bound memory, with the length in
// the indicator, then lets the buffer pick the value up.
inline void fetchInto(rdbms::base_buffer& buffer, const void* bytes, SQLLEN length) {
  void* memory = buffer.getMemoryOfNBytes(static_cast<SQLULEN>(buffer.bufferSize()));
  std::memcpy(memory, bytes, static_cast<std::size_t>(length));
  *buffer.getStrLen_or_IndPtr() = length;
  buffer.syncValues(true);
}

}  // namespace sqlweave_test
