#include "registry/ArchiveMemberReader.h"

#include "registry/ArchiveChecker.h"
#include "registry/ArchiveCopyWriter.h"
#include "registry/ArchiveDirectory.h"
#include "registry/ArchiveIo.h"
#include "registry/ArchiveSource.h"
#include "utils/Crc32.h"
#include "xib/Util/Exception.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Xib {
namespace Controller {

using archiveio::kBlockSize;
using archiveio::preadAll;
using archiveio::writeAll;

namespace {

// libarchive's words for a member whose bytes do not give the checksum declared.
std::string badChecksum(std::uint32_t computed, std::uint32_t declared) {
  char text[64];
  std::snprintf(text, sizeof text, "ZIP bad CRC: 0x%lx should be 0x%lx",
                static_cast<unsigned long>(computed), static_cast<unsigned long>(declared));
  return text;
}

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

// The one warning a header may carry: a name libarchive could not convert to the locale's
// character set (the name is then taken as stored). Any other warning refuses the archive.
bool isNameCharsetWarning(struct archive* handle) {
  const char* text = archive_error_string(handle);
  static const char kPrefix[] = "Pathname cannot be converted from ";
  return text != nullptr && std::strncmp(text, kPrefix, sizeof(kPrefix) - 1) == 0;
}

// The name an entry is laid out under: a directory's trailing "/" dropped.
std::string layoutName(std::string name, bool directory) {
  if (directory && !name.empty() && name.back() == '/') name.pop_back();
  return name;
}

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
                                         const ArchiveLimits& limits, const std::string& shownPath)
    : path_(archivePath), shown_(shownPath.empty() ? archivePath : shownPath), limits_(limits) {}

ArchiveMemberReader::ArchiveMemberReader(int archive, const std::string& copyPath,
                                         const ArchiveLimits& limits, const std::string& shownPath)
    : shown_(shownPath), limits_(limits), input_(archive) {
  struct stat status {};
  if (::fstat(input_, &status) != 0 || !S_ISREG(status.st_mode)) {
    XIB_THROW("Failed to open archive " + shown_ + " for reading.");
  }
  size_ = status.st_size;
  copy_ = ::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (copy_ < 0) XIB_THROW("Failed to copy archive " + shown_ + " to " + copyPath + ".");
  copyPath_ = copyPath;
  // Where the file system shares blocks between files, the copy is made whole at once, a
  // snapshot of the archive that every pass then reads; elsewhere (ext4, another file system)
  // it is written while the archive is read.
  struct stat cloned {};
  if (::ioctl(copy_, FICLONE, input_) == 0 && ::fstat(copy_, &cloned) == 0) {
    size_ = cloned.st_size;
    if (size_ > 0) covered_[0] = size_;
    return;
  }
  // Where no thread can be started (or its pool had), the blocks are written as they are read.
  try {
    if (size_ > 0) writer_.reset(new CopyWriter(copy_));
  } catch (const std::exception&) {
  }
}

ArchiveMemberReader::~ArchiveMemberReader() {
  close();
  writer_.reset();
  if (copy_ >= 0) ::close(copy_);
}

bool ArchiveMemberReader::finishWriter() { return !writer_ || writer_->finish(); }

void ArchiveMemberReader::close() {
  if (handle_ != nullptr) archive_read_free(handle_);
  handle_ = nullptr;
}

void ArchiveMemberReader::cover(std::int64_t from, std::int64_t to) {
  auto at = covered_.emplace(from, to).first;
  if (at != covered_.begin()) {
    const auto previous = std::prev(at);
    if (previous->second == from) {
      previous->second = to;
      covered_.erase(at);
      at = previous;
    }
  }
  const auto next = std::next(at);
  if (next != covered_.end() && next->first == at->second) {
    at->second = next->second;
    covered_.erase(next);
  }
}

void ArchiveMemberReader::finishCopy() {
  if (copy_ < 0) return;
  // The ranges no pass read: bytes nobody parsed, copied as they are, in the kernel where it
  // can.
  std::vector<char> buffer;
  std::int64_t at = 0;
  bool failed = false;
  auto gap = [&](std::int64_t from, std::int64_t to) {
    while (!failed && from < to) {
      loff_t in = from;
      loff_t out = from;
      ssize_t got =
          ::copy_file_range(input_, &in, copy_, &out, static_cast<std::size_t>(to - from), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        buffer.resize(kBlockSize);
        got = preadAll(input_, buffer.data(), std::min<std::int64_t>(to - from, kBlockSize), from);
        if (got <= 0 || writeAll(copy_, buffer.data(), got, from) != got) failed = true;
      }
      if (got > 0) from += got;
    }
  };
  for (const auto& range : covered_) {
    gap(at, range.first);
    at = range.second;
  }
  gap(at, size_);
  // The blocks the passes read, which the writer wrote meanwhile.
  if (!finishWriter()) failed = true;
  const int copy = copy_;
  copy_ = -1;
  if (::close(copy) != 0 || failed) copyFailure();
}

void ArchiveMemberReader::copyFailure() const {
  XIB_THROW("Failed to copy archive " + shown_ + " to " + copyPath_ + ".");
}

std::string ArchiveMemberReader::errorText() const {
  const char* text = handle_ != nullptr ? archive_error_string(handle_) : nullptr;
  return text != nullptr ? text : "";
}

void ArchiveMemberReader::refuse(const std::string& message, const Source& source) {
  close();
  // A write of the copy that failed fails the import, whatever the pass met after it; the
  // writer ends here.
  if (!finishWriter() || source.copyFailed) copyFailure();
  if (source.overBudget) {
    XIB_THROW("Archive " + shown_ + " needs more than " + limitText(limits_.readBudget) +
              " read and unpacked, the limit of a package import.");
  }
  XIB_THROW(message);
}

struct archive* ArchiveMemberReader::openHandle(Source& source, bool& crcByUs) {
  struct archive* handle = archive_read_new();
  if (handle == nullptr) return nullptr;
  // The ZIP reader alone, working from the central directory: a package archive needs no
  // outer filter, and some of libarchive's filters start external programs.
  if (archive_read_support_format_zip_seekable(handle) != ARCHIVE_OK) {
    archive_read_free(handle);
    return nullptr;
  }
  // libarchive's own checksum, zlib's, runs at a quarter of the speed of the reader's; where
  // the option is refused, libarchive checks every member as before, on a handle that never saw
  // it.
  if (crcByUs && archive_read_set_format_option(handle, "zip", "ignorecrc32", "1") != ARCHIVE_OK) {
    archive_read_free(handle);
    crcByUs = false;
    return openHandle(source, crcByUs);
  }
  if (archive_read_set_callback_data(handle, &source) != ARCHIVE_OK ||
      archive_read_set_read_callback(handle, &Source::read) != ARCHIVE_OK ||
      archive_read_set_skip_callback(handle, &Source::skip) != ARCHIVE_OK ||
      archive_read_set_seek_callback(handle, &Source::seek) != ARCHIVE_OK ||
      archive_read_open1(handle) != ARCHIVE_OK) {
    archive_read_free(handle);
    return nullptr;
  }
  return handle;
}

void ArchiveMemberReader::openArchive(Source& source, Directory& directory, bool& crcByUs) {
  close();
  const std::string failed = "Failed to open archive " + shown_ + " for reading.";
  if (input_ >= 0) {
    source.fd = input_;
  } else {
    source.fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    source.ownsFd = source.fd >= 0;
    struct stat status {};
    if (source.fd < 0 || ::fstat(source.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      XIB_THROW(failed);
    }
    size_ = status.st_size;
  }
  crcByUs = directory.read(source, size_, limits_.entries);
  if (source.copyFailed || source.overBudget) refuse(failed, source);
  handle_ = openHandle(source, crcByUs);
  if (handle_ == nullptr) refuse(failed, source);
}

void ArchiveMemberReader::extract(const std::string& member, std::ostream& out,
                                  std::uint64_t maxBytes) {
  bool found = false;
  scan(
      [&](const std::string& name) -> std::uint64_t {
        return name == member ? std::max<std::uint64_t>(maxBytes, 1) : 0;
      },
      [&](const std::string&) -> std::ostream& {
        found = true;
        return out;
      });
  if (!found) XIB_THROW("Failed to find " + member + " in archive " + shown_ + ". ");
}

void ArchiveMemberReader::checkAgain(Checker& checker, Source& source, std::uint64_t ordinal) {
  if (checker.handle == nullptr) {
    checker.source.fd = source.fd;
    bool crcByUs = false;
    checker.handle = openHandle(checker.source, crcByUs);
    if (checker.handle == nullptr) {
      refuse("Failed to open archive " + shown_ + " for reading.", checker.source);
    }
  }
  while (checker.entries <= ordinal) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(checker.handle, &entry);
    const bool last = checker.entries++ == ordinal;
    if (status == ARCHIVE_OK) continue;
    // The entries before were checked by the pass: only this one's warnings count.
    if (status == ARCHIVE_WARN && (!last || isNameCharsetWarning(checker.handle))) continue;
    const char* why = archive_error_string(checker.handle);
    refuse("Failed to read archive " + shown_ + ". " + (why != nullptr ? why : ""), checker.source);
  }
}

// The names a pass has laid out: files, directories given as entries, and the directories that
// other names imply.
struct ArchiveMemberReader::Layout {
  std::set<std::string> files;
  std::set<std::string> directories;
  std::set<std::string> implied;
};

// Where a member's bytes come from, and the checksum they must give when the reader checks it
// (else libarchive does).
struct ArchiveMemberReader::Origin {
  struct archive* handle;
  Source* source;
  bool checkHere = false;
  std::uint32_t declaredCrc = 0;
};

ArchiveMemberReader::Origin ArchiveMemberReader::originOf(
    std::uint64_t ordinal, const std::string& stored, struct archive_entry* entry,
    const Directory& catalogue, bool crcByUs, Source& source, std::unique_ptr<Checker>& checker) {
  Origin origin{handle_, &source};
  if (!crcByUs) return origin;
  switch (catalogue.match(ordinal, stored, entry, archive_filter_bytes(handle_, 0), source,
                          origin.declaredCrc)) {
    case Directory::Match::Ours:
      origin.checkHere = true;
      break;
    case Directory::Match::Inconsistent:
      refuse("Failed to read archive " + shown_ + ". Inconsistent CRC32 values", source);
    case Directory::Match::Unknown:
      if (!checker) checker.reset(new Checker(*this));
      checkAgain(*checker, source, ordinal);
      origin.handle = checker->handle;
      origin.source = &checker->source;
      break;
  }
  return origin;
}

void ArchiveMemberReader::checkLayout(Layout& layout, const std::string& name,
                                      struct archive_entry* entry, bool directory,
                                      const Source& source) {
  if (!isSafeMemberName(name)) {
    refuse("Archive " + shown_ + " holds a member whose name leaves the package: '" + name + "'.",
           source);
  }
  if (!directory &&
      (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr)) {
    refuse("Archive " + shown_ + " holds a member that is not a regular file: '" + name + "'.",
           source);
  }
  // Two members of one name would give readers of the copy another file than the one
  // laid out; a name both a file and a directory cannot be laid out at all.
  if (layout.files.count(name) != 0 || layout.directories.count(name) != 0) {
    refuse("Archive " + shown_ + " holds more than one member named '" + name + "'.", source);
  }
  bool clash = !directory && layout.implied.count(name) != 0;
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string parent = name.substr(0, slash);
    clash = clash || layout.files.count(parent) != 0;
    layout.implied.insert(parent);
  }
  if (clash) {
    refuse("Archive " + shown_ + " holds '" + name + "' both as a file and as a directory.",
           source);
  }
  (directory ? layout.directories : layout.files).insert(name);
}

