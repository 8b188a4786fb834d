/*
 * Feeds libarchive an archive file one block at a time and mirrors what is read into an optional
 * copy. The read callback calls fill, which decides where the bytes come from, then charges them
 * to the budget and records the block as a window that peek can answer from. The offset is the
 * state shared by the read, skip and seek callbacks; the covered ranges, the byte count and the
 * writer belong to the owning reader, so they carry over to its next source.
 */
#include "registry/ArchiveSource.h"

#include "registry/ArchiveCopyWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace Xib {
namespace Controller {

using archiveio::preadAll;
using archiveio::writeAll;

ArchiveMemberReader::Source::~Source() {
  release();
  if (ownsFd) ::close(fd);
}

void ArchiveMemberReader::Source::release() {
  if (held != nullptr) reader.writer_->release(held);
  held = nullptr;
  block = buffer.data();
}

bool ArchiveMemberReader::Source::fromCopy(std::int64_t at, std::int64_t size, char* into) {
  std::vector<std::pair<std::int64_t, std::int64_t>> rest;
  if (!reader.writer_) {
    // Without a writer nothing waits in memory, so the copy file has to supply the whole range.
    rest.emplace_back(at, at + size);
  } else if (!reader.writer_->readBack(at, at + size, into, rest)) {
    copyFailed = true;
    return false;
  }
  // These are the pieces the writer did not supply; each goes to its own distance from `at` in the
  // caller's buffer.
  for (const auto& piece : rest) {
    const std::int64_t length = piece.second - piece.first;
    const ssize_t got = preadAll(reader.copy_, into + (piece.first - at), length, piece.first);
    if (got != length) {
      // A short read sets no errno, yet the read callback reports errno to libarchive.
      if (got >= 0) errno = EIO;
      return false;
    }
  }
  return true;
}

bool ArchiveMemberReader::Source::charge(std::uint64_t bytes) {
  reader.spent_ += bytes;
  if (reader.limits_.readBudget != 0 && reader.spent_ > reader.limits_.readBudget) {
    overBudget = true;
  }
  return !overBudget;
}

ssize_t ArchiveMemberReader::Source::fill(std::int64_t at) {
  release();
  const std::int64_t end = reader.size_;
  if (at >= end) return 0;
  std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), end - at);
  if (reader.copy_ < 0) return preadAll(fd, buffer.data(), size, at);
  auto& covered = reader.covered_;
  // The range before the first one starting after `at` is the candidate to hold `at`. With [0,
  // 100) and [500, 600) covered, a fill at 40 is cut to 60 bytes and served from the copy, while
  // one at 100 is cut to 400 so that it stops where covered bytes begin.
  auto next = covered.upper_bound(at);
  if (next != covered.begin()) {
    const auto previous = std::prev(next);
    if (at < previous->second) {
      size = std::min(size, previous->second - at);
      return fromCopy(at, size, buffer.data()) ? size : -1;
    }
  }
  if (next != covered.end()) size = std::min(size, next->first - at);
  char* into = buffer.data();
  if (reader.writer_) {
    bool failed = false;
    held = reader.writer_->take(failed);
    if (failed) {
      copyFailed = true;
      return -1;
    }
    if (held != nullptr) into = held;
  }
  const ssize_t got = preadAll(fd, into, size, at);
  if (got <= 0) return got;
  if (held != nullptr) {
    reader.writer_->write(held, static_cast<std::size_t>(got), at);
  } else if (writeAll(reader.copy_, into, got, at) != got) {
    copyFailed = true;
    return -1;
  }
  // A short read covers just the bytes that arrived, so the rest stays open for a later fill.
  reader.cover(at, at + got);
  block = into;
  return got;
}

bool ArchiveMemberReader::Source::readRange(std::int64_t at, std::int64_t size, std::string& into) {
  into.clear();
  // The next fill replaces the block this window describes, so peek must stop using it.
  windowSize = 0;
  // The size is compared with what is left after `at`, because adding the two could overflow.
  if (at < 0 || size < 0 || at > reader.size_ || size > reader.size_ - at) return false;
  into.reserve(static_cast<std::size_t>(size));
  while (size > 0) {
    const ssize_t got = fill(at);
    if (got <= 0 || !charge(static_cast<std::uint64_t>(got))) return false;
    const std::int64_t take = std::min<std::int64_t>(got, size);
    into.append(block, static_cast<std::size_t>(take));
    at += take;
    size -= take;
  }
  return true;
}

bool ArchiveMemberReader::Source::peek(std::int64_t at, std::int64_t size, char* into) {
  if (at >= windowStart && at - windowStart <= windowSize &&
      size <= windowSize - (at - windowStart)) {
    std::memcpy(into, block + (at - windowStart), static_cast<std::size_t>(size));
    return true;
  }
  if (size == 0) return true;
  int from = fd;
  if (reader.copy_ >= 0) {
    const auto next = reader.covered_.upper_bound(at);
    // With a copy, bytes not wholly inside one covered range are refused instead of being fetched
    // from the archive.
    if (next == reader.covered_.begin() || std::prev(next)->second - at < size) return false;
    return fromCopy(at, size, into);
  }
  return preadAll(from, into, size, at) == size;
}

la_ssize_t ArchiveMemberReader::Source::read(struct archive* handle, void* data,
                                             const void** block) {
  Source& source = *static_cast<Source*>(data);
  const ssize_t got = source.fill(source.offset);
  if (got < 0) {
    archive_set_error(handle, errno != 0 ? errno : EIO,
                      source.copyFailed ? "Copy error" : "Read error");
    return ARCHIVE_FATAL;
  }
  if (!source.charge(static_cast<std::uint64_t>(got))) {
    archive_set_error(handle, EFBIG, "Read budget exhausted");
    return ARCHIVE_FATAL;
  }
  // Set before the offset moves on, so that the window starts where this block does.
  source.windowStart = source.offset;
  source.windowSize = got;
  source.offset += got;
  *block = source.block;
  return got;
}

la_int64_t ArchiveMemberReader::Source::skip(struct archive*, void* data, la_int64_t request) {
  Source& source = *static_cast<Source*>(data);
  // Skipped bytes are neither read nor charged, and the step stops at the end of the archive.
  const la_int64_t step =
      std::max<la_int64_t>(0, std::min(request, source.reader.size_ - source.offset));
  source.offset += step;
  return step;
}

la_int64_t ArchiveMemberReader::Source::seek(struct archive*, void* data, la_int64_t offset,
                                             int whence) {
  Source& source = *static_cast<Source*>(data);
  const la_int64_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? source.offset
                                               : source.reader.size_;
  // Refuses a position before the start: from base 100, an offset of -100 gives 0 and -101 fails.
  if (offset < -base) return ARCHIVE_FATAL;
  source.offset = base + offset;
  return source.offset;
}

}  // namespace Controller
}  // namespace Xib
