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
    : clientTokens(ClientTokens::allocator_type(allocator)),
      tokenMutexes(TokenMutexes::allocator_type(allocator)),
      tokenHolders(TokenHolders::allocator_type(allocator)),
      tokenStamps(TokenStamps::allocator_type(allocator)) {}

Authorizer::SharedFields& Authorizer::sharedRecord(ShmSegment& segment) {
  return *storeGuarded([&] {
    return &segment.findOrBuild<SharedFields>(sharedName(), segment.get_segment_manager());
  });
}

Authorizer::Authorizer(SharedFields* record)
    : tokenMutexes_(&record->tokenMutexes),
      record_(record),
      tokenHolders_(&record->tokenHolders),
      tokenStamps_(&record->tokenStamps) {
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
  } while (tokenHolders_->count(token) != 0);
  return token;
}

// The mutex of a token coming to life now, owned by the calling account (or by `owner`).
static Authorizer::SharedMutexPtr makeTokenMutex(
    ShmSegmentManager* manager, uint32_t owner = static_cast<uint32_t>(::geteuid())) {
  using Deleter = boost::interprocess::deleter<Authorizer::SharedMutex, ShmSegmentManager>;
  auto* mutex =
      manager->construct<Authorizer::SharedMutex>(boost::interprocess::anonymous_instance)(owner);
  return Authorizer::SharedMutexPtr(mutex, Authorizer::Allocator<void>(manager), Deleter(manager));
}

void Authorizer::dropToken(const Token& token) {
  dropTokenMutex(token);
  fault::point();
  tokenStamps_->erase(token);
  fault::point();
}

void Authorizer::repair() {
  auto& clients = record_->clientTokens;
  ShmSegmentManager* manager = clients.get_allocator().get_segment_manager();
  tokenHolders_->clear();
  for (const auto& client : clients) tokenHolders_->insert(client.second.token);
  for (auto it = tokenMutexes_->begin(); it != tokenMutexes_->end();) {
    if (tokenHolders_->count(it->first) != 0) {
      ++it;
      continue;
    }
    it->second->valid = false;
    it = tokenMutexes_->erase(it);
  }
  for (auto it = tokenStamps_->begin(); it != tokenStamps_->end();) {
    if (tokenHolders_->count(it->first) != 0)
      ++it;
    else
      it = tokenStamps_->erase(it);
  }
  for (const Token& token : *tokenHolders_) {
    // A token whose mutex was not made yet gets one only root may adopt: its account is not
    // known any more.
    if (tokenMutexes_->count(token) == 0) tokenMutexes_->emplace(token, makeTokenMutex(manager, 0));
    if (tokenStamps_->count(token) == 0) (*tokenStamps_)[token] = now();
  }
  LOG4CPLUS_WARN(logger(), kPrefix << "A process ended inside an operation on the clients' table; "
                                   << clients.size() << " clients, their tokens made again");
}

std::string Authorizer::registerClient(const std::string& id) {
  return storeGuarded([&]() -> std::string {
    Lock lock(*this);
    auto& clients = record_->clientTokens;
    auto found = clients.find(std::string_view(id));
    if (found != clients.end()) {
      (*tokenStamps_)[found->second.token] = now();
      return tokenText(found->second.token);
    }
    const Token token = generate();
    ShmSegmentManager* manager = clients.get_allocator().get_segment_manager();
    const ClientEntry entry{token, korvel::ipc::processStartTime(pidFromClientId(id))};
    clients.emplace(ShmString(id.data(), id.size(), Allocator<char>(manager)), entry);
    fault::point();
    (*tokenStamps_)[token] = now();
    fault::point();
    tokenMutexes_->emplace(token, makeTokenMutex(manager));
    fault::point();
    tokenHolders_->insert(token);
    fault::point();
    return tokenText(token);
  });
}

