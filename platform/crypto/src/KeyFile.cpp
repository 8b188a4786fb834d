/*
 * Reads a fixed-size binary key from a file, with strict demands on its type, owner and mode, and
 * creates such a file from random bytes. createKeyFile() completes and syncs the key under a
 * temporary name before linking it to the final one, so a reader of that path does not meet a
 * half-written key. A file already there is checked by readKeyFile() and kept.
 */
#include "korvel/crypto/KeyFile.h"

#include "korvel/crypto/Error.h"
#include "korvel/crypto/Random.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace korvel {
namespace crypto {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
  throw Error("key file " + path + ": " + why);
}

std::string systemText(int error) { return std::strerror(error); }

// Closes the descriptor when it goes.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

bool readFully(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file: fewer than size bytes were there.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeFully(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool readKeyFile(const std::string& path, std::uint8_t* key) {
  // O_NOFOLLOW makes a link in the last path component fail with ELOOP. O_NONBLOCK keeps the open
  // from waiting on a FIFO, which the file type test then rejects.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) {
    const int error = errno;
    // Missing or not open to this user: the caller decides what that means.
    if (error == ENOENT || error == EACCES || error == EPERM) return false;
    if (error == ELOOP) fail(path, "is a symbolic link");
    fail(path, systemText(error));
  }
  struct stat status;
  // Examines the open descriptor, not the path, so the file checked is the file read even if the
  // name changes meanwhile.
  if (::fstat(file.fd, &status) != 0) fail(path, systemText(errno));
  if (!S_ISREG(status.st_mode)) fail(path, "is not a regular file");
  if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
    fail(path, "is owned by another user");
  }
  // Modes 0600 and 0400 pass; 0640 fails.
  if ((status.st_mode & 077) != 0) fail(path, "may be read or written by group or others");
  if (status.st_size != static_cast<off_t>(kKeyFileBytes)) {
    fail(path, "does not hold exactly " + std::to_string(kKeyFileBytes) + " bytes");
  }
  std::uint8_t bytes[kKeyFileBytes];
  std::uint8_t extra;
  // The one-byte read must meet the end of the file, which catches growth since fstat().
  if (!readFully(file.fd, bytes, sizeof bytes) || ::read(file.fd, &extra, 1) != 0) {
    cleanse(bytes, sizeof bytes);
    fail(path, "could not be read whole");
  }
  std::memcpy(key, bytes, sizeof bytes);
  cleanse(bytes, sizeof bytes);
  return true;
}

bool createKeyFile(const std::string& path) {
  std::uint8_t check[kKeyFileBytes];
  struct stat status;
  // lstat() also finds a dangling symbolic link, which readKeyFile() then refuses.
  if (::lstat(path.c_str(), &status) == 0) {
    const bool read = readKeyFile(path, check);
    cleanse(check, sizeof check);
    if (!read) fail(path, "exists but cannot be read");
    return false;
  }
  std::vector<char> temporary(path.begin(), path.end());
  const char suffix[] = ".new-XXXXXX";
  // sizeof counts the terminating NUL that mkostemp() needs. Appending to the full path keeps the
  // temporary file in the target's directory, as link() cannot cross file systems.
  temporary.insert(temporary.end(), suffix, suffix + sizeof suffix);
  Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.fd < 0) fail(path, "cannot be created: " + systemText(errno));
  const std::string staged(temporary.data());
  // The staged name goes whatever happens; once linked, the key stays under `path`.
  struct Staged {
    const std::string& path;
    ~Staged() { ::unlink(path.c_str()); }
  } cleanup{staged};
  std::uint8_t key[kKeyFileBytes];
  randomBytes(key, sizeof key);
  // Mode, content and sync all come before link(), which makes the key visible under its final
  // name.
  const bool written =
      ::fchmod(file.fd, 0600) == 0 && writeFully(file.fd, key, sizeof key) && ::fsync(file.fd) == 0;
  cleanse(key, sizeof key);
  if (!written) fail(path, "cannot be written: " + systemText(errno));
  // link() never replaces: of two runs at once, one key wins and the other is left alone.
  if (::link(staged.c_str(), path.c_str()) != 0) {
    const int error = errno;
    if (error != EEXIST) fail(path, "cannot be created: " + systemText(error));
    // Another run linked first; its file must pass the same checks as one found at the start.
    const bool read = readKeyFile(path, check);
    cleanse(check, sizeof check);
    if (!read) fail(path, "exists but cannot be read");
    return false;
  }
  return true;
}

}  // namespace crypto
}  // namespace korvel
