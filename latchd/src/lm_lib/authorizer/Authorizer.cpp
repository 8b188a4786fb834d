#include "authorizer/Authorizer.h"

#include "FaultInjection.h"
#include "ShmDefine.h"
#include "StoreErrors.h"
#include "authorizer/ProcessLiveness.h"
#include "korvel/crypto/Uuid.h"
#include "korvel/ipc/Fork.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/NoSuchTokenException.h"
#include "latchd/UnknownClientIdException.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/uuid/string_generator.hpp>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace latchd {

namespace {

const char kPrefix[] = "[Authorizer] ";
const char kLockFile[] = "authorizer.lock";

boost::posix_time::ptime now() { return boost::posix_time::second_clock::local_time(); }

// The length of the token form that `text` starts with, judged from its first characters;
// the parser checks the rest.
std::size_t tokenFormLength(const std::string& text) {
  const bool brace = !text.empty() && text[0] == '{';
  const std::size_t base = brace ? 1 : 0;
  const bool dashes = text.size() > base + 8 && text[base + 8] == '-';
  return (dashes ? 36 : 32) + (brace ? 2 : 0);
}

}  // namespace

// Holds the authorizer lock through the owning object; nested holds of one object share it.
class Authorizer::Lock {
 public:
  explicit Lock(Authorizer& owner) : owner_(owner) {
    if (owner_.lockDepth_ == 0) {
      // A forked child shares the parent's open file and so its lock: it opens its own.
      if (owner_.lockGeneration_ != korvel::ipc::forkGeneration()) {
        owner_.lockFile_ = korvel::ipc::FileLock(owner_.lockPath_.c_str());
        owner_.lockGeneration_ = korvel::ipc::forkGeneration();
      }
      owner_.lockFile_.lock();
      try {
        if (owner_.record_->inside != 0) owner_.repair();
      } catch (...) {
        // The tables stay marked for the next taker's repair; the file lock is not kept.
        owner_.lockFile_.unlock();
        throw;
      }
      // Marked before any change of the tables, in that order even for the compiler: a
      // process killed after the mark leaves it for the next taker.
      __atomic_store_n(&owner_.record_->inside, static_cast<uint32_t>(::getpid()),
                       __ATOMIC_RELEASE);
      __atomic_signal_fence(__ATOMIC_SEQ_CST);
    }
    ++owner_.lockDepth_;
  }
  ~Lock() {
    if (--owner_.lockDepth_ == 0) {
      fault::point();
      // A change cut off by an exception (a full segment) is repaired like a dead holder's.
      __atomic_signal_fence(__ATOMIC_SEQ_CST);
      if (std::uncaught_exceptions() <= exceptions_) {
        __atomic_store_n(&owner_.record_->inside, 0u, __ATOMIC_RELEASE);
      }
      try {
        owner_.lockFile_.unlock();
      } catch (...) {
      }
    }
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  const int exceptions_ = std::uncaught_exceptions();
  Authorizer& owner_;
};

Authorizer::SharedFields::SharedFields(const Allocator<void>& allocator)
    : clientTokens(allocator.get_segment_manager()), tokens(allocator.get_segment_manager()) {}

Authorizer::SharedFields& Authorizer::sharedRecord(ShmSegment& segment) {
  return *storeGuarded([&] {
    return &segment.findOrBuild<SharedFields>(sharedName(), segment.get_segment_manager());
  });
}

Authorizer::Authorizer(SharedFields* record) : record_(record), tokens_(&record->tokens) {
  storeGuarded([&] {
    LockManagerConfig::load();
    lockPath_ = ShmDefine::flockPath(kLockFile);
    korvel::ipc::FileLock opened(lockPath_.c_str());
    lockFile_.swap(opened);
    lockGeneration_ = korvel::ipc::forkGeneration();
  });
  maxTokenTtl_ =
      static_cast<int64_t>(LockManagerConfig().getInt("local.authorizer.max_token_ttl", 0)) * 1000;
}

Authorizer::~Authorizer() = default;

log4cplus::Logger& Authorizer::logger() {
  // Looked up once: every handle of a name is the same logger, kept for the life of the
  // process.
  static log4cplus::Logger* const shared =
      new log4cplus::Logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("authorizer")));
  return *shared;
}

std::string Authorizer::tokenText(const Token& token) {
  korvel::crypto::Uuid bytes;
  std::copy(token.begin(), token.end(), bytes.begin());
  return korvel::crypto::uuidText(bytes);
}

