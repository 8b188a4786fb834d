// The archive file as libarchive reads it (ArchiveMemberReader::Source): positioned reads on
// one descriptor, counted against the budget, seekable so that the ZIP reader works from the
// central directory. With a copy, every range is read from the archive once and written to the
// copy as it is read (by the writer, from the block it was read into, where there is one); a
// range read again comes from what the copy is given (the writer's block while it waits to be
// written, else the copy), so what is parsed is what is kept.
#pragma once

#include "registry/ArchiveIo.h"
#include "registry/ArchiveMemberReader.h"

#include <archive.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {

struct ArchiveMemberReader::Source {
  ArchiveMemberReader& reader;
  int fd = -1;
  bool ownsFd = false;
  std::int64_t offset = 0;
  bool overBudget = false;
  // A write to the copy failed: the import fails with the copy's message, not the archive's.
  bool copyFailed = false;
  std::vector<char> buffer = std::vector<char>(archiveio::kBlockSize);
  // The bytes the last fill gave: the buffer, or the block of the writer's pool they were read
  // into (held until the next fill, so that libarchive parses them there meanwhile).
  const char* block = buffer.data();
  char* held = nullptr;
  // The range of the archive the block holds since the last read callback.
  std::int64_t windowStart = 0;
  std::int64_t windowSize = 0;

  explicit Source(ArchiveMemberReader& owner) : reader(owner) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();

  // Lets the writer have the block of the last fill back.
  void release();

  // [at, at + size) of what the copy holds: from the writer's blocks where they still wait to be
  // written, else from the copy; false once a write failed or the copy cannot be read.
  bool fromCopy(std::int64_t at, std::int64_t size, char* into);

  // Counts `bytes` more; false once the budget is passed.
  bool charge(std::uint64_t bytes);

  // Up to a block's bytes at `at`, into `block`. Bytes new to the copy come from the archive and
  // go to the copy (through the writer, which writes them from the block they were read into);
  // bytes the copy is given already come from what it is given (fromCopy).
  ssize_t fill(std::int64_t at);

  // [at, at + size) of the archive, read as the passes read it (into the copy, from it once
  // there) and counted against the budget; false when it cannot be read whole. Only before a
  // handle reads through this source: the buffer is reused.
  bool readRange(std::int64_t at, std::int64_t size, std::string& into);

  // [at, at + size) of what a pass has read already: from the block where it still holds them,
  // else from what the copy is given (the archive without one). Not counted: the bytes
  // were, when read.
  bool peek(std::int64_t at, std::int64_t size, char* into);

  // libarchive's callbacks.
  static la_ssize_t read(struct archive* handle, void* data, const void** block);
  static la_int64_t skip(struct archive*, void* data, la_int64_t request);
  static la_int64_t seek(struct archive*, void* data, la_int64_t offset, int whence);
};

}  // namespace Controller
}  // namespace Xib
