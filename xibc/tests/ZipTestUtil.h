// Test archives written with libarchive (one regular member added to an open writer), and the
// ZIP fields the tests read and change to make damaged or ambiguous archives.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ziptest {

// Adds `bytes` as the regular file `name` (mode 0644) to the ZIP writer `zip`, with the
// writer's current compression.
inline void addMember(struct archive* zip, const std::string& name, const std::string& bytes) {
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, name.c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  archive_write_header(zip, entry);
  archive_write_data(zip, bytes.data(), bytes.size());
  archive_entry_free(entry);
}

// Little-endian fields of the archive's bytes.
inline std::uint32_t u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
inline std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}
inline void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Where the central directory record of member `name` starts (0, and a failure, without one).
inline std::size_t centralRecord(const std::string& bytes, const std::string& name) {
  const std::string signature("PK\x01\x02", 4);
  for (std::size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 4)) {
    if (u16(bytes, at + 28) == name.size() && bytes.compare(at + 46, name.size(), name) == 0) {
      return at;
    }
  }
  ADD_FAILURE() << "no record of " << name;
  return 0;
}

// The archive with a copy of `name`'s record after it: a second record of the same local
// header, which a reader cannot tell from the first.
inline std::string withDuplicateRecord(std::string bytes, const std::string& name) {
  const std::size_t record = centralRecord(bytes, name);
  const std::size_t length =
      46u + u16(bytes, record + 28) + u16(bytes, record + 30) + u16(bytes, record + 32);
  bytes.insert(record + length, bytes.substr(record, length));
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  for (const std::size_t count : {end + 8, end + 10}) {
    const auto value = static_cast<std::uint16_t>(u16(bytes, count) + 1);
    bytes[count] = static_cast<char>(value);
    bytes[count + 1] = static_cast<char>(value >> 8);
  }
  put32(bytes, end + 12, static_cast<std::uint32_t>(u32(bytes, end + 12) + length));
  return bytes;
}

}  // namespace ziptest
