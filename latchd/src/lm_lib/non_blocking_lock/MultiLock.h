// NonBlockMultiLock::MultiLock: the lock state of one resource, kept in the shared segment.
//
// Types supplies the storage: `allocator<T>` (the segment allocator) and `string` (the
// segment string, constructible from (const char*, size, allocator<char>)). The only instance
// the store uses is MultiLock<SharedTypes>.
//
// Concurrency: the record takes no lock of its own. Its owners, waiters and counters are read
// and changed only while the caller holds the container lock exclusively, or holds it shared
// and the resource's lock as well; the container takes both, once per operation.
//
// Failures: a lock file that cannot be locked and an exhausted segment are raised by the
// file lock and the allocator; changes made before stay. A lock type outside 0..3 raises
// std::invalid_argument and changes nothing.
#pragma once

#include "latchd/ClientInfo.h"
#include "latchd/LockInfo.h"
#include "latchd/LockManagerResult.h"
#include "latchd/MultiLockTypes.h"
#include "non_blocking_lock/LockCounters.h"

#include <boost/container/map.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NonBlockMultiLock {

// Byte-wise order (unsigned bytes, a proper prefix first), usable with any string type so
// that look-ups need no key allocated in the segment.
struct ByteLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) < view(b);
  }
  template <class S>
  static std::string_view view(const S& s) {
    return std::string_view(s.data(), s.size());
  }
  static std::string_view view(std::string_view s) { return s; }
};

// Bit t of kConflicts[r]: holding type t excludes a request of type r by another owner.
inline constexpr unsigned kConflicts[4] = {
    /* CR */ 0x8u,
    /* CW */ 0x4u | 0x8u,
    /* PR */ 0x2u | 0x8u,
    /* EX */ 0xFu,
};
// Bit r of kCovers[t]: an owner holding type t is granted a request of type r at once.
inline constexpr unsigned kCovers[4] = {
    /* CR */ 0x1u,
    /* CW */ 0x1u | 0x2u,
    /* PR */ 0x1u | 0x4u,
    /* EX */ 0xFu,
};

inline bool isLockType(MultiLockTypes type) { return type >= CONCURRENT_READ && type <= EXCLUSIVE; }

inline void requireLockType(MultiLockTypes type) {
  if (!isLockType(type))
    throw std::invalid_argument("Unknown lock type " + std::to_string(static_cast<int32_t>(type)));
}

template <class Types>
class MultiLock {
 public:
  using String = typename Types::string;
  using OwnersMap = boost::container::map<
      String, LockCounters, ByteLess,
      typename Types::template allocator<std::pair<const String, LockCounters>>>;
  using AwaitingMap = boost::container::map<
      String, MultiLockTypes, ByteLess,
      typename Types::template allocator<std::pair<const String, MultiLockTypes>>>;
  using CharAllocator = typename Types::template allocator<char>;

  template <class Allocator>
  explicit MultiLock(const Allocator& allocator)
      : owners(typename OwnersMap::allocator_type(allocator)),
        awaiting(typename AwaitingMap::allocator_type(allocator)) {}
  MultiLock(const MultiLock&) = default;
  MultiLock& operator=(const MultiLock&) = delete;

  // True when a request of `type` conflicts with the held totals.
  bool hasConflict(MultiLockTypes type) const { return conflicts(type, heldCounters); }

  // True when an owner holding `counts` is granted `type` without a conflict test.
  static bool isCovered(MultiLockTypes type, const LockCounters& counts) {
    const unsigned held = counts.heldMask();
    unsigned covered = 0;
    for (int t = 0; t < 4; ++t)
      if (held & (1u << t)) covered |= kCovers[t];
    return (covered & (1u << type)) != 0;
  }

  // Takes `type` for the client's token: LOCKED, or CANNOT_LOCK on conflict (then, unless
  // `tryLock`, the client id is recorded as waiting, with the type of its first refusal).
  LockManagerResult lock(const ClientInfo& client, MultiLockTypes type, bool tryLock) {
    requireLockType(type);
    auto owner = owners.find(std::string_view(client.token()));
    if (owner != owners.end() && isCovered(type, owner->second)) {
      grant(owner->second, type);
      return LOCKED;
    }
    bool conflict;
    if (owner != owners.end()) {
      // A holder never conflicts with itself.
      LockCounters others = heldCounters;
      others -= owner->second;
      conflict = conflicts(type, others);
    } else {
      conflict = hasConflict(type);
    }
    if (conflict) {
      if (!tryLock && awaiting.find(std::string_view(client.id())) == awaiting.end()) {
        awaiting.emplace(makeKey(client.id()), type);
        ++awaitingCounters.count(type);
      }
      return CANNOT_LOCK;
    }
    if (owner == owners.end())
      owner = owners.emplace(makeKey(client.token()), LockCounters()).first;
    grant(owner->second, type);
    return LOCKED;
  }

