// The archive's ZIP central directory, as the reader reads it (ArchiveMemberReader::Directory).
//
// The central directory as libarchive's seekable ZIP reader reads it, read again from the same
// bytes: the end record (the last one in the archive's final 16 KiB, or the ZIP64 one its
// locator names), the records from the first signature at or after the offset it gives (the
// distance between them the shift of an archive with data before it), and each record's
// checksum, uncompressed size, name and local header. libarchive hands out one entry per local
// header offset, in the order of the offsets; an entry is matched to the record of its offset
// only when a single record has that offset, the local header there ends where libarchive's
// entry starts and carries the record's name, and libarchive's name and size are the record's.
// Any field out of bounds or malformed leaves the directory unread, and every member to
// libarchive.
#pragma once

#include "registry/ArchiveMemberReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct archive_entry;

namespace Xib {
namespace Controller {

struct ArchiveMemberReader::Directory {
  struct Record {
    std::int64_t localHeader = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string name;
  };
  // The entries in libarchive's order: the local header offset and its one record (-1 when
  // several records have that offset).
  struct Slot {
    std::int64_t localHeader = 0;
    std::ptrdiff_t record = -1;
  };
  std::vector<Record> records;
  std::vector<Slot> slots;

  enum class Match { Ours, Inconsistent, Unknown };

  // Reads the directory of the `size` bytes of archive through `source`; false (and nothing
  // kept) when it cannot, or when it holds more than `maxRecords` records.
  bool read(Source& source, std::int64_t size, std::uint64_t maxRecords);

  // Whether libarchive's entry `ordinal` (of name `name`, its data at `position`) is the one of
  // a record known for certain; with Ours, `declared` is the checksum its bytes must give.
  // Inconsistent: the local header declares another checksum than the record, which libarchive
  // would have refused the entry for.
  Match match(std::uint64_t ordinal, const std::string& name, struct archive_entry* entry,
              std::int64_t position, Source& source, std::uint32_t& declared) const;

 private:
  // The offset the end record gives the central directory, -1 when there is none.
  static std::int64_t directoryOffset(Source& source, std::int64_t size);

  // The ZIP64 values of a record's extra field, each present where its 32-bit field is all ones,
  // in the order the format gives them; false when the field is malformed.
  static bool readZip64(const char* extra, std::size_t length, Record& record,
                        std::uint64_t& compressed);
};

}  // namespace Controller
}  // namespace Xib
