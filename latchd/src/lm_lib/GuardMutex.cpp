/*
 * Wraps the ipc layer's named robust mutex and turns its IpcError failures into
 * interprocess_exception with the store's message and the system error code. Opening, creating and
 * removing all derive the object's name through ShmDefine::posixObjectName, so one name reaches
 * one object; creating also checks the object's owner before handing the mutex out. Locking goes
 * straight to the wrapped mutex, except that timedLock first turns a UTC time into a timespec.
 */
#include "GuardMutex.h"

#include "ShmDefine.h"
#include "korvel/ipc/IpcError.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

namespace latchd {

namespace {

using korvel::ipc::IpcError;
using korvel::ipc::NamedRobustMutex;

const char kOpenMessage[] = "Unable to open LockManager mutex object. Operation failed with code ";
const char kCreateMessage[] =
    "Unable to create LockManager mutex object. Operation failed with code ";

[[noreturn]] void raise(const std::string& text) {
  throw boost::interprocess::interprocess_exception(text.c_str());
}

[[noreturn]] void raise(const char* message, int code) { raise(message + std::to_string(code)); }

}  // namespace

std::unique_ptr<GuardMutex> GuardMutex::open(const std::string& name) {
  try {
    return std::unique_ptr<GuardMutex>(
        new GuardMutex(NamedRobustMutex::open(ShmDefine::posixObjectName(name))));
  } catch (const IpcError& e) {
    raise(kOpenMessage, e.systemError());
  }
}

std::unique_ptr<GuardMutex> GuardMutex::openOrCreate(const std::string& name) {
  const std::string posixName = ShmDefine::posixObjectName(name);
  const ShmDefine::StoreAccess access = ShmDefine::storeAccess();
  std::unique_ptr<GuardMutex> made;
  try {
    made.reset(new GuardMutex(NamedRobustMutex::openOrCreate(posixName, ShmDefine::kStoreFileMode,
                                                             static_cast<int>(access.group))));
  } catch (const IpcError& e) {
    raise(kCreateMessage, e.systemError());
  }
  // Like the segment, a mutex another account made is not ours to trust: it could hold it
  // for ever or write it.
  const int fd = ::shm_open(posixName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  struct stat st = {};
  const bool inspected = fd >= 0 && ::fstat(fd, &st) == 0;
  if (fd >= 0) ::close(fd);
  if (!inspected) raise(kCreateMessage, errno);
  try {
    ShmDefine::checkStoreOwner(st, "/dev/shm" + posixName);
  } catch (const std::exception&) {
    // The owner check's own exception is replaced, so callers see the usual creation message with
    // EPERM. Raising also destroys made, which drops the mapping.
    raise(kCreateMessage, EPERM);
  }
  return made;
}

bool GuardMutex::remove(const std::string& name) noexcept {
  try {
    return NamedRobustMutex::remove(ShmDefine::posixObjectName(name));
  } catch (...) {
    // Any failure, even in building the name, reads as false, because nothing may leave a noexcept
    // function.
    return false;
  }
}

GuardMutex::~GuardMutex() = default;

void GuardMutex::lock() {
  try {
    named_->mutex().lock();
  } catch (const IpcError& e) {
    raise("Unable to lock LockManager mutex object. Operation failed with code ", e.systemError());
  }
}

bool GuardMutex::tryLock() {
  try {
    return named_->mutex().tryLock();
  } catch (const IpcError& e) {
    raise("Unable to try to lock LockManager mutex object. Operation failed with code ",
          e.systemError());
  }
}

bool GuardMutex::timedLock(const boost::posix_time::ptime& absTime) {
  // Must come before the is_special test below, which is also true for positive infinity and would
  // refuse it.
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
  // Whole milliseconds only: 1999 microseconds left become 1, and under 1000 become 0, a deadline
  // of the present moment.
  const long long waitMs = (absTime - now).total_microseconds() / 1000;
  struct timespec deadline = {};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += static_cast<time_t>(waitMs / 1000);
  deadline.tv_nsec += static_cast<long>((waitMs % 1000) * 1000000);
  // Keeps tv_nsec below one second, as a timespec requires. With 2750 ms to wait and a clock at
  // 600000000 ns, the sum is 1350000000, so one more second is carried and 350000000 remains.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  try {
    return named_->mutex().timedLock(deadline);
  } catch (const IpcError& e) {
    raise(
        "Unable to lock LockManager synchronization object for specified amount of time. Operation "
        "failed with code ",
        e.systemError());
  }
}

void GuardMutex::unlock() noexcept { named_->mutex().unlock(); }

}  // namespace latchd
