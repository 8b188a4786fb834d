// Reads members out of a package archive (ZIP, any compression filter) with libarchive, under
// limits: an archive is refused when it holds too many entries, an entry that declares or
// yields more than the member limit, or more than the total limit in all. Every call opens
// the archive anew and reads it from its first entry; member names are compared byte for byte
// in UTF-8, whatever the process locale.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

struct archive;

namespace Xib {
namespace Controller {

struct ArchiveLimits {
  std::uint64_t memberBytes = 512ull << 20;
  std::uint64_t totalBytes = 1ull << 30;
  std::uint64_t entries = 65536;
};

class ArchiveMemberReader {
 public:
  explicit ArchiveMemberReader(const std::string& archivePath,
                               const ArchiveLimits& limits = ArchiveLimits());
  ArchiveMemberReader(const ArchiveMemberReader&) = delete;
  ArchiveMemberReader& operator=(const ArchiveMemberReader&) = delete;
  // Frees a handle still open.
  ~ArchiveMemberReader();

  // Writes the member's bytes to `out`, at most `maxBytes` of them (more raises). Raises
  // "Failed to open archive <A> for reading.", "Failed to find <M> in archive <A>. <why>" and
  // "Failed to read content of <M> from <A> archive. <why>".
  void extract(const std::string& member, std::ostream& out, std::uint64_t maxBytes = UINT64_MAX);

  // One pass over every entry: checks each entry's name and kind (a link, a device, an
  // absolute name or one with "..", empty components, "\" or a NUL is refused), the entry
  // count and the sizes, and hands each regular member for which `wanted` answers true to
  // `open`, which returns the stream to write it to. Raises for the first entry refused.
  void scan(const std::function<bool(const std::string&)>& wanted,
            const std::function<std::ostream&(const std::string&)>& open);

 private:
  void openArchive();
  void close();
  std::string errorText() const;

  std::string path_;
  ArchiveLimits limits_;
  struct archive* handle_ = nullptr;
};

// Whether `name` is a relative path of non-empty components, none "." or "..", without "\"
// or NUL: a name that stays inside the directory it is joined to.
bool isSafeMemberName(const std::string& name);

}  // namespace Controller
}  // namespace Xib
