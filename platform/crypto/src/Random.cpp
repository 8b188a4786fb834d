#include "korvel/crypto/Random.h"

#include "korvel/crypto/Error.h"
#include "src/LibraryError.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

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

void randomBytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  // RAND_bytes counts in int.
  while (size > 0) {
    const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(bytes, chunk) != 1) throw Error(detail::libraryErrorText("random bytes"));
    bytes += chunk;
    size -= static_cast<std::size_t>(chunk);
  }
}

void cleanse(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace crypto
}  // namespace korvel
