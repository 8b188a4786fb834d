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
               const std::string& token, MultiLockTypes type, uint32_t stripe, const Record& record,
               std::optional<uint64_t> arrival) override;
  void acquire(SharedMultiLockContainer& container, const std::string& resource,
               const std::string& token, MultiLockTypes type, uint32_t stripe) override;
  void decline(SharedMultiLockContainer& container, const std::string& resource,
               const std::string& token, MultiLockTypes type, uint32_t stripe) override;
  void release(SharedMultiLockContainer& container, const std::string& resource,
               const std::string& token, MultiLockTypes type, uint32_t stripe) override;
  bool watches(SharedMultiLockContainer& container, uint32_t stripe) override;
  void withdrawWaits(SharedMultiLockContainer& container, const std::string& token) override;
  void tokenLeft(SharedMultiLockContainer& container, const std::string& resource,
                 const std::string& token, uint32_t stripe) override;
  // The detector forgets the stripe's mirrored resources (DeadlockDetector::forgetStripe).
  void stripeRepaired(SharedMultiLockContainer& container, uint32_t stripe) override;
};

}  // namespace latchd
