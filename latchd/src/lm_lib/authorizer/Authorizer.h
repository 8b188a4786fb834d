// Authorizer: one lock client's handle on the machine-wide registry of lock clients and their
// tokens, the record "SharedAuthorizer" in the shared segment.
//
// A token (a random UUID, written as 36 lower-case characters) owns locks; every registered
// client holds one, and a token lives while it has holders. Every operation on the record
// runs under an exclusive lock on "authorizer.lock", which serialises all Authorizer objects
// of the machine, in this process and in others. An Authorizer is used by one thread.
//
// Failures leave the public operations as members of the LockManagerException family only: an
// unregistered client id raises UnknownClientIdException, a token text that is no UUID
// NoSuchTokenException, an exhausted segment and file-lock failures SystemException (parseToken
// alone raises std::runtime_error("invalid uuid string")). Table changes made before a failure
// stay.
//
// A process killed inside an operation leaves the tables as they were at that instant; the
// next holder of the lock finds `inside` set and derives every table from the clients again
// (repair): a token is held by the clients that name it, and lives while it has one.
//
// Clients whose process ended without their release (killed) are taken back by the
// registrations of new clients, whether or not anyone waits for what they hold: each looks at
// a few slots of the clients' table from a cursor kept in the record and removes the clients of
// ended processes it finds there, after its caller gave back their tokens' locks, waits and
// wait objects (registerClient's `release`); a registration the segment has no room for first
// takes back a larger, still fixed, share.
#pragma once

#include "SharedTypes.h"
#include "SlotMap.h"
#include "korvel/ipc/FileLock.h"
#include "latchd/ClientInfo.h"
#include "latchd/lm_lib_export.h"
#include "non_blocking_lock/MultiLock.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace log4cplus {
class Logger;
}

namespace latchd {

class LM_LIB_EXPORT Authorizer {
 public:
  using Token = boost::uuids::uuid;
  using ShmString = SharedTypes::string;
  template <class T>
  using Allocator = SharedTypes::allocator<T>;

  // The token mutex, one per live token, kept in the token's entry: valid while its token
  // lives; a spin word, 0 free and 1 held; and the account (effective uid) that brought the
  // token to life, the only one besides root that may adopt it while it lives.
  struct SharedMutex {
    explicit SharedMutex(uint32_t ownerUid) : owner(ownerUid) {}
    bool valid = true;
    std::atomic<uint32_t> lockWord{0};
    uint32_t owner;
  };
  // Points into the token table: valid until the table's next insertion (SlotMap.h); the
  // mutex is valid while its token lives.
  using SharedMutexPtr = SharedMutex*;

  // A registered client: its token, and the start time of the process its id names, so that
  // a later process with the same pid is not taken for it (0: not known).
  struct ClientEntry {
    Token token;
    uint64_t startTime;
  };

  // A token as a table key.
  struct TokenKey {
    Token token;
    TokenKey() = default;
    TokenKey(const Token& value) : token(value) {}  // NOLINT: a token is its key
    uint64_t hash() const {
      uint64_t value = 0;
      std::memcpy(&value, token.data, sizeof value);
      return value;
    }
  };
  // A live token: its mutex, the time it was last used, and how many clients hold it.
  struct TokenEntry {
    SharedMutex mutex;
    boost::posix_time::ptime stamp;
    uint64_t holders;
  };

  // The tables are hash tables of fixed slots, each change one atomic store (SlotMap.h), so a
  // process killed inside any change leaves tables that can be walked; what a killed operation
  // left half-done across the tables is made whole by the next holder's repair.
  struct LM_LIB_EXPORT SharedFields {
    using ClientTokens = SlotMap<ClientKey, ClientEntry>;
    using Tokens = SlotMap<TokenKey, TokenEntry>;

    explicit SharedFields(const Allocator<void>& allocator);

    ClientTokens clientTokens;
    Tokens tokens;
    // The process inside the authorizer lock (0: none). Found set by the next holder, that
    // process died inside an operation: the tables are made to agree with the clients again.
    uint32_t inside = 0;
    // The slot of the clients' table the next sweep for clients of ended processes starts at
    // (taken modulo the table's slots: any value is one). It lies in what was the record's
    // padding, so the record keeps its size and an older build that never moves it shares it.
    uint32_t sweepFrom = 0;
  };
  static_assert(sizeof(SharedFields) == sizeof(SharedFields::ClientTokens) +
                                            sizeof(SharedFields::Tokens) + 2 * sizeof(uint32_t),
                "the sweep's cursor takes no room of its own");

  // What the caller gives back for a client the sweep found without its process, before the
  // client goes and without the authorizer lock (a release takes every stripe of the store, and
  // a stripe held long must never stop the registrations): its token's locks and waits when it
  // was the token's last holder (`lastHolder`), its wait object in any case. May throw: the
  // client then stays registered for a later sweep. A process killed after a release and before
  // the removal leaves the client registered, for the next sweep to give back again.
  using DeadRelease =
      std::function<void(const std::string& id, const std::string& token, bool lastHolder)>;
  // Slots of the clients' table each registration looks at, and clients of ended processes it
  // removes at most, from the shared cursor on: every client is looked at within a bounded
  // number of registrations, and no registration does more than a bounded part of the work.
  static constexpr std::size_t kSweepSlots = 8;
  static constexpr std::size_t kSweepMost = 2;
  // The share of a registration the segment has no room for, before its one more attempt.
  static constexpr std::size_t kSweepFullSlots = 256;
  static constexpr std::size_t kSweepFullMost = 32;

