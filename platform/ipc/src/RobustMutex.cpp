#include "korvel/ipc/RobustMutex.h"

#include "korvel/ipc/IpcError.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

RobustMutex::Taken RobustMutex::lock() {
  bool fromDead = false;
  const int result = acquired(&mutex_, pthread_mutex_lock(&mutex_), &fromDead);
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
  const int result = acquired(&mutex_, pthread_mutex_timedlock(&mutex_, &deadline));
  if (result == ETIMEDOUT) return false;
  if (result != 0) throw IpcError(result);
  return true;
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
