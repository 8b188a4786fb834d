// DeadlockDetectorPort: how the shared multi-lock container reports requests, grants,
// withdrawn waits and releases to the deadlock detector.
//
// The container lives in the shared segment and cannot hold a process-local object, so the
// port is installed per process (SharedMultiLockContainer::setDeadlockDetector) and every call
// names the container whose detector it concerns. A DeadlockException from request leaves the
// container operation, the request's wait already withdrawn by the detector;
// a DeadlockDetector::UnknownEdgeException from the other calls is logged and the operation
// goes on, so that the graph's bookkeeping never keeps a lock from being given back.
#pragma once

#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"

#include <string>

namespace latchd {

class SharedMultiLockContainer;

class LM_LIB_EXPORT DeadlockDetectorPort {
 public:
  virtual ~DeadlockDetectorPort();

  virtual void request(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type, const std::string& note,
                       bool skipCheck) = 0;
  virtual void acquire(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type) = 0;
  virtual void decline(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type) = 0;
  virtual void release(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type) = 0;
  // Every wait of the token is withdrawn (all its locks were given back).
  virtual void withdrawWaits(SharedMultiLockContainer& container, const std::string& token);
};

}  // namespace latchd
