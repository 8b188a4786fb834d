// SyncExecutorClient: the local lock-manager client, working directly on the machine-wide
// shared segment through a mapping of its own. Construction registers it in the token
// registry under its id (makeClientId: process id, "_", 16 upper-case hex digits, its pid
// namespace's and a number unique in the process);
// release unregisters it, releases its token's locks when it was the token's last holder and
// runs the memory-clear protocol with the process's inspector. A registration also takes back a
// bounded share of what clients of ended processes left (Authorizer::registerClient): their
// tokens' locks and waits through the container's unlockAllByToken, their wait objects.
//
// A client belongs to the process that made it: its registration names that process, and its
// token lives only while that process (or another holder) does. A forked child that inherits the
// object may read through it (getToken, the dumps, the segment's use), but every operation that
// takes or gives back locks or changes the token, of the client and of its lock queries, is
// refused there with LockManagerException: what the child took under the parent's token would be
// unprotected once the parent is gone. The child makes a client of its own.
#pragma once

#include "SyncSleepersStorage.h"
#include "authorizer/Authorizer.h"
#include "latchd/AliveProcessInspector.h"
#include "latchd/ClientInfo.h"
#include "latchd/LockManagerClientInterface.h"
#include "latchd/LockRequestSet.h"
#include "latchd/Storage.h"
#include "non_blocking_lock/shared/SharedMultiLockContainer.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace latchd {

class SyncExecutorClient : public LockManagerClientInterface {
 public:
  explicit SyncExecutorClient(AliveProcessInspector& inspector);
  ~SyncExecutorClient() override;
  SyncExecutorClient(const SyncExecutorClient&) = delete;
  SyncExecutorClient& operator=(const SyncExecutorClient&) = delete;

  std::shared_ptr<LockQueryInterface> getLockQuery(const Requests& requests, int32_t mode) override;
  void unlockAll() override;
  void setToken(const std::string& token) override;
  std::string getToken() override;
  std::string createToken() override;
  std::map<std::string, std::string> clientsDump(bool lock) override;
  std::map<std::string, LockInfo> locksDump(bool lock) override;
  uint32_t getSizeUsedSharedMemory() override;

  const std::string& id() const { return clientInfo_->id(); }

  // The request set a query gets for `requests` and `mode`. A name the store cannot hold, or
  // a request whose rewriting could make more than these, raises InvalidArgumentException
  // before anything is rewritten.
  static constexpr uint64_t kMaxQueryNames = 100000;
  static constexpr uint64_t kMaxQueryBytes = 16u << 20;
  static LockRequestSet expandRequests(const Requests& requests, int32_t mode);

 private:
  static std::string makeId();
  // Throws LockManagerException in a forked child of the process that made the client.
  void requireOwnProcess() const;
  // Releases every lock of `token` and wakes their waiters.
  void releaseToken(const std::string& token);
  void release() noexcept;

  std::shared_ptr<Storage> storage_;
  std::shared_ptr<Authorizer> authorizer_;
  SharedMultiLockContainer* container_ = nullptr;
  std::shared_ptr<ClientInfo> clientInfo_;
  SyncSleepersStorage* sleepers_ = nullptr;
  AliveProcessInspector& inspector_;
  // The process that made the client: a forked child that inherits the object does not own
  // its registration, its token or its place in the memory-clear count.
  pid_t owner_ = 0;
  // The fork generation of that process (korvel::ipc::forkGeneration).
  uint64_t generation_ = 0;
  // Whether this client counted itself with the inspector, decided once at construction so
  // that a setting changed meanwhile cannot put the count and the shared lock out of step.
  bool memoryClearing_ = false;
};

}  // namespace latchd