Authorizer::Token Authorizer::parseToken(const std::string& text) {
  // The whole text is the token: a token followed by anything else (a NUL byte, a line's end)
  // names no token, rather than the token before it.
  const std::size_t length = tokenFormLength(text);
  if (text.size() != length) throw std::runtime_error("invalid uuid string");
  return boost::uuids::string_generator()(text.begin(), text.begin() + length);
}

// A token text a caller passed: one that is no token names no token.
static Authorizer::Token callerToken(const std::string& text) {
  try {
    return Authorizer::parseToken(text);
  } catch (const std::runtime_error&) {
    throw NoSuchTokenException("Cannot create uid from string " + text);
  }
}

Authorizer::Token Authorizer::generate() {
  Token token;
  do {
    const korvel::crypto::Uuid bytes = korvel::crypto::randomUuid();
    std::copy(bytes.begin(), bytes.end(), token.begin());
  } while (tokens_->count(token) != 0);
  return token;
}

void Authorizer::makeToken(const Token& token, uint32_t owner) {
  tokens_->insert(token, TokenEntry{SharedMutex(owner), now(), 0});
}

void Authorizer::addHolder(const Token& token) {
  auto found = tokens_->find(token);
  if (found != tokens_->end()) ++found->second.holders;
  fault::point();
}

void Authorizer::removeHolder(const Token& token) {
  auto found = tokens_->find(token);
  if (found != tokens_->end() && found->second.holders > 0) --found->second.holders;
  fault::point();
}

std::size_t Authorizer::holders(const Token& token) {
  auto found = tokens_->find(token);
  return found == tokens_->end() ? 0 : static_cast<std::size_t>(found->second.holders);
}

void Authorizer::dropToken(const Token& token) { dropTokenMutex(token); }

// Each table is whole whatever its last change was cut at (SlotMap.h); what an operation cut
// off left between them is derived from the clients again: a token lives while clients hold
// it, and its holders are the clients that name it. Doing it again after a death inside it is
// harmless.
void Authorizer::repair() {
  auto& clients = record_->clientTokens;
  clients.recount();
  tokens_->recount();
  for (auto& token : *tokens_) token.second.holders = 0;
  for (const auto& client : clients) {
    // A token whose entry was not made yet gets one only root may adopt: its account is not
    // known any more.
    if (tokens_->count(client.second.token) == 0) makeToken(client.second.token, 0);
    ++tokens_->find(client.second.token)->second.holders;
  }
  for (auto it = tokens_->begin(); it != tokens_->end(); ++it) {
    if (it->second.holders != 0) continue;
    it->second.mutex.valid = false;
    tokens_->erase(it);
  }
  LOG4CPLUS_WARN(logger(), kPrefix << "A process ended inside an operation on the clients' table; "
                                   << clients.size() << " clients, their tokens made again");
}

std::string Authorizer::registerClient(const std::string& id, const DeadRelease& release) {
  return storeGuarded([&] { return *registerLocked(id, release, true); });
}

std::optional<std::string> Authorizer::registerNewClient(const std::string& id,
                                                         const DeadRelease& release) {
  return storeGuarded([&] { return registerLocked(id, release, false); });
}

// The clients of ended processes found under the lock are given back after it is let go (a
// release takes every stripe of the store, and no stripe must ever stop the registrations), then
// removed under it again (takeBack).
std::optional<std::string> Authorizer::registerLocked(const std::string& id,
                                                      const DeadRelease& release, bool adopt) {
  const ClientKey key(id);
  std::vector<DeadClient> dead;
  std::optional<std::string> made;
  std::exception_ptr refused;
  {
    Lock lock(*this);
    auto& clients = record_->clientTokens;
    auto found = clients.find(key);
    if (found != clients.end()) {
      if (!adopt) return std::nullopt;
      auto token = tokens_->find(found->second.token);
      if (token != tokens_->end()) token->second.stamp = now();
      return tokenText(found->second.token);
    }
    if (!release) return tokenText(addClient(key, id));
    findDeadLocked(kSweepSlots, kSweepMost, dead);
    try {
      made = tokenText(addClient(key, id));
    } catch (const boost::interprocess::bad_alloc&) {
      // No room (the attempt left nothing behind): a larger share of what clients of ended
      // processes keep goes first (still a fixed number of slots and of clients given back),
      // and the client is tried once more.
      refused = std::current_exception();
      findDeadLocked(kSweepFullSlots, kSweepFullMost, dead);
    }
  }
  std::size_t removed = 0;
  try {
    removed = takeBack(dead, release);
  } catch (const std::exception& e) {
    // The client is registered: what the sweep found stays registered for a later one.
    if (!made) throw;
    LOG4CPLUS_WARN(logger(),
                   kPrefix << "Could not take back the clients of ended processes: " << e.what());
  }
  if (made) return made;
  if (removed == 0) std::rethrow_exception(refused);
  Lock lock(*this);
  auto& clients = record_->clientTokens;
  auto found = clients.find(key);
  if (found != clients.end()) {
    if (!adopt) return std::nullopt;
    return tokenText(found->second.token);
  }
  LOG4CPLUS_WARN(logger(), kPrefix << "The lock store had no room for client " << id
                                   << " until the clients of ended processes went");
  const Token token = addClient(key, id);
  forgetStoreRefusal();
  return tokenText(token);
}

