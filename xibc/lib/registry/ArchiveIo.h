// Positioned reads and writes of whole ranges, and the block size, shared by the archive
// reader's parts (the reader, its source and the copy's writer).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace Xib {
namespace Controller {
namespace archiveio {

// Read from the archive a block at a time; what libarchive asks for between seeks. The copy is
// written in the same blocks: writes of a megabyte into new page-cache pages cost about three
// times the processor time of the same bytes written in pieces of 64-256 KiB here.
const std::size_t kBlockSize = 128 << 10;

inline ssize_t preadAll(int from, char* into, std::int64_t size, std::int64_t at) {
  ssize_t got;
  do {
    got = ::pread(from, into, static_cast<std::size_t>(size), at);
  } while (got < 0 && errno == EINTR);
  return got;
}

// All `size` bytes at `at`, or -1 with errno set.
inline ssize_t writeAll(int to, const char* from, ssize_t size, std::int64_t at) {
  ssize_t done = 0;
  while (done < size) {
    const ssize_t step =
        ::pwrite(to, from + done, static_cast<std::size_t>(size - done), at + done);
    if (step < 0 && errno == EINTR) continue;
    if (step == 0) errno = EIO;
    if (step <= 0) return -1;
    done += step;
  }
  return done;
}

}  // namespace archiveio
}  // namespace Controller
}  // namespace Xib
