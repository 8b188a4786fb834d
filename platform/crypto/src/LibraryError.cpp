/*
 * Takes the oldest error from OpenSSL's per-thread queue, then drops the rest; the code alone is
 * enough to format the text.
 */
#include "src/LibraryError.h"

#include <openssl/err.h>

namespace korvel {
namespace crypto {
namespace detail {

std::string libraryErrorText(const char* step) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(step) + " failed";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return buffer;
}

}  // namespace detail
}  // namespace crypto
}  // namespace korvel