  static const char* sharedName() { return "SharedAuthorizer"; }
  // Finds the record in `segment`, or constructs it empty under the segment's guard mutex.
  static SharedFields& sharedRecord(ShmSegment& segment);

  // Opens "authorizer.lock" (made when missing) and reads "local.authorizer.max_token_ttl".
  explicit Authorizer(SharedFields* record);
  ~Authorizer();
  Authorizer(const Authorizer&) = delete;
  Authorizer& operator=(const Authorizer&) = delete;

  // Not const: the logging macros copy a const logger (two atomic reference-count changes
  // for every line, printed or not) and take a non-const one by reference.
  static log4cplus::Logger& logger();

  // Token text: 8-4-4-4-12 lower-case hex digits.
  static std::string tokenText(const Token& token);
  // Accepts upper or lower case, an optional "{...}", with or without the four dashes;
  // anything after a complete token is ignored. Throws std::runtime_error("invalid uuid
  // string").
  static Token parseToken(const std::string& text);

  // The client's token, made (with a new token) when the id is new; refreshes its stamp.
  // With `release`, a new client first pays its share of the sweep for clients whose process
  // is gone (dead, or its pid now another process's by start time): kSweepSlots slots of the
  // clients' table from the shared cursor on, kSweepMost of them removed at most, each with
  // `release` called first; and when the segment has no room for the new client,
  // kSweepFullSlots slots more, kSweepFullMost of them removed at most, before the one more
  // attempt. A client whose `release` throws stays registered and is passed.
  std::string registerClient(const std::string& id, const DeadRelease& release = nullptr);
  // A new client: as registerClient, but an id registered already is never adopted (nothing is
  // returned and the registration stays as it is). A lock client makes its id from its pid, so
  // such an id may be an ended process's whose pid the caller has now: adopting it would hand
  // the caller that process's token and locks, under a start time that calls the caller ended.
  std::optional<std::string> registerNewClient(const std::string& id,
                                               const DeadRelease& release = nullptr);
  // Removes, as that sweep does, the clients of ended processes among `slots` slots of the
  // clients' table from the cursor on, `most` of them at most; how many went.
  std::size_t sweepDeadClients(std::size_t slots, std::size_t most, const DeadRelease& release);
  // Moves the client to a new token; `dropped` tells whether its old token lost its last
  // holder (its locks are then the caller's to release).
  std::string createToken(const std::string& id, bool& dropped);
  // Moves the client to the given token, made live when nobody holds it. A live token of
  // another account is refused (NoSuchTokenException) unless the caller runs as root.
  std::string setToken(const std::string& id, const std::string& token, bool& dropped);
  // Removes the client; true when its token lost its last holder. Without `takeLock` the
  // caller holds the authorizer lock through this object.
  bool deleteClient(const std::string& id, bool takeLock);
  // Every client id with its token text. The lock is taken unless this object already holds
  // it, whatever `takeLock` says: the tables are never read while another process may
  // change them.
  std::map<std::string, std::string> clientsDump(bool takeLock);

  // The client's token; the caller holds the lock.
  Token findUid(const std::string& id);

  SharedMutexPtr findTokenMutex(const std::string& token);
  // Marks the token's mutex not valid and forgets it; the caller holds the lock.
  void dropTokenMutex(const Token& token);
  bool lockToken(const ClientInfo& client);
  bool unlockToken(const ClientInfo& client);

  // True when a process holding the token still runs; removes the clients of ended
  // processes on the way. A token nobody holds is dead.
  bool checkToken(const std::string& token);
  // True while the token is no older than the maximum lifetime (0: no limit). Takes the lock
  // unless this object holds it already.
  bool checkTokenTTL(const std::string& token);

  // The maximum token lifetime in microseconds; 0 means no limit.
  int64_t maxTokenTtl() const { return maxTokenTtl_; }

 private:
  class Lock;
  friend class Lock;

  Token generate();
  // A new live token, held by nobody yet, its mutex owned by `owner`.
  void makeToken(const Token& token, uint32_t owner);
  // One more or one less holder of a live token.
  void addHolder(const Token& token);
  void removeHolder(const Token& token);
  std::size_t holders(const Token& token);
  void dropToken(const Token& token);
  // The tables made to agree with the clients after a holder died inside an operation; the
  // caller holds the lock.
  void repair();
  bool holderAlive(const std::string& id, const ClientEntry& entry) const;
  // A client the sweep found without its process, and whether it gives back its token's locks.
  struct DeadClient {
    std::string id;
    Token token;
    bool lastHolder;
  };
  // Under the lock: the clients of ended processes among `slots` slots of the clients' table
  // from the cursor on, `most` of them at most, added to `dead` (none twice); the cursor moves.
  void findDeadLocked(std::size_t slots, std::size_t most, std::vector<DeadClient>& dead);
  // Without the lock: each of `dead` given back by `release`, then removed under the lock when it
  // is still registered on that token without its process; how many went.
  std::size_t takeBack(const std::vector<DeadClient>& dead, const DeadRelease& release);
  // registerClient and registerNewClient (`adopt`: whether a registered id is taken as it is).
  std::optional<std::string> registerLocked(const std::string& id, const DeadRelease& release,
                                            bool adopt);
  // registerClient's new client and its token, under the lock.
  Token addClient(const ClientKey& key, const std::string& id);

  SharedFields* record_;
  SharedFields::Tokens* tokens_;
  korvel::ipc::FileLock lockFile_;
  std::string lockPath_;
  // The fork generation lockFile_ was opened in.
  uint64_t lockGeneration_ = 0;
  int64_t maxTokenTtl_ = 0;
  // How deep this object is inside its own authorizer lock.
  int lockDepth_ = 0;
};

}  // namespace latchd
