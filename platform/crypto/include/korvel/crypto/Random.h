// Cryptographically strong random bytes (the kernel's generator, getrandom(2)). Thread-safe.
#pragma once

#include <cstddef>

namespace korvel {
namespace crypto {

// Fills `size` bytes at `out`. Throws Error when the generator fails.
void randomBytes(void* out, std::size_t size);

// Overwrites `size` bytes at `data` with zeros in a way the compiler cannot drop.
void cleanse(void* data, std::size_t size);

}  // namespace crypto
}  // namespace korvel