void ArchiveMemberReader::checkDeclaredSize(const std::string& name, struct archive_entry* entry,
                                            std::uint64_t& declaredTotal, const Source& source) {
  if (!archive_entry_size_is_set(entry)) return;
  const auto declared = static_cast<std::uint64_t>(archive_entry_size(entry));
  if (declared > limits_.memberBytes) {
    refuse("Member " + name + " of archive " + shown_ + " is larger than " +
               limitText(limits_.memberBytes) + ".",
           source);
  }
  declaredTotal += declared;
  if (declaredTotal > limits_.totalBytes) {
    refuse("Archive " + shown_ + " unpacks to more than " + limitText(limits_.totalBytes) + ".",
           source);
  }
}

std::uint64_t ArchiveMemberReader::copyMember(const std::string& name, const Origin& origin,
                                              std::uint64_t cap, std::uint64_t total,
                                              std::ostream& out, const Source& source) {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  while (true) {
    // The reader's own blocks, not copied: stored members straight from the read buffer.
    const void* block = nullptr;
    std::size_t got = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(origin.handle, &block, &got, &offset);
    if (status == ARCHIVE_EOF) {
      if (origin.checkHere && crc != origin.declaredCrc) {
        refuse("Failed to read content of " + name + " from " + shown_ + " archive. " +
                   badChecksum(crc, origin.declaredCrc),
               source);
      }
      return size;
    }
    // Unlike a short read, a damaged member (a bad checksum included) is never taken as
    // complete.
    if (status != ARCHIVE_OK || offset != static_cast<la_int64_t>(size)) {
      const char* why = archive_error_string(origin.handle);
      refuse("Failed to read content of " + name + " from " + shown_ + " archive. " +
                 (why != nullptr ? why : ""),
             *origin.source);
    }
    if (origin.checkHere) crc = Util::crc32(crc, block, got);
    size += got;
    if (size > cap) {
      refuse("Member " + name + " of archive " + shown_ + " is larger than " + limitText(cap) + ".",
             source);
    }
    if (total + size > limits_.totalBytes) {
      refuse("Archive " + shown_ + " unpacks to more than " + limitText(limits_.totalBytes) + ".",
             source);
    }
    if (!origin.source->charge(got)) refuse("", *origin.source);
    out.write(static_cast<const char*>(block), static_cast<std::streamsize>(got));
  }
}

