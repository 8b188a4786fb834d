/*
 * Carries out Win32-style file requests on POSIX descriptors and also wraps a descriptor in a
 * stdio stream. VFile::open has openFlags translate the request, then checks what it opened before
 * taking it over. A VFile owns its descriptor until it is closed, released or moved away, and a
 * VStdModuleFile owns its stream in the same spirit. Failed system calls in opening, reading,
 * writing and seeking are raised as exceptions built from errno.
 */
#include "winutil/VFile.h"

#include "winutil/ErrorCodes.h"
#include "winutil/FileUtils.h"
#include "winutil/Text.h"
#include "winutil/VFileName.h"
#include "winutil/vexception.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace winutil {
namespace {

// Translates a request into flags for open. GENERIC_READ with GENERIC_WRITE and CREATE_ALWAYS
// gives O_RDWR, O_CREAT and O_TRUNC besides O_CLOEXEC. The result may be used only if valid comes
// back true; an unknown disposition clears it.
int openFlags(std::uint32_t access, std::uint32_t disposition, std::uint32_t flags, bool& valid) {
  valid = true;
  const bool readAccess = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
  const bool writeData = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
  // Append mode applies only when no wider write right is asked for, as O_APPEND would send each
  // write to the end whatever position was set by seek.
  const bool appendOnly = !writeData && (access & FILE_APPEND_DATA) != 0;
  const bool writeAccess = writeData || appendOnly;
  int result = O_CLOEXEC;
  if (readAccess && writeAccess) {
    result |= O_RDWR;
  } else if (writeAccess) {
    result |= O_WRONLY;
  } else {
    // A request with no read or write right lands here too, since open needs one of the three
    // modes.
    result |= O_RDONLY;
  }
  if (appendOnly) result |= O_APPEND;
  if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0) result |= O_NOFOLLOW;
  switch (disposition) {
    case CREATE_NEW:
      result |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      result |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      result |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      result |= O_TRUNC;
      break;
    default:
      valid = false;
  }
  // Truncation needs write access, as on the original platform.
  if ((result & O_TRUNC) != 0 && !writeAccess) valid = false;
  return result;
}

}  // namespace

VFile::VFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
             std::uint32_t disposition, std::uint32_t flags) {
  open(name, access, shareMode, disposition, flags);
}

VFile::~VFile() { close(); }

VFile::VFile(VFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) {
  // The source must forget the descriptor, or its destructor would close the file now owned here.
  other.fd_ = -1;
}

VFile& VFile::operator=(VFile&& other) noexcept {
  // Without this test a self-assignment would close its own file.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
  }
  return *this;
}

// The new file is opened and checked before the old one is closed, so an open that throws leaves
// the object with its earlier file. The share mode has no effect.
void VFile::open(const std::string& name, std::uint32_t access, std::uint32_t /*shareMode*/,
                 std::uint32_t disposition, std::uint32_t flags) {
  const auto where = WINUTIL_LOCATION("", "VFile::open");
  const std::string text = "Open file '" + name + "'";
  bool valid = false;
  const int oflags = openFlags(access, disposition, flags, valid);
  // Tested before the system call, so a bad request neither creates nor truncates a file.
  if (!valid || name.empty()) throwOSException(text, win32::ERROR_INVALID_PARAMETER, where);
  int fd;
  do {
    fd = ::open(VFileName::stripLongPathPrefix(name).c_str(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A final link refused by O_NOFOLLOW.
    if (errno == ELOOP && (oflags & O_NOFOLLOW) != 0) errno = EACCES;
    throwLastError(text, where);
  }
  // POSIX opens a directory for reading without complaint, so directories are refused here unless
  // FILE_FLAG_BACKUP_SEMANTICS asks for them.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    ::close(fd);
    throwOSException(text, win32::ERROR_ACCESS_DENIED, where);
  }
  close();
  fd_ = fd;
  name_ = name;
}

void VFile::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting makes a second close harmless, which the destructor relies on after an explicit one.
  fd_ = -1;
}

// Hands the descriptor to the caller, who must close it from now on.
int VFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// May return fewer bytes than asked for; 0 means the end of the file, provided count is not 0. A
// read interrupted by a signal is started again.
std::uint32_t VFile::read(void* buffer, std::uint32_t count) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throwLastError("Read from file '" + name_ + "'", WINUTIL_LOCATION("", "VFile::read"));
  return static_cast<std::uint32_t>(n);
}

// Appends to out without clearing it, and stops at the first read that returns nothing. If a read
// throws, the blocks read so far stay in out.
void VFile::readAll(std::string& out) {
  char block[1024];
  for (;;) {
    const std::uint32_t n = read(block, sizeof block);
    if (n == 0) break;
    out.append(block, n);
  }
}

std::int64_t VFile::seek64(std::int64_t distance, std::uint32_t method) {
  const auto where = WINUTIL_LOCATION("", "VFile::seek");
  const std::string text = "Unable seek in file '" + name_ + "'";
  int whence;
  switch (method) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      throwOSException(text, win32::ERROR_INVALID_PARAMETER, where);
  }
  const off_t position = ::lseek(fd_, static_cast<off_t>(distance), whence);
  if (position < 0) throwLastError(text, where);
  return static_cast<std::int64_t>(position);
}

