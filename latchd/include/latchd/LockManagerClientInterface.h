// A lock-manager client: one registered identity (client id and token) in the machine-wide
// lock store, which hands out lock queries and manages the token that owns their locks.
// Made by createLockManagerClient (ClientFactory.h); used by one thread at a time.
//
// Locks belong to the token: every client holding the same token shares them. Releasing the
// last client of a token releases its locks and wakes their waiters. Failures are members of
// the LockManagerException family.
#pragma once

#include "latchd/LockInfo.h"
#include "latchd/LockQueryInterface.h"
#include "latchd/MultiLockTypes.h"
#include "latchd/latchd_client_export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace latchd {

class LATCHD_CLIENT_EXPORT LockManagerClientInterface {
 public:
  using Requests = std::map<std::string, MultiLockTypes>;

  // A new query over the requests, expanded by the mode bits HIERARCHY (1) and MASK (2)
  // (LockRequestSet.h). Nothing is locked here. The query may outlive the client, but then
  // every operation of it fails with LockManagerException.
  virtual std::shared_ptr<LockQueryInterface> getLockQuery(const Requests& requests,
                                                           int32_t mode) = 0;
  // Releases every lock of the client's token and wakes their waiters.
  virtual void unlockAll() = 0;
  // Moves the client to the token (NoSuchTokenException when the text is no UUID); the old
  // token's locks are released when no client holds it any more.
  virtual void setToken(const std::string& token) = 0;
  virtual std::string getToken() = 0;
  // Moves the client to a fresh token and returns it.
  virtual std::string createToken() = 0;
  // Client id to token text, of every registered client.
  virtual std::map<std::string, std::string> clientsDump(bool lock) = 0;
  // Every resource in the store with its lock state.
  virtual std::map<std::string, LockInfo> locksDump(bool lock) = 0;
  // Bytes of the shared segment in use.
  virtual uint32_t getSizeUsedSharedMemory() = 0;
  virtual ~LockManagerClientInterface();
};

}  // namespace latchd