void ArchiveMemberReader::scan(const Wanted& wanted, const Open& open, const Done& done) {
  const Utf8Names names;
  Source source(*this);
  // The handle goes before the source it reads, also when a callback raises; a pass left by an
  // exception ends the copy's writer, once it has written what it was given.
  struct CloseOnExit {
    ArchiveMemberReader& reader;
    const int exceptions = std::uncaught_exceptions();
    ~CloseOnExit() {
      reader.close();
      if (std::uncaught_exceptions() > exceptions) reader.finishWriter();
    }
  } closeOnExit{*this};
  Directory catalogue;
  bool crcByUs = true;
  openArchive(source, catalogue, crcByUs);
  // Opened at the first member whose record the reader cannot tell.
  std::unique_ptr<Checker> checker;
  std::uint64_t entries = 0;
  // What the entries declare and what was read: either past the limit refuses the archive.
  std::uint64_t declaredTotal = 0;
  std::uint64_t total = 0;
  Layout layout;
  while (true) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle_, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && !(status == ARCHIVE_WARN && isNameCharsetWarning(handle_))) {
      refuse("Failed to read archive " + shown_ + ". " + errorText(), source);
    }
    std::string stored = entryName(entry);
    const Origin origin = originOf(entries, stored, entry, catalogue, crcByUs, source, checker);
    if (++entries > limits_.entries) {
      refuse(
          "Archive " + shown_ + " holds more than " + std::to_string(limits_.entries) + " entries.",
          source);
    }
    const bool directory = archive_entry_filetype(entry) == AE_IFDIR;
    const std::string name = layoutName(std::move(stored), directory);
    checkLayout(layout, name, entry, directory, source);
    if (directory) continue;
    checkDeclaredSize(name, entry, declaredTotal, source);
    const std::uint64_t cap = std::min(wanted(name), limits_.memberBytes);
    if (cap == 0) continue;
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > cap) {
      refuse("Member " + name + " of archive " + shown_ + " is larger than " + limitText(cap) + ".",
             source);
    }
    std::ostream& out = open(name);
    if (origin.handle != handle_) ++rereads_;
    total += copyMember(name, origin, cap, total, out, source);
    if (!out) refuse("Failed to write member " + name + " of archive " + shown_ + ".", source);
    if (done) done(name);
  }
  close();
  // The copy's last blocks are written while the caller goes on (it finishes the copy later).
  if (writer_) writer_->flush();
}

}  // namespace Controller
}  // namespace Xib
