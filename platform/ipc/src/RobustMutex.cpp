#include "korvel/ipc/RobustMutex.h"

#include "korvel/ipc/IpcError.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace korvel::ipc {

struct NamedRobustMutex::Shared {
  std::atomic<uint32_t> ready;
  RobustMutex mutex;
};

namespace {

constexpr uint32_t kReady = 0x4c4d4731;  // set last by the creator
constexpr int kReadyWaitMs = 5000;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Maps an object made by another process, waiting (bounded) until its creator has sized and
// initialised it.
NamedRobustMutex::Shared* mapExisting(int fd) {
  using Shared = NamedRobustMutex::Shared;
  for (int waited = 0;; ++waited) {
    struct stat st = {};
    if (::fstat(fd, &st) != 0) throw IpcError(errno);
    if (static_cast<size_t>(st.st_size) >= sizeof(Shared)) {
      void* address = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (address == MAP_FAILED) throw IpcError(errno);
      auto* shared = static_cast<Shared*>(address);
      while (shared->ready.load(std::memory_order_acquire) != kReady) {
        if (++waited > kReadyWaitMs) {
          ::munmap(address, sizeof(Shared));
          throw IpcError(EAGAIN);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return shared;
    }
    if (waited > kReadyWaitMs) throw IpcError(EAGAIN);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void RobustMutex::init(Kind kind) {
  pthread_mutexattr_t attr;
  int error = pthread_mutexattr_init(&attr);
  if (error != 0) throw IpcError(error);
  error = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (error == 0) error = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (error == 0)
    error = pthread_mutexattr_settype(
        &attr, kind == kRecursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
  if (error == 0) error = pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
  if (error != 0) throw IpcError(error);
}

namespace {

// An abandoned mutex is owned by the caller, made consistent for the next owners.
int acquired(pthread_mutex_t* mutex, int result, bool* fromDead = nullptr) {
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(mutex);
    if (fromDead) *fromDead = true;
    return 0;
  }
  return result;
}

}  // namespace

namespace {

// How long a waiter sleeps before it looks at the holder again.
constexpr long kLookAtHolderNs = 50'000'000;

// Whether the thread `tid` of this system is gone (or a zombie): an unreadable entry that
// exists counts as a live thread.
bool threadGone(pid_t tid) {
  const std::string path = "/proc/" + std::to_string(tid) + "/stat";
  FILE* stat = std::fopen(path.c_str(), "re");
  if (!stat) {
    if (errno != ENOENT && errno != ESRCH) return false;
    // /proc may hide another account's processes: only the kernel's own answer says gone.
    return ::kill(tid, 0) != 0 && errno == ESRCH;
  }
  char line[512];
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  if (!read) return false;
  const char* paren = std::strrchr(line, ')');
  return paren != nullptr && paren[1] == ' ' && (paren[2] == 'Z' || paren[2] == 'X');
}

timespec inFromNow(long ns) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec += ns;
  while (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    ++deadline.tv_sec;
  }
  return deadline;
}

}  // namespace

// The kernel marks the lock word of a robust mutex whose holder ends (FUTEX_OWNER_DIED) and
// wakes one waiter. Where that did not happen (the holder's list of robust mutexes was not
// walked to this one, or the woken waiter died before it took the mutex), the word still
// names a thread that is gone, or nobody wakes the others: a waiter looks at the word after
// every slice of its wait, and marks it the way the kernel would have, waking every waiter,
// so the next to take it is told, whoever it is.
void RobustMutex::markIfHolderGone() noexcept {
  auto* word = reinterpret_cast<unsigned*>(&mutex_.__data.__lock);
  unsigned seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  const pid_t holder = static_cast<pid_t>(seen & FUTEX_TID_MASK);
  if (holder == 0 || (seen & FUTEX_OWNER_DIED) != 0) {
    // Free or marked, and yet this waiter slept through it: every waiter is woken to look.
    if (seen != 0) ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    return;
  }
  if (!threadGone(holder)) return;
  const unsigned marked = (seen & FUTEX_WAITERS) | FUTEX_OWNER_DIED;
  if (__atomic_compare_exchange_n(word, &seen, marked, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

RobustMutex::Taken RobustMutex::lock() {
  bool fromDead = false;
  int result = pthread_mutex_trylock(&mutex_);
  while (result == EBUSY || result == ETIMEDOUT) {
    const timespec slice = inFromNow(kLookAtHolderNs);
    result = pthread_mutex_timedlock(&mutex_, &slice);
    if (result == ETIMEDOUT) markIfHolderGone();
  }
  result = acquired(&mutex_, result, &fromDead);
  if (result != 0) throw IpcError(result);
  return fromDead ? kTakenFromDeadOwner : kTaken;
}

bool RobustMutex::tryLockFailed(int result) {
  result = acquired(&mutex_, result);
  if (result == EBUSY) return false;
  if (result != 0) throw IpcError(result);
  return true;
}

bool RobustMutex::timedLock(const struct timespec& deadline) {
  for (;;) {
    timespec slice = inFromNow(kLookAtHolderNs);
    const bool last = slice.tv_sec > deadline.tv_sec ||
                      (slice.tv_sec == deadline.tv_sec && slice.tv_nsec >= deadline.tv_nsec);
    if (last) slice = deadline;
    const int result = acquired(&mutex_, pthread_mutex_timedlock(&mutex_, &slice));
    if (result == 0) return true;
    if (result != ETIMEDOUT) throw IpcError(result);
    if (last) return false;
    markIfHolderGone();
  }
}

std::unique_ptr<NamedRobustMutex> NamedRobustMutex::open(const std::string& posixName) {
  Fd fd;
  fd.fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd.fd < 0) throw IpcError(errno);
  return std::unique_ptr<NamedRobustMutex>(new NamedRobustMutex(mapExisting(fd.fd)));
}

std::unique_ptr<NamedRobustMutex> NamedRobustMutex::openOrCreate(const std::string& posixName,
                                                                 unsigned mode, int group) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Fd fd;
    fd.fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd.fd >= 0) {
      void* address = MAP_FAILED;
      int error = 0;
      // The umask must not keep other accounts out of a mutex they are meant to share.
      if ((group >= 0 && ::fchown(fd.fd, static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0) ||
          ::fchmod(fd.fd, mode) != 0 || ::ftruncate(fd.fd, sizeof(Shared)) != 0) {
        error = errno;
      } else {
        address = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
        if (address == MAP_FAILED) error = errno;
      }
      if (error != 0) {
        ::shm_unlink(posixName.c_str());
        throw IpcError(error);
      }
      auto* shared = static_cast<Shared*>(address);
      try {
        shared->mutex.init(RobustMutex::kRecursive);
      } catch (const IpcError&) {
        ::munmap(address, sizeof(Shared));
        ::shm_unlink(posixName.c_str());
        throw;
      }
      shared->ready.store(kReady, std::memory_order_release);
      return std::unique_ptr<NamedRobustMutex>(new NamedRobustMutex(shared));
    }
    if (errno != EEXIST) throw IpcError(errno);
    fd.fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd.fd < 0) {
      if (errno == ENOENT) continue;  // removed between the two calls: create it after all
      throw IpcError(errno);
    }
    return std::unique_ptr<NamedRobustMutex>(new NamedRobustMutex(mapExisting(fd.fd)));
  }
  throw IpcError(EAGAIN);
}

bool NamedRobustMutex::remove(const std::string& posixName) noexcept {
  return ::shm_unlink(posixName.c_str()) == 0;
}

NamedRobustMutex::~NamedRobustMutex() { ::munmap(shared_, sizeof(Shared)); }

RobustMutex& NamedRobustMutex::mutex() { return shared_->mutex; }

}  // namespace korvel::ipc
