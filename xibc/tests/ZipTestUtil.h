// Test archives written with libarchive: one regular member added to an open writer.
#pragma once

#include <archive.h>
#include <archive_entry.h>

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

}  // namespace ziptest
