#include "FileHandle.h"

#include "korvel/ipc/FileLock.h"
#include "winutil/ErrorCodes.h"
#include "winutil/RunTime.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace ignix {

namespace {

using winutil::RunTime::throwException;

// The whole file's range as the lock texts print it: both 32-bit halves of the largest length.
constexpr unsigned kLengthHalf = 0xFFFFFFFFu;

void lockWholeFile(int fd) {
  if (const int error = korvel::ipc::lockOpenFile(fd)) {
    errno = error;
    throwException("Unable to lock file  (%X%X)", winutil::lastError(), kLengthHalf, kLengthHalf);
  }
}

void unlockWholeFile(int fd) {
  if (const int error = korvel::ipc::unlockOpenFile(fd)) {
    errno = error;
    throwException("Unable to unlock file  (%X%X)", winutil::lastError(), kLengthHalf, kLengthHalf);
  }
}

// The mask in fnmatch's terms: only "*" and "?" are wildcards.
std::string fnmatchMask(const std::string& mask) {
  std::string out;
  for (const char c : mask) {
    if (c == '[') {
      out += "[[]";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

FileHandle::~FileHandle() { reset(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileHandle::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FileHandle FileHandle::openForReading(const std::string& name) {
  // Non-blocking, so that a FIFO put in place of a checked file cannot hold the open.
  FileHandle file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd_ < 0)
    throwException("Unable to create file '%s'", winutil::lastError(), name.c_str());
  struct stat st {};
  if (::fstat(file.fd_, &st) != 0)
    throwException("Unable to create file '%s'", winutil::lastError(), name.c_str());
  if (!S_ISREG(st.st_mode))
    throwException("Unable to create file '%s'", winutil::win32::ERROR_ACCESS_DENIED, name.c_str());
  const int flags = ::fcntl(file.fd_, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
    throwException("Unable to create file '%s'", winutil::lastError(), name.c_str());
  return file;
}

bool FileHandle::readLine(std::string& line) {
  lockWholeFile(fd_);
  FileLockGuard guard(fd_);
  char block[4096];
  std::size_t appended = 0;
  for (;;) {
    ssize_t n = ::read(fd_, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EPIPE) throwException("Unable to read file", winutil::lastError());
      n = 0;
    }
    if (n == 0) {
      guard.dismiss();
      unlockWholeFile(fd_);
      return false;
    }
    const auto size = static_cast<std::size_t>(n);
    const char* begin = block;
    const char* end = block + size;
    const char* feed = std::find(begin, end, '\n');
    if (feed == end) {
      line.append(block, size);
      appended += size;
      continue;
    }
    const char* stop = feed;
    if (stop > begin && stop[-1] == '\r') --stop;
    // A carriage return and line feed split across two blocks end the line all the same.
    if (stop == begin && appended > 0 && line.back() == '\r') line.pop_back();
    line.append(begin, stop);
    const auto after = static_cast<off_t>(end - feed - 1);
    if (after > 0 && ::lseek(fd_, -after, SEEK_CUR) < 0)
      throwException("Unable to change file pointer", winutil::lastError());
    guard.dismiss();
    unlockWholeFile(fd_);
    return true;
  }
}

FileLockGuard::~FileLockGuard() {
  if (fd_ >= 0) korvel::ipc::unlockOpenFile(fd_);
}

bool findFirstFile(const std::string& pattern, FindState& state, bool raiseOnFailure) {
  state.close();
  const auto slash = pattern.rfind('/');
  std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
  if (folder.empty()) folder = "/";
  const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.find_first_of("*?") == std::string::npos) {
    // Without a wildcard the mask matches the name it spells and nothing else: a look at that
    // name, where the folder may be read, answers as its listing would (the command's usual
    // case, a listing of the engine's folder at every start otherwise).
    if (::faccessat(AT_FDCWD, folder.c_str(), R_OK, AT_EACCESS) != 0) {
      if (raiseOnFailure)
        throwException("Unable to read directory (%s)", winutil::lastError(), folder.c_str());
      return false;
    }
    struct stat st {};
    if (name != "." && name != ".." &&
        ::stat((folder == "/" ? "/" + name : folder + "/" + name).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      state.names.push_back(name);
    return !state.names.empty();
  }
  const std::string mask = fnmatchMask(name);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (raiseOnFailure)
      throwException("Unable to read directory (%s)", winutil::lastError(), folder.c_str());
    return false;
  }
  const int dfd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(mask.c_str(), name.c_str(), FNM_NOESCAPE) != 0) continue;
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode))
      state.names.push_back(name);
  }
  ::closedir(dir);
  // Byte order: the same candidates in the same order whatever the file system returns.
  std::sort(state.names.begin(), state.names.end());
  return !state.names.empty();
}

}  // namespace ignix
