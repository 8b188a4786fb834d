// A lock query: one fixed set of (resource, lock type) pairs that one client locks, try-locks
// and unlocks together. Made by LockManagerClientInterface::getLockQuery; used by one thread
// at a time. Destroying a query releases no lock.
//
// Failures are members of the LockManagerException family (DeadlockException when the
// store's detector finds a cycle); lock outcomes are results, never exceptions.
#pragma once

#include "latchd/LockManagerResult.h"
#include "latchd/latchd_client_export.h"

#include <string>

namespace latchd {

class LATCHD_CLIENT_EXPORT LockQueryInterface {
 public:
  // Returns LOCKED once every pair is held, waiting as long as others hold them. The text is
  // not used.
  virtual LockManagerResult lock(const std::string& note) = 0;
  // LOCKED, or CANNOT_LOCK with nothing of the set taken.
  virtual LockManagerResult tryLock(const std::string& note) = 0;
  // UNLOCKED, or NOT_LOCKED when some pair was not held (the others are still released).
  virtual LockManagerResult unlock() = 0;
  virtual ~LockQueryInterface();
};

}  // namespace latchd