Authorizer::Token Authorizer::findUid(const std::string& id) {
  auto found = record_->clientTokens.find(std::string_view(id));
  if (found != record_->clientTokens.end()) return found->second.token;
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
      const std::size_t holders = tokenHolders_->count(old);
      auto& clients = record_->clientTokens;
      clients.find(std::string_view(id))->second.token = fresh;
      fault::point();
      tokenHolders_->insert(fresh);
      fault::point();
      if (auto held = tokenHolders_->find(old); held != tokenHolders_->end())
        tokenHolders_->erase(held);
      fault::point();
      tokenMutexes_->emplace(fresh, makeTokenMutex(clients.get_allocator().get_segment_manager()));
      fault::point();
      if (holders < 2) {
        dropToken(old);
        dropped = true;
      }
      (*tokenStamps_)[fresh] = now();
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
      const std::size_t oldHolders = tokenHolders_->count(old);
      auto& clients = record_->clientTokens;
      // A token names the owner of locks: adopting another account's live token would let
      // that account release or take over what the owner holds.
      const auto live = tokenMutexes_->find(wanted);
      if (live != tokenMutexes_->end() && live->second->owner != ::geteuid() && ::geteuid() != 0) {
        LOG4CPLUS_WARN(logger(), kPrefix << "Attempt to adopt token " << text
                                         << " of another account by client " << id);
        throw NoSuchTokenException("Cannot adopt token " + text +
                                   ": it belongs to another account");
      }
      if (tokenHolders_->count(wanted) == 0) {
        tokenMutexes_->emplace(wanted,
                               makeTokenMutex(clients.get_allocator().get_segment_manager()));
        (*tokenStamps_)[wanted] = now();
      }
      clients.find(std::string_view(id))->second.token = wanted;
      tokenHolders_->insert(wanted);
      if (auto held = tokenHolders_->find(old); held != tokenHolders_->end())
        tokenHolders_->erase(held);
      if (oldHolders < 2) {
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
      record_->clientTokens.erase(record_->clientTokens.find(std::string_view(id)));
      fault::point();
      auto holder = tokenHolders_->find(token);
      if (holder != tokenHolders_->end()) tokenHolders_->erase(holder);
      fault::point();
      if (tokenHolders_->count(token) != 0) return false;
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
      dump.emplace(std::string(client.first.data(), client.first.size()),
                   tokenText(client.second.token));
    return dump;
  });
}

void Authorizer::dropTokenMutex(const Token& token) {
  auto found = tokenMutexes_->find(token);
  if (found == tokenMutexes_->end()) return;
  found->second->valid = false;
  tokenMutexes_->erase(found);
}

Authorizer::SharedMutexPtr Authorizer::findTokenMutex(const std::string& text) {
  return storeGuarded([&]() -> SharedMutexPtr {
    const Token token = callerToken(text);
    Lock lock(*this);
    auto found = tokenMutexes_->find(token);
    if (found == tokenMutexes_->end()) return SharedMutexPtr();
    (*tokenStamps_)[token] = now();
    return found->second;
  });
}

bool Authorizer::lockToken(const ClientInfo& client) {
  return storeGuarded([&]() -> bool {
    SharedMutexPtr mutex = findTokenMutex(client.token());
    if (!mutex) return false;
    for (unsigned attempt = 0;; ++attempt) {
      uint32_t expected = 0;
      if (mutex->lockWord.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                                std::memory_order_relaxed))
        break;
      if (attempt < 16)
        sched_yield();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (mutex->valid) return true;
    mutex->lockWord.store(0, std::memory_order_release);
    return false;
  });
}

bool Authorizer::unlockToken(const ClientInfo& client) {
  return storeGuarded([&]() -> bool {
    SharedMutexPtr mutex = findTokenMutex(client.token());
    if (mutex) {
      uint32_t expected = 1;
      mutex->lockWord.compare_exchange_strong(expected, 0, std::memory_order_release,
                                              std::memory_order_relaxed);
    }
    return true;
  });
}

bool Authorizer::holderAlive(const std::string& id, const ClientEntry& entry) const {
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
    std::size_t remaining = tokenHolders_->count(token);
    bool alive = false;
    if (remaining == 0) return false;
    auto& clients = record_->clientTokens;
    // Every removal invalidates the walk, which then starts over; a holder visited again
    // counts again, so the walk ends once `remaining` holders were looked at.
    auto it = clients.begin();
    bool seenThisPass = false;
    while (remaining > 0) {
      if (it == clients.end()) {
        // Only a record whose counts disagree with its clients could get here empty-handed.
        if (!seenThisPass) break;
        seenThisPass = false;
        it = clients.begin();
        continue;
      }
      if (it->second.token != token) {
        ++it;
        continue;
      }
      seenThisPass = true;
      const std::string id(it->first.data(), it->first.size());
      --remaining;
      if (holderAlive(id, it->second)) {
        LOG4CPLUS_TRACE(
            log, kPrefix << "Concurrent process " << pidFromClientId(id) << " still running");
        alive = true;
        ++it;
      } else {
        LOG4CPLUS_DEBUG(log, kPrefix << "Deleting client with id = " << id << " token = " << text
                                     << " after check");
        deleteClient(id, false);
        it = clients.begin();
        seenThisPass = false;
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
    auto found = tokenStamps_->find(token);
    if (found == tokenStamps_->end()) {
      LOG4CPLUS_WARN(logger(), kPrefix << "Trying check TTL of unexisting token " << text);
      throw NoSuchTokenException("Trying check TTL of unexisting token " + text);
    }
    const boost::posix_time::time_duration age = now() - found->second;
    if (age.is_special()) return true;
    return age <= boost::posix_time::microseconds(maxTokenTtl_);
  });
}

}  // namespace latchd
