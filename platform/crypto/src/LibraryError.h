// OpenSSL's error queue as the text of an Error.
#pragma once

#include <string>

namespace korvel {
namespace crypto {
namespace detail {

// The text of the first queued error; a failure without one still gets a text ("<step>
// failed"). The queue is emptied so that the next caller on this thread sees no stale error.
std::string libraryErrorText(const char* step);

}  // namespace detail
}  // namespace crypto
}  // namespace korvel
