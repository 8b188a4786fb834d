// The member read again by libarchive with its own checks (ArchiveMemberReader::Checker): a
// handle of its own, without the option that leaves checksums to the reader, walked to the same
// entry as the pass.
#pragma once

#include "registry/ArchiveMemberReader.h"
#include "registry/ArchiveSource.h"

#include <archive.h>

#include <cstdint>

namespace Xib {
namespace Controller {

struct ArchiveMemberReader::Checker {
  explicit Checker(ArchiveMemberReader& reader) : source(reader) {}
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;
  ~Checker() {
    if (handle != nullptr) archive_read_free(handle);
  }
  Source source;
  struct archive* handle = nullptr;
  std::uint64_t entries = 0;  // headers read
};

}  // namespace Controller
}  // namespace Xib
