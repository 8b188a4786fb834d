/*
 * Turns the locking calls into fcntl requests on one descriptor that the object owns and closes.
 * Whole-file and range calls both end in set(), which retries after signals and separates "held by
 * another" from real failures. Timed waits repeat its non-blocking form. The two flock functions
 * at the end stand apart and report errors by return value.
 */
#include "korvel/ipc/FileLock.h"

#include "korvel/ipc/IpcError.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace korvel::ipc {

FileLock::FileLock(const char* path) {
  fd_ = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) throw IpcError(errno);
}

FileLock FileLock::adopt(int fd) noexcept {
  FileLock lock;
  lock.fd_ = fd;
  return lock;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  // The temporary ends up with the old descriptor and closes it. Self-assignment is harmless: with
  // fd_ 5, moved takes 5, fd_ becomes -1, and the swap puts 5 back.
  FileLock moved(std::move(other));
  swap(moved);
  return *this;
}

void FileLock::swap(FileLock& other) noexcept { std::swap(fd_, other.fd_); }

bool FileLock::set(short type, bool wait, uint64_t offset, uint64_t length) {
  // Zeroing matters beyond tidiness: the F_OFD commands require l_pid to be 0.
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);  // 0: to the end of the file, however far it grows
  for (;;) {
    if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    // Contention is an answer only for the non-blocking form; a waiting call that gets here
    // throws.
    if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
    throw IpcError(errno);
  }
}

bool FileLock::timed(short type, const boost::posix_time::ptime& absTime) {
  if (absTime.is_pos_infinity()) return set(type, true);
  // The system offers no timed wait on a file lock: poll until the deadline, as Boost does.
  for (;;) {
    // The attempt comes before the clock check, so a deadline already past still gets one try.
    if (set(type, false)) return true;
    if (boost::posix_time::microsec_clock::universal_time() >= absTime) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FileLock::lock() { set(F_WRLCK, true); }
bool FileLock::try_lock() { return set(F_WRLCK, false); }
bool FileLock::timed_lock(const boost::posix_time::ptime& absTime) {
  return timed(F_WRLCK, absTime);
}
void FileLock::unlock() { set(F_UNLCK, false); }

void FileLock::lock_sharable() { set(F_RDLCK, true); }
bool FileLock::try_lock_sharable() { return set(F_RDLCK, false); }
void FileLock::unlock_sharable() { set(F_UNLCK, false); }

void FileLock::lockRange(uint64_t offset, uint64_t length, bool exclusive) {
  set(exclusive ? F_WRLCK : F_RDLCK, true, offset, length);
}

bool FileLock::tryLockRange(uint64_t offset, uint64_t length, bool exclusive) {
  return set(exclusive ? F_WRLCK : F_RDLCK, false, offset, length);
}

void FileLock::unlockRange(uint64_t offset, uint64_t length) {
  set(F_UNLCK, false, offset, length);
}

int lockOpenFile(int fd, bool exclusive) noexcept {
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int unlockOpenFile(int fd) noexcept { return ::flock(fd, LOCK_UN) != 0 ? errno : 0; }

}  // namespace korvel::ipc
