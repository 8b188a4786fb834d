#include "korvel/ipc/RobustMutex.h"

#include "korvel/ipc/Fork.h"
#include "korvel/ipc/IpcError.h"
#include "korvel/ipc/ProcessLiveness.h"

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
// The size of an object made before holders named their pid namespace after the lock word:
// the same fields up to there. Whoever opens one makes it larger (the name beside the word
// reads 0: nobody named), so that processes of both kinds share one mutex.
constexpr std::size_t kSizeWithoutNames = sizeof(NamedRobustMutex::Shared) - sizeof(uint64_t);
static_assert(kSizeWithoutNames == 2 * sizeof(uint32_t) + sizeof(pthread_mutex_t),
              "the name of the holder follows the fields of objects made before it");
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
    if (static_cast<size_t>(st.st_size) >= kSizeWithoutNames &&
        static_cast<size_t>(st.st_size) < sizeof(Shared)) {
      if (::ftruncate(fd, sizeof(Shared)) != 0) throw IpcError(errno);
      continue;
    }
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
  holder_.store(0, std::memory_order_relaxed);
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

// This process's pid namespace as holders name it (the inode number's low 32 bits, above the
// thread id; 0 when it cannot be read), read once per process: a forked child (which may be of
// another namespace) reads its own. Told by the fork generation, a read of memory.
uint64_t ownNamespaceName() {
  static std::atomic<uint64_t> generation{~uint64_t{0}};
  static std::atomic<uint64_t> name{0};
  const uint64_t now = forkGeneration();
  if (generation.load(std::memory_order_acquire) == now)
    return name.load(std::memory_order_relaxed);
  const uint64_t made = (ownPidNamespace() & 0xffffffffu) << 32;
  name.store(made, std::memory_order_relaxed);
  generation.store(now, std::memory_order_release);
  return made;
}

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

void RobustMutex::noteHolder() noexcept {
  const unsigned word = __atomic_load_n(&mutex_.__data.__lock, __ATOMIC_RELAXED);
  holder_.store(ownNamespaceName() | (word & FUTEX_TID_MASK), std::memory_order_relaxed);
}

// The kernel marks the lock word of a robust mutex whose holder ends (FUTEX_OWNER_DIED) and
// wakes one waiter. Where that did not happen (the holder's list of robust mutexes was not
// walked to this one, or the woken waiter died before it took the mutex), the word still
// names a thread that is gone, or nobody wakes the others: a waiter looks at the word after
// every slice of its wait, and marks it the way the kernel would have, waking every waiter,
// so the next to take it is told, whoever it is.
//
// The word's thread id is judged only when the name beside it is that same thread's in this
// waiter's pid namespace, and the same word and name were there at the waiter's last look (a
// holder writes its name just after it takes the word: a name left by a holder that died may
// meet, for a moment, the same thread id of another namespace). A holder of another namespace,
// or one whose name does not match, is left to the kernel's mark.
//
// Only a holder that named itself is judged: one that died between taking the word and writing
// its name (or between clearing it and the release) is taken back by the kernel's mark of its
// robust list alone; were that list corrupted too, the mutex would stay held.
void RobustMutex::markIfHolderGone(Look& last) noexcept {
  auto* word = reinterpret_cast<unsigned*>(&mutex_.__data.__lock);
  unsigned seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  const pid_t holder = static_cast<pid_t>(seen & FUTEX_TID_MASK);
  if (holder == 0 || (seen & FUTEX_OWNER_DIED) != 0) {
    // Free or marked, and yet this waiter slept through it: every waiter is woken to look.
    if (seen != 0) ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    last = Look{};
    return;
  }
  const uint64_t named = holder_.load(std::memory_order_relaxed);
  const Look now{seen, named};
  const bool again = now.word == last.word && now.holder == last.holder;
  last = now;
  // A waiter that cannot read its own namespace judges nobody; a holder that could not read
  // its own named 0 there, which no waiter's namespace matches.
  const uint64_t here = ownNamespaceName();
  if (!again || here == 0 || named != (here | static_cast<uint64_t>(holder))) return;
  if (!threadGone(holder)) return;
  const unsigned marked = (seen & FUTEX_WAITERS) | FUTEX_OWNER_DIED;
  if (__atomic_compare_exchange_n(word, &seen, marked, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

RobustMutex::Taken RobustMutex::lock() {
  bool fromDead = false;
  Look last;
  int result = pthread_mutex_trylock(&mutex_);
  while (result == EBUSY || result == ETIMEDOUT) {
    const timespec slice = inFromNow(kLookAtHolderNs);
    result = pthread_mutex_timedlock(&mutex_, &slice);
    if (result == ETIMEDOUT) markIfHolderGone(last);
  }
  result = acquired(&mutex_, result, &fromDead);
  if (result != 0) throw IpcError(result);
  noteHolder();
  return fromDead ? kTakenFromDeadOwner : kTaken;
}

bool RobustMutex::tryLockFailed(int result) {
  result = acquired(&mutex_, result);
  if (result == EBUSY) return false;
  if (result != 0) throw IpcError(result);
  noteHolder();
  return true;
}

bool RobustMutex::timedLock(const struct timespec& deadline) {
  Look last;
  for (;;) {
    timespec slice = inFromNow(kLookAtHolderNs);
    const bool final = slice.tv_sec > deadline.tv_sec ||
                       (slice.tv_sec == deadline.tv_sec && slice.tv_nsec >= deadline.tv_nsec);
    if (final) slice = deadline;
    const int result = acquired(&mutex_, pthread_mutex_timedlock(&mutex_, &slice));
    if (result == 0) {
      noteHolder();
      return true;
    }
    if (result != ETIMEDOUT) throw IpcError(result);
    if (final) return false;
    markIfHolderGone(last);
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
