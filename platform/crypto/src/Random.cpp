#include "korvel/crypto/Random.h"

#include "korvel/crypto/Error.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

// The kernel's generator, read directly: random bytes (IVs, UUIDs) cost no cryptographic library
// in the programs that need nothing else of one, such as the launcher.
namespace korvel {
namespace crypto {

void randomBytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    // Blocks only until the kernel's pool is first seeded, early at boot.
    const ssize_t n = ::getrandom(bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(std::string("random bytes: ") + std::strerror(errno));
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void cleanse(void* data, std::size_t size) {
  // Callers pass empty buffers as they are (a null pointer with size 0).
  if (size != 0) ::explicit_bzero(data, size);
}

}  // namespace crypto
}  // namespace korvel
