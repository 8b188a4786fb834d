#include "registry/ArchiveMemberReader.h"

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
#include <cstring>
#include <set>
#include <vector>

namespace Xib {
namespace Controller {

namespace {

// Read from the archive a block at a time; what libarchive asks for between seeks. The copy is
// written in the same blocks: writes of a megabyte into new page-cache pages cost about three
// times the processor time of the same bytes written in pieces of 64-256 KiB here.
const std::size_t kBlockSize = 128 << 10;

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

// The archive file as libarchive reads it: positioned reads on one descriptor, counted
// against the budget, seekable so that the ZIP reader works from the central directory. With a
// copy, every range is read from the archive once and written to the copy as it is read; a
// range read again comes from the copy, so what is parsed is what is kept.
struct ArchiveMemberReader::Source {
  ArchiveMemberReader& reader;
  int fd = -1;
  bool ownsFd = false;
  std::int64_t offset = 0;
  bool overBudget = false;
  // A write to the copy failed: the import fails with the copy's message, not the archive's.
  bool copyFailed = false;
  std::vector<char> buffer = std::vector<char>(kBlockSize);

  explicit Source(ArchiveMemberReader& owner) : reader(owner) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (ownsFd) ::close(fd);
  }

  // Counts `bytes` more; false once the budget is passed.
  bool charge(std::uint64_t bytes) {
    reader.spent_ += bytes;
    if (reader.limits_.readBudget != 0 && reader.spent_ > reader.limits_.readBudget) {
      overBudget = true;
    }
    return !overBudget;
  }

  // Up to `size` bytes at `at` into the buffer, then into the copy when they are new to it.
  ssize_t fill(std::int64_t at) {
    const std::int64_t end = reader.size_;
    if (at >= end) return 0;
    std::int64_t size = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), end - at);
    if (reader.copy_ < 0) return preadAll(fd, buffer.data(), size, at);
    auto& covered = reader.covered_;
    auto next = covered.upper_bound(at);
    if (next != covered.begin()) {
      const auto previous = std::prev(next);
      if (at < previous->second) {
        return preadAll(reader.copy_, buffer.data(), std::min(size, previous->second - at), at);
      }
    }
    if (next != covered.end()) size = std::min(size, next->first - at);
    const ssize_t got = preadAll(fd, buffer.data(), size, at);
    if (got <= 0) return got;
    if (writeAll(reader.copy_, buffer.data(), got, at) != got) {
      copyFailed = true;
      return -1;
    }
    reader.cover(at, at + got);
    return got;
  }

  static ssize_t preadAll(int from, char* into, std::int64_t size, std::int64_t at) {
    ssize_t got;
    do {
      got = ::pread(from, into, static_cast<std::size_t>(size), at);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  static ssize_t writeAll(int to, const char* from, ssize_t size, std::int64_t at) {
    ssize_t done = 0;
    while (done < size) {
      const ssize_t step =
          ::pwrite(to, from + done, static_cast<std::size_t>(size - done), at + done);
      if (step < 0 && errno == EINTR) continue;
      if (step <= 0) return -1;
      done += step;
    }
    return done;
  }

  static la_ssize_t read(struct archive* handle, void* data, const void** block) {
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
    source.offset += got;
    *block = source.buffer.data();
    return got;
  }

  static la_int64_t skip(struct archive*, void* data, la_int64_t request) {
    Source& source = *static_cast<Source*>(data);
    const la_int64_t step =
        std::max<la_int64_t>(0, std::min(request, source.reader.size_ - source.offset));
    source.offset += step;
    return step;
  }

  static la_int64_t seek(struct archive*, void* data, la_int64_t offset, int whence) {
    Source& source = *static_cast<Source*>(data);
    const la_int64_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? source.offset
                                                 : source.reader.size_;
    if (offset < -base) return ARCHIVE_FATAL;
    source.offset = base + offset;
    return source.offset;
  }
};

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
  }
}

ArchiveMemberReader::~ArchiveMemberReader() {
  close();
  if (copy_ >= 0) ::close(copy_);
}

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
        got = Source::preadAll(input_, buffer.data(), std::min<std::int64_t>(to - from, kBlockSize),
                               from);
        if (got <= 0 || Source::writeAll(copy_, buffer.data(), got, from) != got) failed = true;
      }
      if (got > 0) from += got;
    }
  };
  for (const auto& range : covered_) {
    gap(at, range.first);
    at = range.second;
  }
  gap(at, size_);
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
  if (source.copyFailed) copyFailure();
  if (source.overBudget) {
    XIB_THROW("Archive " + shown_ + " needs more than " + limitText(limits_.readBudget) +
              " read and unpacked, the limit of a package import.");
  }
  XIB_THROW(message);
}

