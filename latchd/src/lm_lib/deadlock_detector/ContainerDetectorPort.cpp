/*
 * Turns lock events into calls on the detector of the container passed in, so one instance serves
 * any number of containers. A request becomes a wait in the graph; acquire turns it into a hold,
 * decline drops it, and release ends the hold. Holds are tracked only for resources somebody has
 * asked for, so events on others change no edges.
 */
#include "deadlock_detector/ContainerDetectorPort.h"

#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

namespace latchd {

// Stripe numbers pass through unchanged and the detector takes them modulo its own count: with
// fewer there, two stripes would share one, and repairing either would forget both.
static_assert(DeadlockDetector::kStripes == SharedMultiLockContainer::kStripes,
              "the detector counts mirrored resources per stripe of the container");

ContainerDetectorPort& ContainerDetectorPort::instance() {
  // Never destroyed: container operations may run during static destruction.
  static ContainerDetectorPort* port = new ContainerDetectorPort;
  return *port;
}

// Throws DeadlockException, with the wait already dropped, when the search finds a cycle through
// this token. Without an arrival it is a try-lock and leaves no new wait behind.
void ContainerDetectorPort::request(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type, uint32_t stripe, const Record& record,
                                    std::optional<uint64_t> arrival) {
  container.deadlockDetector.waitOn(resource, token, type, stripe, record, arrival);
}

void ContainerDetectorPort::acquire(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type, uint32_t stripe) {
  container.deadlockDetector.granted(resource, token, type, stripe);
}

// Throws UnknownEdgeException if the resource is mirrored but this wait is not in the graph.
void ContainerDetectorPort::decline(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type, uint32_t stripe) {
  container.deadlockDetector.withdrawn(resource, token, type, stripe);
}

void ContainerDetectorPort::release(SharedMultiLockContainer& container,
                                    const std::string& resource, const std::string& token,
                                    MultiLockTypes type, uint32_t stripe) {
  container.deadlockDetector.released(resource, token, type, stripe);
}

bool ContainerDetectorPort::watches(SharedMultiLockContainer& container, uint32_t stripe) {
  return container.deadlockDetector.mirrors(stripe);
}

void ContainerDetectorPort::stripeRepaired(SharedMultiLockContainer& container, uint32_t stripe) {
  container.deadlockDetector.forgetStripe(stripe);
}

void ContainerDetectorPort::withdrawWaits(SharedMultiLockContainer& container,
                                          const std::string& token) {
  container.deadlockDetector.withdrawWaits(token);
}

// Drops the token's holds and waits on this resource alone; withdrawWaits drops its waits
// everywhere and keeps its holds.
void ContainerDetectorPort::tokenLeft(SharedMultiLockContainer& container,
                                      const std::string& resource, const std::string& token,
                                      uint32_t stripe) {
  container.deadlockDetector.tokenLeft(resource, token, stripe);
}

}  // namespace latchd