  // Gives back one hold of `type`. On success every waiter's id is appended to `wake`, in
  // key order, and the waiters are forgotten.
  LockManagerResult unlock(const ClientInfo& client, MultiLockTypes type,
                           std::vector<std::string>& wake) {
    requireLockType(type);
    auto owner = owners.find(std::string_view(client.token()));
    if (owner == owners.end() || owner->second.count(type) == 0) return NOT_LOCKED;
    --owner->second.count(type);
    --heldCounters.count(type);
    if (owner->second.isEmpty()) owners.erase(owner);
    handOutWaiters(wake);
    return UNLOCKED;
  }

  // Gives back every hold of the client's token; waiters as for unlock.
  LockManagerResult unlockAll(const ClientInfo& client, std::vector<std::string>& wake) {
    auto owner = owners.find(std::string_view(client.token()));
    if (owner == owners.end() || owner->second.isEmpty()) return NOT_LOCKED;
    heldCounters -= owner->second;
    owners.erase(owner);
    handOutWaiters(wake);
    return UNLOCKED;
  }

  // LOCKED_ON_READ when the token holds PR, else LOCKED_ON_WRITE when it holds EX, else
  // NOT_LOCKED; CR and CW do not count.
  LockManagerResult getState(const ClientInfo& client) const {
    auto owner = owners.find(std::string_view(client.token()));
    if (owner == owners.end()) return NOT_LOCKED;
    if (owner->second.protectedRead > 0) return LOCKED_ON_READ;
    if (owner->second.exclusive > 0) return LOCKED_ON_WRITE;
    return NOT_LOCKED;
  }

  // 1: the client waits for exactly `type`; 0: its token holds `type`; 2: neither.
  int clientState(const ClientInfo& client, MultiLockTypes type) const {
    if (!isLockType(type)) return 2;
    if (awaitingCounters.count(type) != 0) {
      auto waiter = awaiting.find(std::string_view(client.id()));
      if (waiter != awaiting.end() && waiter->second == type) return 1;
    }
    if (heldCounters.count(type) == 0) return 2;
    auto owner = owners.find(std::string_view(client.token()));
    if (owner != owners.end() && owner->second.count(type) > 0) return 0;
    return 2;
  }

  void getOwners(std::vector<std::string>& tokens) const {
    for (const auto& owner : owners) tokens.emplace_back(owner.first.data(), owner.first.size());
  }

  LockInfo getInfo() const {
    LockInfo info;
    info.state = dumpCounts(heldCounters);
    for (const auto& waiter : awaiting)
      info.awaiting.emplace_back(waiter.first.data(), waiter.first.size());
    for (const auto& owner : owners)
      info.owners.emplace(std::string(owner.first.data(), owner.first.size()),
                          dumpCounts(owner.second));
    return info;
  }

  bool isEmpty() const { return heldCounters.isEmpty() && awaitingCounters.isEmpty(); }

  static bool conflicts(MultiLockTypes type, const LockCounters& held) {
    return isLockType(type) && (kConflicts[type] & held.heldMask()) != 0;
  }

  OwnersMap owners;
  AwaitingMap awaiting;
  LockCounters heldCounters;
  LockCounters awaitingCounters;

 private:
  String makeKey(const std::string& text) {
    return String(text.data(), text.size(), CharAllocator(owners.get_allocator()));
  }

  void grant(LockCounters& counts, MultiLockTypes type) {
    ++counts.count(type);
    ++heldCounters.count(type);
    counts.stamp = grantStamp();
  }

  void handOutWaiters(std::vector<std::string>& wake) {
    for (const auto& waiter : awaiting) wake.emplace_back(waiter.first.data(), waiter.first.size());
    awaiting.clear();
    awaitingCounters = LockCounters();
  }

  static LockInfo::Counts dumpCounts(const LockCounters& counts) {
    return {{"CR", counts.concurrentRead},
            {"CW", counts.concurrentWrite},
            {"read", counts.protectedRead},
            {"write", counts.exclusive}};
  }
};

}  // namespace NonBlockMultiLock