// Splits the 64-bit offset into halves: the low half of the new position is returned and the high
// half goes into *high when it is given.
std::uint32_t VFile::seek(std::int32_t low, std::int32_t* high, std::uint32_t method) {
  // With high given, low is only the lower half, and its unsigned cast keeps a set top bit from
  // spreading into the upper half: high -1 and low -10 give -10. Without high, low is a signed
  // distance by itself.
  const std::int64_t distance =
      high != nullptr ? static_cast<std::int64_t>(
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) |
                            static_cast<std::uint32_t>(low))
                      : static_cast<std::int64_t>(low);
  const std::uint64_t position = static_cast<std::uint64_t>(seek64(distance, method));
  if (high != nullptr) *high = static_cast<std::int32_t>(position >> 32);
  return static_cast<std::uint32_t>(position);
}

// Goes on after short writes until count bytes are out. If 60 of 100 bytes go in and the next
// write fails, the result is 60, or an exception when complete is set. Without complete the caller
// has to compare the result with count.
std::uint32_t VFile::write(const void* buffer, std::uint32_t count, bool complete) {
  const char* bytes = static_cast<const char*>(buffer);
  std::uint32_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd_, bytes + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What went in stays counted; an error before anything went in raises.
      if (written > 0) break;
      if (n < 0) {
        throwLastError("Write to file '" + name_ + "'", WINUTIL_LOCATION("", "VFile::write"));
      }
      break;
    }
    written += static_cast<std::uint32_t>(n);
  }
  if (complete && written < count) {
    throw vexception(
        formatString("Unable to write %d bytes into file '", static_cast<int>(count)) + name_ + "'",
        WINUTIL_LOCATION("", "VFile::write"));
  }
  return written;
}

void VFile::createSymLink(const std::string& link, const std::string& target) {
  const auto where = WINUTIL_LOCATION("", "VFile::createSymLink");
  bool isDirectory = false;
  // The symlink call itself accepts a missing target, so existence is checked first.
  if (!fileExist(target, &isDirectory)) {
    throw vexception(formatString("Target path '%s' does not exist", target.c_str()), where);
  }
  if (::symlink(VFileName::stripLongPathPrefix(target).c_str(),
                VFileName::stripLongPathPrefix(link).c_str()) != 0) {
    throwLastError(formatString("CreateSymbolicLink(%s, %s)", link.c_str(), target.c_str()), where);
  }
}

std::uint64_t fileSize(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::stat(VFileName::toLongPath(name).c_str(), &st) != 0) {
    // With an empty name stat was not called, so errno has to be set for the error raised below.
    if (name.empty()) errno = ENOENT;
    throwLastError("Get file size for file " + name, WINUTIL_LOCATION("", "fileSize"));
  }
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace winutil

namespace winutil {

VStdModuleFile::VStdModuleFile(int descriptor, int flags, const std::string& mode,
                               bool closeOnError, const std::string& moduleName) {
  // Goes first so that an unknown module throws before the descriptor is touched.
  init(moduleName);
  open(descriptor, flags, mode, closeOnError);
}

VStdModuleFile::~VStdModuleFile() {
  // An exception leaving a destructor could end the program, so it is dropped.
  try {
    close();
  } catch (...) {
  }
}

void VStdModuleFile::init(const std::string& moduleName) {
  if (!moduleName.empty()) {
    // Loaded already, by its own name or its file name; never loaded here.
    void* module = ::dlopen(moduleName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // RTLD_NOLOAD gives null for a module not yet in the process. A hit adds a reference, which
    // the dlclose below gives back.
    if (module == nullptr) {
      throw vexception("Invalid module '" + moduleName + "'",
                       WINUTIL_LOCATION("", "VStdModuleFile::init"));
    }
    ::dlclose(module);
  }
  fdopen_ = &::fdopen;
  fclose_ = &::fclose;
  close_ = &::close;
}

void VStdModuleFile::open(int descriptor, int flags, const std::string& mode, bool closeOnError) {
  const auto where = WINUTIL_LOCATION("", "VStdModuleFile::open");
  if (fdopen_ == nullptr) init("");
  // Unlike VFile::open, this drops the earlier stream before the new descriptor is checked.
  close();
  const int status = ::fcntl(descriptor, F_GETFL);
  const int wanted = flags & O_ACCMODE;
  const int have = status < 0 ? -1 : status & O_ACCMODE;
  // A descriptor open for both directions serves any of the three modes; one open for reading only
  // serves O_RDONLY alone.
  const bool fits = status >= 0 && (wanted == have ||
                                    (have == O_RDWR && (wanted == O_RDONLY || wanted == O_WRONLY)));
  if (!fits) {
    // Saved because closing the descriptor may change errno before the error is raised.
    const int error = status < 0 ? errno : EACCES;
    if (closeOnError && status >= 0) close_(descriptor);
    errno = error;
    throwLastError("Unable to open fd from handle", where);
  }
  std::FILE* stream = fdopen_(descriptor, mode.c_str());
  if (stream == nullptr) {
    const int error = errno;
    // Once past the access check, a descriptor that gets no stream is closed whatever closeOnError
    // says.
    close_(descriptor);
    errno = error;
    throwLastError("Unable to open file stream from fd", where);
  }
  stream_ = stream;
}

void VStdModuleFile::close() {
  if (stream_ == nullptr) return;
  std::FILE* stream = stream_;
  // Cleared before fclose, which also closes the descriptor, so the same stream is not closed
  // twice.
  stream_ = nullptr;
  fclose_(stream);
}

}  // namespace winutil