Authorizer::Token Authorizer::addClient(const ClientKey& key, const std::string& id) {
  const Token token = generate();
  // The token first, held by nobody: a death before the client is in leaves a token that
  // the repair drops.
  makeToken(token, static_cast<uint32_t>(::geteuid()));
  try {
    record_->clientTokens.insert(
        key, ClientEntry{token, korvel::ipc::processStartTime(pidFromClientId(id))});
  } catch (...) {
    // Refused (no room): the token held by nobody goes with the attempt.
    dropToken(token);
    throw;
  }
  addHolder(token);
  return token;
}

std::size_t Authorizer::sweepDeadClients(std::size_t slots, std::size_t most,
                                         const DeadRelease& release) {
  return storeGuarded([&]() -> std::size_t {
    std::vector<DeadClient> dead;
    {
      Lock lock(*this);
      findDeadLocked(slots, most, dead);
    }
    return takeBack(dead, release);
  });
}

// The cursor moves by one store once the part is looked at; a process killed before it looks
// at the same slots again next time. Clients of one token found together: only the last of them
// gives back the token's locks, and only when no other client holds it.
void Authorizer::findDeadLocked(std::size_t slots, std::size_t most,
                                std::vector<DeadClient>& dead) {
  auto& clients = record_->clientTokens;
  const std::size_t size = clients.slotCount();
  if (size == 0 || most == 0) return;
  std::size_t at = __atomic_load_n(&record_->sweepFrom, __ATOMIC_RELAXED) % size;
  std::size_t taken = 0;
  for (std::size_t looked = 0; looked < std::min(slots, size) && taken < most; ++looked) {
    const std::size_t slot = at;
    at = (at + 1) % size;
    auto entry = clients.atSlot(slot);
    if (entry == clients.end()) continue;
    std::string id(entry->first.view());
    if (holderAlive(id, entry->second)) continue;
    const auto known = [&](const DeadClient& each) { return each.id == id; };
    if (std::any_of(dead.begin(), dead.end(), known)) continue;
    const Token token = entry->second.token;
    std::size_t sharing = 1;
    for (DeadClient& each : dead) {
      if (each.token != token) continue;
      each.lastHolder = false;
      ++sharing;
    }
    dead.push_back(DeadClient{std::move(id), token, holders(token) <= sharing});
    ++taken;
  }
  __atomic_store_n(&record_->sweepFrom, static_cast<uint32_t>(at), __ATOMIC_RELAXED);
  fault::point();
}

// Each client is given back first, without the lock, and removed after, under it: a process
// killed in between leaves it registered (a client of an ended process still) for the next
// sweep, which gives it back again, and a release that fails leaves it so too. A client
// registered anew under the id since (its process live), or on another token, stays.
std::size_t Authorizer::takeBack(const std::vector<DeadClient>& dead, const DeadRelease& release) {
  std::vector<const DeadClient*> released;
  for (const DeadClient& each : dead) {
    const std::string text = tokenText(each.token);
    try {
      release(each.id, text, each.lastHolder);
    } catch (const std::exception& e) {
      // Left registered, and passed: the cursor went on, so that a client whose release keeps
      // failing never stops the sweep of the others; it is tried again when the cursor comes
      // round.
      LOG4CPLUS_WARN(logger(), kPrefix << "Could not give back what client " << each.id
                                       << " of an ended process held: " << e.what());
      continue;
    }
    fault::point();
    released.push_back(&each);
  }
  if (released.empty()) return 0;
  std::size_t removed = 0;
  Lock lock(*this);
  auto& clients = record_->clientTokens;
  for (const DeadClient* each : released) {
    auto entry = clients.find(ClientKey(each->id));
    if (entry == clients.end() || entry->second.token != each->token ||
        holderAlive(each->id, entry->second))
      continue;
    LOG4CPLUS_DEBUG(logger(), kPrefix << "Removing client " << each->id << " token = "
                                      << tokenText(each->token) << ": its process has ended");
    deleteClient(each->id, false);
    ++removed;
  }
  return removed;
}