void ArchiveMemberReader::openArchive(Source& source) {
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
  handle_ = archive_read_new();
  if (handle_ == nullptr) XIB_THROW(failed);
  // The ZIP reader alone, working from the central directory: a package archive needs no
  // outer filter, and some of libarchive's filters start external programs.
  if (archive_read_support_format_zip_seekable(handle_) != ARCHIVE_OK ||
      archive_read_set_callback_data(handle_, &source) != ARCHIVE_OK ||
      archive_read_set_read_callback(handle_, &Source::read) != ARCHIVE_OK ||
      archive_read_set_skip_callback(handle_, &Source::skip) != ARCHIVE_OK ||
      archive_read_set_seek_callback(handle_, &Source::seek) != ARCHIVE_OK ||
      archive_read_open1(handle_) != ARCHIVE_OK) {
    refuse(failed, source);
  }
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

void ArchiveMemberReader::scan(const Wanted& wanted, const Open& open, const Done& done) {
  const Utf8Names names;
  Source source(*this);
  // The handle goes before the source it reads, also when a callback raises.
  struct CloseOnExit {
    ArchiveMemberReader& reader;
    ~CloseOnExit() { reader.close(); }
  } closeOnExit{*this};
  openArchive(source);
  std::uint64_t entries = 0;
  // What the entries declare and what was read: either past the limit refuses the archive.
  std::uint64_t declaredTotal = 0;
  std::uint64_t total = 0;
  // Names as laid out: files, directories given as entries, and the directories that
  // other names imply.
  std::set<std::string> files;
  std::set<std::string> directories;
  std::set<std::string> implied;
  while (true) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle_, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && !(status == ARCHIVE_WARN && isNameCharsetWarning(handle_))) {
      refuse("Failed to read archive " + shown_ + ". " + errorText(), source);
    }
    if (++entries > limits_.entries) {
      refuse(
          "Archive " + shown_ + " holds more than " + std::to_string(limits_.entries) + " entries.",
          source);
    }
    const auto type = archive_entry_filetype(entry);
    const bool directory = type == AE_IFDIR;
    const std::string name = layoutName(entryName(entry), directory);
    if (!isSafeMemberName(name)) {
      refuse("Archive " + shown_ + " holds a member whose name leaves the package: '" + name + "'.",
             source);
    }
    if (!directory && (type != AE_IFREG || archive_entry_hardlink(entry) != nullptr)) {
      refuse("Archive " + shown_ + " holds a member that is not a regular file: '" + name + "'.",
             source);
    }
    // Two members of one name would give readers of the copy another file than the one
    // laid out; a name both a file and a directory cannot be laid out at all.
    if (files.count(name) != 0 || directories.count(name) != 0) {
      refuse("Archive " + shown_ + " holds more than one member named '" + name + "'.", source);
    }
    bool clash = !directory && implied.count(name) != 0;
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      const std::string parent = name.substr(0, slash);
      clash = clash || files.count(parent) != 0;
      implied.insert(parent);
    }
    if (clash) {
      refuse("Archive " + shown_ + " holds '" + name + "' both as a file and as a directory.",
             source);
    }
    (directory ? directories : files).insert(name);
    if (directory) continue;
    if (archive_entry_size_is_set(entry)) {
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
    const std::uint64_t cap = std::min(wanted(name), limits_.memberBytes);
    if (cap == 0) continue;
    if (archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > cap) {
      refuse("Member " + name + " of archive " + shown_ + " is larger than " + limitText(cap) + ".",
             source);
    }
    std::ostream& out = open(name);
    std::uint64_t size = 0;
    while (true) {
      // The reader's own blocks, not copied: stored members straight from the read buffer.
      const void* block = nullptr;
      std::size_t got = 0;
      la_int64_t offset = 0;
      const int status = archive_read_data_block(handle_, &block, &got, &offset);
      if (status == ARCHIVE_EOF) break;
      // Unlike a short read, a damaged member (a bad checksum included) is never taken as
      // complete.
      if (status != ARCHIVE_OK || offset != static_cast<la_int64_t>(size)) {
        refuse("Failed to read content of " + name + " from " + shown_ + " archive. " + errorText(),
               source);
      }
      size += got;
      if (size > cap) {
        refuse(
            "Member " + name + " of archive " + shown_ + " is larger than " + limitText(cap) + ".",
            source);
      }
      if (total + size > limits_.totalBytes) {
        refuse("Archive " + shown_ + " unpacks to more than " + limitText(limits_.totalBytes) + ".",
               source);
      }
      if (!source.charge(got)) refuse("", source);
      out.write(static_cast<const char*>(block), static_cast<std::streamsize>(got));
    }
    total += size;
    if (!out) refuse("Failed to write member " + name + " of archive " + shown_ + ".", source);
    if (done) done(name);
  }
  close();
}

}  // namespace Controller
}  // namespace Xib
