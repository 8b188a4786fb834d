// GuardMutex: a machine-wide named mutex that survives the death of its owner.
//
// The ipc layer's named robust recursive mutex (korvel::ipc::NamedRobustMutex), in a small
// POSIX shared-memory object named after the mutex (ShmDefine::posixObjectName), with the
// lock store's failure texts. Ownership belongs to a thread and is
// counted; a mutex whose owning thread or process ended without releasing it goes to the next
// thread that waits for it. Destroying the object unmaps the mutex; the store keeps its own
// for the life of the process. Failures raise boost::interprocess::interprocess_exception
// whose text is the message named below followed by the system error code.
#pragma once

#include "korvel/ipc/RobustMutex.h"
#include "latchd/lm_lib_export.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <string>

namespace latchd {

class LM_LIB_EXPORT GuardMutex {
 public:
  // An existing mutex only ("Unable to open LockManager mutex object. ...").
  static std::unique_ptr<GuardMutex> open(const std::string& name);
  // Creates the mutex, or opens it when it exists ("Unable to create LockManager mutex
  // object. ..."). Installers use this; the store does so only for the fixed-name mutex.
  static std::unique_ptr<GuardMutex> openOrCreate(const std::string& name);
  // Removes the name (installers and tests); mappings already made stay usable.
  static bool remove(const std::string& name) noexcept;

  ~GuardMutex();
  GuardMutex(const GuardMutex&) = delete;
  GuardMutex& operator=(const GuardMutex&) = delete;

  void lock();
  bool tryLock();
  // Waits until the absolute UTC time; pos_infin waits like lock(); a deadline that is not in
  // the future is refused.
  bool timedLock(const boost::posix_time::ptime& absTime);
  // Releases one level of ownership; the outcome is not examined.
  void unlock() noexcept;

 private:
  explicit GuardMutex(std::unique_ptr<korvel::ipc::NamedRobustMutex> named)
      : named_(std::move(named)) {}
  std::unique_ptr<korvel::ipc::NamedRobustMutex> named_;
};

}  // namespace latchd