Authorizer::Token Authorizer::findUid(const std::string& id) {
  if (id.size() <= ClientKey::kMax) {
    auto found = record_->clientTokens.find(ClientKey(id));
    if (found != record_->clientTokens.end()) return found->second.token;
  }
  LOG4CPLUS_ERROR(logger(),
                  kPrefix << "Attempt to find not registered client " << id << " in authorizer");
  throw UnknownClientIdException("Not registered client " + id);
}

std::string Authorizer::createToken(const std::string& id, bool& dropped) {
  return storeGuarded([&]() -> std::string {
    try {
      Lock lock(*this);
      const Token old = findUid(id);
      const Token fresh = generate();
      dropped = false;
      makeToken(fresh, static_cast<uint32_t>(::geteuid()));
      record_->clientTokens.find(ClientKey(id))->second.token = fresh;
      fault::point();
      addHolder(fresh);
      removeHolder(old);
      if (holders(old) == 0) {
        dropToken(old);
        dropped = true;
      }
      return tokenText(fresh);
    } catch (const UnknownClientIdException& e) {
      LOG4CPLUS_ERROR(
          logger(), kPrefix << "Exception \"" << e.what() << "\" during createToken(" << id << ")");
      throw;
    } catch (...) {
      LOG4CPLUS_FATAL(logger(), kPrefix << "Unknown exception during createToken(" << id << ")");
      throw;
    }
  });
}

std::string Authorizer::setToken(const std::string& id, const std::string& text, bool& dropped) {
  return storeGuarded([&]() -> std::string {
    Token wanted;
    try {
      wanted = parseToken(text);
    } catch (const std::runtime_error&) {
      LOG4CPLUS_WARN(logger(), kPrefix << "Attempt to create uid from unsuitable string " << text);
      throw NoSuchTokenException("Cannot create uid from string " + text);
    }
    try {
      Lock lock(*this);
      const Token old = findUid(id);
      dropped = false;
      if (old == wanted) return tokenText(old);
      // A token names the owner of locks: adopting another account's live token would let
      // that account release or take over what the owner holds.
      const auto live = tokens_->find(wanted);
      if (live != tokens_->end() && live->second.mutex.owner != ::geteuid() && ::geteuid() != 0) {
        LOG4CPLUS_WARN(logger(), kPrefix << "Attempt to adopt token " << text
                                         << " of another account by client " << id);
        throw NoSuchTokenException("Cannot adopt token " + text +
                                   ": it belongs to another account");
      }
      if (live == tokens_->end()) makeToken(wanted, static_cast<uint32_t>(::geteuid()));
      record_->clientTokens.find(ClientKey(id))->second.token = wanted;
      fault::point();
      addHolder(wanted);
      removeHolder(old);
      if (holders(old) == 0) {
        dropToken(old);
        dropped = true;
      }
      return tokenText(wanted);
    } catch (const NoSuchTokenException&) {
      throw;
    } catch (const UnknownClientIdException& e) {
      LOG4CPLUS_ERROR(logger(), kPrefix << "Exception \"" << e.what() << "\" during setToken(" << id
                                        << ", " << text << ")");
      throw;
    } catch (...) {
      LOG4CPLUS_FATAL(logger(),
                      kPrefix << "Unknown exception during setToken(" << id << ", " << text << ")");
      throw;
    }
  });
}

bool Authorizer::deleteClient(const std::string& id, bool takeLock) {
  return storeGuarded([&]() -> bool {
    auto& log = logger();
    LOG4CPLUS_TRACE(log, kPrefix << "DeleteClient(" << id << ")");
    try {
      std::unique_ptr<Lock> lock;
      if (takeLock) lock = std::make_unique<Lock>(*this);
      const Token token = findUid(id);
      LOG4CPLUS_DEBUG(log,
                      kPrefix << "Deleting client: id = " << id << " token = " << tokenText(token));
      record_->clientTokens.erase(record_->clientTokens.find(ClientKey(id)));
      removeHolder(token);
      if (holders(token) != 0) return false;
      dropToken(token);
      return true;
    } catch (const UnknownClientIdException& e) {
      LOG4CPLUS_ERROR(
          log, kPrefix << "Exception \"" << e.what() << "\" during deleteClient(" << id << ")");
      throw;
    } catch (...) {
      LOG4CPLUS_FATAL(log, kPrefix << "Unknown exception during deleteClient(" << id << ")");
      throw;
    }
  });
}

