#include "latchd/GuardMutex.h"

#include "latchd/ShmDefine.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

struct GuardMutex::Shared {
  std::atomic<uint32_t> ready;
  pthread_mutex_t mutex;
};

namespace {

constexpr uint32_t kReady = 0x4c4d4731;  // set last by the creator
constexpr int kReadyWaitMs = 5000;

const char kOpenMessage[] = "Unable to open LockManager mutex object. Operation failed with code ";
const char kCreateMessage[] =
    "Unable to create LockManager mutex object. Operation failed with code ";

[[noreturn]] void raise(const std::string& text) {
  throw boost::interprocess::interprocess_exception(text.c_str());
}

[[noreturn]] void raise(const char* message, int code) { raise(message + std::to_string(code)); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Maps an object made by another process, waiting (bounded) until its creator has sized and
// initialised it.
GuardMutex::Shared* mapExisting(int fd, int& error) {
  for (int waited = 0;; ++waited) {
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
      error = errno;
      return nullptr;
    }
    if (static_cast<size_t>(st.st_size) >= sizeof(GuardMutex::Shared)) {
      void* address =
          ::mmap(nullptr, sizeof(GuardMutex::Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (address == MAP_FAILED) {
        error = errno;
        return nullptr;
      }
      auto* shared = static_cast<GuardMutex::Shared*>(address);
      while (shared->ready.load(std::memory_order_acquire) != kReady) {
        if (++waited > kReadyWaitMs) {
          ::munmap(address, sizeof(GuardMutex::Shared));
          error = EAGAIN;
          return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return shared;
    }
    if (waited > kReadyWaitMs) {
      error = EAGAIN;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool initialise(GuardMutex::Shared* shared) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&shared->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (ok) shared->ready.store(kReady, std::memory_order_release);
  return ok;
}

// An abandoned mutex is owned by the caller, as an abandoned Windows mutex would be.
int acquired(pthread_mutex_t* mutex, int result) {
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(mutex);
    return 0;
  }
  return result;
}

}  // namespace

std::unique_ptr<GuardMutex> GuardMutex::open(const std::string& name) {
  Fd fd;
  fd.fd = ::shm_open(ShmDefine::posixObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd.fd < 0) raise(kOpenMessage, errno);
  int error = 0;
  Shared* shared = mapExisting(fd.fd, error);
  if (!shared) raise(kOpenMessage, error);
  return std::unique_ptr<GuardMutex>(new GuardMutex(shared));
}

std::unique_ptr<GuardMutex> GuardMutex::openOrCreate(const std::string& name) {
  const std::string posixName = ShmDefine::posixObjectName(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    Fd fd;
    fd.fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd.fd >= 0) {
      if (::ftruncate(fd.fd, sizeof(Shared)) != 0) {
        const int error = errno;
        ::shm_unlink(posixName.c_str());
        raise(kCreateMessage, error);
      }
      void* address = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
      if (address == MAP_FAILED) {
        const int error = errno;
        ::shm_unlink(posixName.c_str());
        raise(kCreateMessage, error);
      }
      auto* shared = static_cast<Shared*>(address);
      if (!initialise(shared)) {
        ::munmap(address, sizeof(Shared));
        ::shm_unlink(posixName.c_str());
        raise(kCreateMessage, EINVAL);
      }
      return std::unique_ptr<GuardMutex>(new GuardMutex(shared));
    }
    if (errno != EEXIST) raise(kCreateMessage, errno);
    fd.fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd.fd < 0) {
      if (errno == ENOENT) continue;  // removed between the two calls: create it after all
      raise(kCreateMessage, errno);
    }
    int error = 0;
    Shared* shared = mapExisting(fd.fd, error);
    if (!shared) raise(kCreateMessage, error);
    return std::unique_ptr<GuardMutex>(new GuardMutex(shared));
  }
  raise(kCreateMessage, EAGAIN);
}

bool GuardMutex::remove(const std::string& name) noexcept {
  try {
    return ::shm_unlink(ShmDefine::posixObjectName(name).c_str()) == 0;
  } catch (...) {
    return false;
  }
}

GuardMutex::~GuardMutex() { ::munmap(shared_, sizeof(Shared)); }

void GuardMutex::lock() {
  const int result = acquired(&shared_->mutex, pthread_mutex_lock(&shared_->mutex));
  if (result != 0)
    raise("Unable to lock LockManager mutex object. Operation failed with code ", result);
}

bool GuardMutex::tryLock() {
  const int result = acquired(&shared_->mutex, pthread_mutex_trylock(&shared_->mutex));
  if (result == EBUSY) return false;
  if (result != 0)
    raise("Unable to try to lock LockManager mutex object. Operation failed with code ", result);
  return true;
}

bool GuardMutex::timedLock(const boost::posix_time::ptime& absTime) {
  if (absTime.is_pos_infinity()) {
    lock();
    return true;
  }
  const boost::posix_time::ptime now = boost::posix_time::microsec_clock::universal_time();
  if (absTime.is_special() || absTime <= now) {
    raise(
        "Unable to lock LockManager synchronization object for specified amount of time. Incorrect "
        "parameter "
        "specified.");
  }
  const long long waitMs = (absTime - now).total_microseconds() / 1000;
  struct timespec deadline = {};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += static_cast<time_t>(waitMs / 1000);
  deadline.tv_nsec += static_cast<long>((waitMs % 1000) * 1000000);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  const int result = acquired(&shared_->mutex, pthread_mutex_timedlock(&shared_->mutex, &deadline));
  if (result == ETIMEDOUT) return false;
  if (result != 0) {
    raise(
        "Unable to lock LockManager synchronization object for specified amount of time. Operation "
        "failed with code ",
        result);
  }
  return true;
}

void GuardMutex::unlock() noexcept { pthread_mutex_unlock(&shared_->mutex); }
