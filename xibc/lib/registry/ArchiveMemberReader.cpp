#include "registry/ArchiveMemberReader.h"

#include "xib/Util/Exception.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/types.h>

#include <vector>

namespace Xib {
namespace Controller {

namespace {

const std::size_t kBlockSize = 65536;

// The entry's name in UTF-8: the converted form when libarchive has one, else the bytes as
// stored (names without the archive's UTF-8 mark).
std::string entryName(struct archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_pathname(entry)) return raw;
  return std::string();
}

// libarchive gives names in the calling thread's locale: while it reads, this thread runs in a
// UTF-8 locale of its own (the process's locale is left alone), so names come out as UTF-8.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous_ = uselocale(utf8);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;
  ~Utf8Names() {
    if (previous_ != static_cast<locale_t>(0)) uselocale(previous_);
  }

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

std::string limitText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

bool isSafeMemberName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('/', start);
    const std::string component = name.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

ArchiveMemberReader::ArchiveMemberReader(const std::string& archivePath,
                                         const ArchiveLimits& limits)
    : path_(archivePath), limits_(limits) {}

ArchiveMemberReader::~ArchiveMemberReader() { close(); }

void ArchiveMemberReader::close() {
  if (handle_ != nullptr) archive_read_free(handle_);
  handle_ = nullptr;
}

std::string ArchiveMemberReader::errorText() const {
  const char* text = handle_ != nullptr ? archive_error_string(handle_) : nullptr;
  return text != nullptr ? text : "";
}

void ArchiveMemberReader::openArchive() {
  close();
  handle_ = archive_read_new();
  if (handle_ == nullptr) XIB_THROW("Failed to open archive " + path_ + " for reading.");
  archive_read_support_filter_all(handle_);
  archive_read_support_format_zip(handle_);
  if (archive_read_open_filename(handle_, path_.c_str(), kBlockSize) != ARCHIVE_OK) {
    close();
    XIB_THROW("Failed to open archive " + path_ + " for reading.");
  }
}

void ArchiveMemberReader::extract(const std::string& member, std::ostream& out,
                                  std::uint64_t maxBytes) {
  const Utf8Names names;
  openArchive();
  struct archive_entry* entry = nullptr;
  std::uint64_t entries = 0;
  while (true) {
    const int status = archive_read_next_header(handle_, &entry);
    // A warning is taken: it is how libarchive reports a UTF-8 name the locale cannot show.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      const std::string why = errorText();
      close();
      XIB_THROW("Failed to find " + member + " in archive " + path_ + ". " + why);
    }
    if (++entries > limits_.entries) {
      close();
      XIB_THROW("Archive " + path_ + " holds more than " + std::to_string(limits_.entries) +
                " entries.");
    }
    if (entryName(entry) == member) break;
  }
  if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
    close();
    XIB_THROW("Member " + member + " of archive " + path_ + " is not a regular file.");
  }
  const std::uint64_t limit = std::min(maxBytes, limits_.memberBytes);
  if (archive_entry_size_is_set(entry) &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) > limit) {
    close();
    XIB_THROW("Member " + member + " of archive " + path_ + " is larger than " + limitText(limit) +
              ".");
  }
  std::vector<char> buffer(kBlockSize);
  std::uint64_t total = 0;
  while (true) {
    const la_ssize_t got = archive_read_data(handle_, buffer.data(), buffer.size());
    if (got == 0) break;
    // Unlike a short read, a damaged member is never taken as complete.
    if (got < 0) {
      const std::string why = errorText();
      close();
      XIB_THROW("Failed to read content of " + member + " from " + path_ + " archive. " + why);
    }
    total += static_cast<std::uint64_t>(got);
    if (total > limit) {
      close();
      XIB_THROW("Member " + member + " of archive " + path_ + " is larger than " +
                limitText(limit) + ".");
    }
    out.write(buffer.data(), got);
  }
  close();
}

void ArchiveMemberReader::scan(const std::function<bool(const std::string&)>& wanted,
                               const std::function<std::ostream&(const std::string&)>& open) {
  const Utf8Names names;
  openArchive();
  std::vector<char> buffer(kBlockSize);
  std::uint64_t entries = 0;
  // What the entries declare and what was read: either past the limit refuses the archive.
  std::uint64_t declaredTotal = 0;
  std::uint64_t total = 0;
  auto refuse = [&](const std::string& message) {
    close();
    XIB_THROW(message);
  };
  while (true) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle_, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      refuse("Failed to read archive " + path_ + ". " + errorText());
    }
    if (++entries > limits_.entries) {
      refuse("Archive " + path_ + " holds more than " + std::to_string(limits_.entries) +
             " entries.");
    }
    std::string name = entryName(entry);
    const auto type = archive_entry_filetype(entry);
    // A directory entry's name ends with "/".
    if (type == AE_IFDIR && !name.empty() && name.back() == '/') name.pop_back();
    if (!isSafeMemberName(name)) {
      refuse("Archive " + path_ + " holds a member whose name leaves the package: '" + name + "'.");
    }
    if (type == AE_IFDIR) continue;
    if (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
      refuse("Archive " + path_ + " holds a member that is not a regular file: '" + name + "'.");
    }
    if (archive_entry_size_is_set(entry)) {
      const auto declared = static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared > limits_.memberBytes) {
        refuse("Member " + name + " of archive " + path_ + " is larger than " +
               limitText(limits_.memberBytes) + ".");
      }
      declaredTotal += declared;
      if (declaredTotal > limits_.totalBytes) {
        refuse("Archive " + path_ + " unpacks to more than " + limitText(limits_.totalBytes) + ".");
      }
    }
    if (!wanted(name)) continue;
    std::ostream& out = open(name);
    std::uint64_t size = 0;
    while (true) {
      const la_ssize_t got = archive_read_data(handle_, buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0) {
        refuse("Failed to read content of " + name + " from " + path_ + " archive. " + errorText());
      }
      size += static_cast<std::uint64_t>(got);
      if (size > limits_.memberBytes) {
        refuse("Member " + name + " of archive " + path_ + " is larger than " +
               limitText(limits_.memberBytes) + ".");
      }
      if (total + size > limits_.totalBytes) {
        refuse("Archive " + path_ + " unpacks to more than " + limitText(limits_.totalBytes) + ".");
      }
      out.write(buffer.data(), got);
    }
    total += size;
    if (!out) refuse("Failed to write member " + name + " of archive " + path_ + ".");
  }
  close();
}

}  // namespace Controller
}  // namespace Xib