std::map<std::string, std::string> Authorizer::clientsDump(bool) {
  return storeGuarded([&]() -> std::map<std::string, std::string> {
    Lock lock(*this);
    std::map<std::string, std::string> dump;
    for (const auto& client : record_->clientTokens)
      dump.emplace(std::string(client.first.view()), tokenText(client.second.token));
    return dump;
  });
}

void Authorizer::dropTokenMutex(const Token& token) {
  auto found = tokens_->find(token);
  if (found == tokens_->end()) return;
  found->second.mutex.valid = false;
  tokens_->erase(found);
}

Authorizer::SharedMutexPtr Authorizer::findTokenMutex(const std::string& text) {
  return storeGuarded([&]() -> SharedMutexPtr {
    const Token token = callerToken(text);
    Lock lock(*this);
    auto found = tokens_->find(token);
    if (found == tokens_->end()) return nullptr;
    found->second.stamp = now();
    return &found->second.mutex;
  });
}

// The spin word is tried under the authorizer lock, found again each time: the entry of a
// token moves when its table grows.
bool Authorizer::lockToken(const ClientInfo& client) {
  return storeGuarded([&]() -> bool {
    const Token token = callerToken(client.token());
    for (unsigned attempt = 0;; ++attempt) {
      {
        Lock lock(*this);
        auto found = tokens_->find(token);
        if (found == tokens_->end() || !found->second.mutex.valid) return false;
        found->second.stamp = now();
        uint32_t expected = 0;
        if (found->second.mutex.lockWord.compare_exchange_strong(
                expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
          return true;
      }
      if (attempt < 16)
        sched_yield();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

bool Authorizer::unlockToken(const ClientInfo& client) {
  return storeGuarded([&]() -> bool {
    const Token token = callerToken(client.token());
    Lock lock(*this);
    auto found = tokens_->find(token);
    if (found != tokens_->end()) {
      uint32_t expected = 1;
      found->second.mutex.lockWord.compare_exchange_strong(expected, 0, std::memory_order_release,
                                                           std::memory_order_relaxed);
    }
    return true;
  });
}

bool Authorizer::holderAlive(const std::string& id, const ClientEntry& entry) const {
  // A client of another pid namespace: its pid says nothing here.
  if (!clientOfThisNamespace(id)) return true;
  const int32_t pid = pidFromClientId(id);
  if (!korvel::ipc::isProcessAlive(pid)) return false;
  if (entry.startTime == 0) return true;
  // An unreadable start time says nothing; a different one means the pid was reused.
  const uint64_t start = korvel::ipc::processStartTime(pid);
  return start == 0 || start == entry.startTime;
}

bool Authorizer::checkToken(const std::string& text) {
  return storeGuarded([&]() -> bool {
    auto& log = logger();
    LOG4CPLUS_DEBUG(log, kPrefix << "Checking token " << text);
    Lock lock(*this);
    const Token token = callerToken(text);
    if (holders(token) == 0) return false;
    bool alive = false;
    auto& clients = record_->clientTokens;
    // One walk over every client: an erasure leaves its slot behind (the table grows or is
    // rebuilt only on an insertion), so the walk goes on past a client it deleted, and every
    // holder is looked at once, in whatever order the table keeps them.
    for (auto it = clients.begin(); it != clients.end(); ++it) {
      if (it->second.token != token) continue;
      const std::string id(it->first.view());
      if (holderAlive(id, it->second)) {
        LOG4CPLUS_TRACE(
            log, kPrefix << "Concurrent process " << pidFromClientId(id) << " still running");
        alive = true;
      } else {
        LOG4CPLUS_DEBUG(log, kPrefix << "Deleting client with id = " << id << " token = " << text
                                     << " after check");
        deleteClient(id, false);
      }
    }
    return alive;
  });
}

bool Authorizer::checkTokenTTL(const std::string& text) {
  return storeGuarded([&]() -> bool {
    if (maxTokenTtl_ / 1000 == 0) return true;
    const Token token = callerToken(text);
    Lock lock(*this);
    auto found = tokens_->find(token);
    if (found == tokens_->end()) {
      LOG4CPLUS_WARN(logger(), kPrefix << "Trying check TTL of unexisting token " << text);
      throw NoSuchTokenException("Trying check TTL of unexisting token " + text);
    }
    const boost::posix_time::time_duration age = now() - found->second.stamp;
    if (age.is_special()) return true;
    return age <= boost::posix_time::microseconds(maxTokenTtl_);
  });
}

}  // namespace latchd
