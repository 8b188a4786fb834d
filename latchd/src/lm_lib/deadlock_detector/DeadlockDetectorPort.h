// DeadlockDetectorPort: how the shared multi-lock container reports refused requests, grants,
// withdrawn waits and releases to the deadlock detector.
//
// The container lives in the shared segment and cannot hold a process-local object, so the
// port is installed per process (SharedMultiLockContainer::setDeadlockDetector) and every call
// names the container whose detector it concerns, the record of the resource where it has one
// and the stripe of the resource's name, which the container holds for the call, together with
// the record's change it reports (none for withdrawWaits, told once the token's records were
// given back stripe by stripe, each told by tokenLeft under its own stripe). A request carries
// its place in the record's queue, so that the detector never has to guess the order of two
// waits. Only a request the record refused is reported as a request: one that is granted at once
// waits for nobody and is reported as a grant alone. A DeadlockException from request leaves the
// container operation, the request's wait already withdrawn by the detector; a
// DeadlockDetector::UnknownEdgeException from the other calls is logged and the operation goes
// on, so that the graph's bookkeeping never keeps a lock from being given back.
#pragma once

#include "deadlock_detector/DeadlockDetector.h"
#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <optional>
#include <string>

namespace latchd {

class SharedMultiLockContainer;

class LM_LIB_EXPORT DeadlockDetectorPort {
 public:
  using Record = DeadlockDetector::StoreRecord;

  virtual ~DeadlockDetectorPort();

  // `record` refused the request; `arrival`, when the client now waits in its queue, is its
  // waiter's arrival number there (none: a try-lock, searched but not left waiting).
  virtual void request(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type, uint32_t stripe,
                       const Record& record, std::optional<uint64_t> arrival) = 0;
  virtual void acquire(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type, uint32_t stripe) = 0;
  virtual void decline(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type, uint32_t stripe) = 0;
  virtual void release(SharedMultiLockContainer& container, const std::string& resource,
                       const std::string& token, MultiLockTypes type, uint32_t stripe) = 0;
  // Whether the releases and withdrawn waits on names of `stripe` are worth reporting one by
  // one (the container may skip working them out otherwise).
  virtual bool watches(SharedMultiLockContainer& container, uint32_t stripe);
  // The token's end gave back its holds on `resource` and its client's wait there (a record
  // of unlockAllByToken): whatever the token holds or waits for there leaves the graph.
  virtual void tokenLeft(SharedMultiLockContainer& /*container*/, const std::string& /*resource*/,
                         const std::string& /*token*/, uint32_t /*stripe*/) {}
  // The token gave back every lock everywhere, each record told by tokenLeft: the waits of
  // its other clients, wherever they are, are withdrawn too (they ask again, in their places).
  // Under no stripe: it only takes waits away.
  virtual void withdrawWaits(SharedMultiLockContainer& container, const std::string& token);
  // The stripe was taken over from a process that died holding it, and its records repaired:
  // what that process told the detector of them may fall short of what it changed in them.
  // Called by the stripe's new holder, after the repair.
  virtual void stripeRepaired(SharedMultiLockContainer& /*container*/, uint32_t /*stripe*/) {}
};

}  // namespace latchd
