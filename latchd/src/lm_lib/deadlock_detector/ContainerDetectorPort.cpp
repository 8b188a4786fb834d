#include "deadlock_detector/ContainerDetectorPort.h"

#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

namespace latchd {

ContainerDetectorPort& ContainerDetectorPort::instance() {
  // Never destroyed: container operations may run during static destruction.
  static ContainerDetectorPort* port = new ContainerDetectorPort;
  return *port;
}

void ContainerDetectorPort::request(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type, const std::string& note, bool skipCheck) {
  container.deadlockDetector.request(resource, token, type, note, skipCheck);
}

void ContainerDetectorPort::acquire(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type) {
  container.deadlockDetector.acquire(resource, token, type);
}

void ContainerDetectorPort::decline(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type) {
  container.deadlockDetector.decline(resource, token, type);
}

void ContainerDetectorPort::release(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type) {
  container.deadlockDetector.release(resource, token, type);
}

void ContainerDetectorPort::withdrawWaits(SharedMultiLockContainer& container,
                                          const std::string& token) {
  container.deadlockDetector.withdrawWaits(token);
}

}  // namespace latchd
