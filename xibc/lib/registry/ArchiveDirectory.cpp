/*
 * Parses a ZIP central directory into records, then decides for each entry libarchive hands out
 * whether one of them vouches for its checksum. read finds the directory through directoryOffset,
 * widens 32-bit fields through readZip64 and sorts the records into slots, which match looks up by
 * the entry's ordinal. The slots are filled only at the very end of read, so after a failed read
 * match answers Unknown.
 */
#include "registry/ArchiveDirectory.h"

#include "registry/ArchiveSource.h"

#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Xib {
namespace Controller {

namespace {

// The central directory is read whole by the reader only up to this size; past it libarchive
// alone checks the members.
const std::int64_t kDirectoryLimit = 64ll << 20;

// General-purpose flags of a local header: the member is encrypted.
const std::uint16_t kEncrypted = 1u << 0;
const std::uint16_t kStrongEncrypted = 1u << 6;

std::uint16_t le16(const char* at) {
  // Going through unsigned char keeps bytes above 0x7f from being sign-extended, and reading
  // bytewise needs no alignment.
  const auto* b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t le32(const char* at) {
  return static_cast<std::uint32_t>(le16(at)) | static_cast<std::uint32_t>(le16(at + 2)) << 16;
}

std::uint64_t le64(const char* at) {
  return static_cast<std::uint64_t>(le32(at)) | static_cast<std::uint64_t>(le32(at + 4)) << 32;
}

bool startsWith(const std::string& bytes, std::size_t at, const char (&signature)[5]) {
  return at <= bytes.size() && bytes.size() - at >= 4 && std::memcmp(&bytes[at], signature, 4) == 0;
}

}  // namespace

bool ArchiveMemberReader::Directory::read(Source& source, std::int64_t size,
                                          std::uint64_t maxRecords) {
  records.clear();
  slots.clear();
  const std::int64_t cd = directoryOffset(source, size);
  if (cd < 0 || cd >= size || size - cd > kDirectoryLimit) return false;
  std::string bytes;
  if (!source.readRange(cd, size - cd, bytes)) return false;
  std::size_t start = std::string::npos;
  // The earliest of the three signatures wins; npos is the largest value, so one that is not found
  // never lowers the minimum.
  for (const char* signature : {"PK\x01\x02", "PK\x05\x06", "PK\x06\x06"}) {
    start = std::min(start, bytes.find(signature, 0, 4));
  }
  if (start == std::string::npos) return false;
  // With an offset of 1000 in the end record and the first signature at 1300, start is 300: a
  // local header recorded at 0 then lies at 300.
  const auto shift = static_cast<std::int64_t>(start);
  for (std::size_t at = start;;) {
    if (startsWith(bytes, at, "PK\x06\x06") || startsWith(bytes, at, "PK\x05\x06")) break;
    if (!startsWith(bytes, at, "PK\x01\x02") || bytes.size() - at < 46) return false;
    const char* p = &bytes[at];
    Record record;
    record.crc = le32(p + 16);
    // Not kept in the record, but readZip64 must know whether a 64-bit compressed size stands
    // before the local header offset.
    std::uint64_t compressed = le32(p + 20);
    record.size = le32(p + 24);
    const std::size_t nameLength = le16(p + 28);
    const std::size_t extraLength = le16(p + 30);
    const std::size_t commentLength = le16(p + 32);
    // Checked before the name and the extra field are touched; three 16-bit lengths cannot
    // overflow the sum.
    if (bytes.size() - at - 46 < nameLength + extraLength + commentLength) return false;
    record.localHeader = static_cast<std::int64_t>(le32(p + 42)) + shift;
    record.name.assign(p + 46, nameLength);
    if (!readZip64(p + 46 + nameLength, extraLength, record, compressed)) return false;
    records.push_back(std::move(record));
    if (records.size() > maxRecords) return false;
    at += 46 + nameLength + extraLength + commentLength;
  }
  // Sorting indexes leaves the records in place. Offsets 0, 500 and 500 give two slots, the second
  // with record -1, so that an ordinal still counts distinct offsets and the ambiguous entry is
  // left to libarchive.
  std::vector<std::size_t> order(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return records[a].localHeader < records[b].localHeader;
  });
  for (const std::size_t i : order) {
    if (!slots.empty() && slots.back().localHeader == records[i].localHeader) {
      slots.back().record = -1;
    } else {
      slots.push_back({records[i].localHeader, static_cast<std::ptrdiff_t>(i)});
    }
  }
  return true;
}

ArchiveMemberReader::Directory::Match ArchiveMemberReader::Directory::match(
    std::uint64_t ordinal, const std::string& name, struct archive_entry* entry,
    std::int64_t position, Source& source, std::uint32_t& declared) const {
  if (ordinal >= slots.size() || slots[ordinal].record < 0) return Match::Unknown;
  const Record& record = records[static_cast<std::size_t>(slots[ordinal].record)];
  const std::int64_t at = record.localHeader;
  char header[30];
  if (!source.peek(at, sizeof header, header) || std::memcmp(header, "PK\x03\x04", 4) != 0) {
    return Match::Unknown;
  }
  const std::uint16_t flags = le16(header + 6);
  const std::uint32_t localCrc = le32(header + 14);
  const std::size_t nameLength = le16(header + 26);
  const std::size_t extraLength = le16(header + 28);
  // The data must start right after the 30 fixed bytes, the name and the extra field: a header at
  // 500 with a name of 5 and an extra field of 28 needs position 563. This proves that the ordinal
  // led to the same entry.
  if ((flags & (kEncrypted | kStrongEncrypted)) != 0 ||
      at + 30 + static_cast<std::int64_t>(nameLength + extraLength) != position ||
      name != record.name || nameLength != record.name.size()) {
    return Match::Unknown;
  }
  std::string localName(nameLength, '\0');
  if (!source.peek(at + 30, static_cast<std::int64_t>(nameLength), &localName[0]) ||
      localName != record.name) {
    return Match::Unknown;
  }
  if (archive_entry_filetype(entry) == AE_IFREG &&
      (!archive_entry_size_is_set(entry) ||
       static_cast<std::uint64_t>(archive_entry_size(entry)) != record.size)) {
    return Match::Unknown;
  }
  // Compared only after position, name and size agree, so a wrongly paired record cannot refuse
  // the archive. A zero counts as not declared here, as when the checksum follows the data, and
  // the record's value is used.
  if (localCrc != 0 && localCrc != record.crc) return Match::Inconsistent;
  declared = record.crc;
  return Match::Ours;
}

std::int64_t ArchiveMemberReader::Directory::directoryOffset(Source& source, std::int64_t size) {
  const std::int64_t tail = std::min<std::int64_t>(16 << 10, size);
  std::string end;
  if (tail < 22 || !source.readRange(size - tail, tail, end)) return -1;
  // The end record takes at least 22 bytes, and the search runs backwards so that the last one
  // wins. Index 0 counts as not found: an archive of just 22 bytes gives -1.
  std::int64_t i = tail - 22;
  while (i > 0 && !startsWith(end, static_cast<std::size_t>(i), "PK\x05\x06")) --i;
  if (i <= 0) return -1;
  const char* e = &end[static_cast<std::size_t>(i)];
  std::int64_t offset = -1;
  // Only a single-disk archive with matching entry counts is taken, and its directory must end no
  // later than the end record, which starts at size - tail + i.
  if (le16(e + 4) == 0 && le16(e + 6) == 0 && le16(e + 10) == le16(e + 8) &&
      static_cast<std::int64_t>(le32(e + 16)) + le32(e + 12) <= size - tail + i) {
    offset = le32(e + 16);
  }
  // From here on a ZIP64 step that fails falls back to the plain offset, which may itself be -1.
  if (i < 20 || !startsWith(end, static_cast<std::size_t>(i - 20), "PK\x06\x07")) return offset;
  const char* locator = e - 20;
  const std::uint64_t at = le64(locator + 8);
  if (le32(locator + 4) != 0 || le32(locator + 16) != 1 || at > INT64_MAX) return offset;
  std::string record;
  if (!source.readRange(static_cast<std::int64_t>(at), 56, record)) return offset;
  const std::uint64_t length = le64(&record[4]);
  // The length leaves out the signature and itself, 12 bytes: the fixed 56-byte record gives 44.
  // The upper bound keeps the whole record within 16 KiB.
  if (length < 44 || length > 16384 - 12 ||
      !source.readRange(static_cast<std::int64_t>(at), static_cast<std::int64_t>(length + 12),
                        record)) {
    return offset;
  }
  if (le32(&record[16]) != 0 || le32(&record[20]) != 0 || le64(&record[24]) != le64(&record[32]) ||
      le64(&record[48]) > INT64_MAX) {
    return offset;
  }
  return static_cast<std::int64_t>(le64(&record[48]));
}

bool ArchiveMemberReader::Directory::readZip64(const char* extra, std::size_t length,
                                               Record& record, std::uint64_t& compressed) {
  if (length == 0) return true;
  if (length < 4) return false;
  std::size_t at = 0;
  while (at <= length - 4) {
    const std::uint16_t id = le16(extra + at);
    std::size_t left = le16(extra + at + 2);
    at += 4;
    if (left > length - at) return false;
    if (id == 0x0001) {
      // Takes the next 8 bytes and moves on, so the order of the calls below is the order of the
      // values. With size and compressed size all ones, a block of 16 bytes goes from 16 left to 8
      // to 0.
      auto take = [&](auto& value) {
        if (left < 8 || le64(extra + at) > INT64_MAX) return false;
        value = static_cast<std::remove_reference_t<decltype(value)>>(le64(extra + at));
        at += 8;
        left -= 8;
        return true;
      };
      if (record.size == 0xffffffffu && !take(record.size)) return false;
      if (compressed == 0xffffffffu && !take(compressed)) return false;
      if (record.localHeader == 0xffffffffll && !take(record.localHeader)) return false;
    }
    at += left;
  }
  // One to three stray bytes after the last block make the field malformed.
  return at == length;
}

}  // namespace Controller
}  // namespace Xib
