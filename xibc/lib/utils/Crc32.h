// The CRC-32 of ZIP files and zlib (the reflected polynomial 0xEDB88320), with zlib's contract:
// crc32(0, data, size) starts a checksum, and the value returned continues it over the next
// piece. Where the processor multiplies without carries (PCLMULQDQ, checked once at run time)
// blocks of 64 bytes and more are folded 64 bytes a step; elsewhere, and for short pieces and
// the tails under 16 bytes, zlib's own crc32_z runs. Thread-safe; never fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Xib {
namespace Util {

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace Util
}  // namespace Xib
