// ContainerDetectorPort: the port every process uses unless another is installed; it reports
// to the container's own deadlockDetector in the shared segment, so that the graph sees the
// requests and releases of every process.
#pragma once

#include "deadlock_detector/DeadlockDetectorPort.h"
#include "latchd/lm_lib_export.h"

namespace latchd {

class LM_LIB_EXPORT ContainerDetectorPort : public DeadlockDetectorPort {
 public:
  static ContainerDetectorPort& instance();

  void request(SharedMultiLockContainer& container, const std::string& resource,
               const std::string& token, MultiLockTypes type, const std::string& note,
               bool skipCheck) override;
  void acquire(SharedMultiLockContainer& container, const std::string& resource,
               const std::string& token, MultiLockTypes type) override;
  void decline(SharedMultiLockContainer& container, const std::string& resource,
               const std::string& token, MultiLockTypes type) override;
  void release(SharedMultiLockContainer& container, const std::string& resource,
               const std::string& token, MultiLockTypes type) override;
  void withdrawWaits(SharedMultiLockContainer& container, const std::string& token) override;
};

}  // namespace latchd
