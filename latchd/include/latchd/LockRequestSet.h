// The set of (resource name, lock type) pairs a lock query asks for, and its two rewritings:
// hierarchical requests (parents of PR and EX requests taken with PR) and masked requests
// (concurrent locks on every wildcard name a request matches).
//
// Names are byte strings; "/" separates components and a component's first "." starts its
// qualifier, "*" being the wildcard qualifier. None of these touches shared state or throws
// anything but std::bad_alloc, which leaves the set partly rewritten.
#pragma once

#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace latchd {

// Ordered by name (byte-wise) and then by type; a name may appear with two types.
using LockRequestSet = std::set<std::pair<std::string, MultiLockTypes>>;
// One type per name, used while the hierarchy is expanded.
using LockRequestMap = std::map<std::string, MultiLockTypes>;

// Mode bits of the lock-query factory.
enum LockQueryMode : int32_t {
  HIERARCHY = 1,
  MASK = 2,
};

// The weakest type whose holder is granted both `a` and `b` (CW with PR gives EX).
LM_LIB_EXPORT MultiLockTypes strongerLockType(MultiLockTypes a, MultiLockTypes b);

// Trims every trailing and then every leading "/" of each name, adds PR on each parent path
// of a PR or EX request, and leaves one pair per name. A name met twice keeps the stronger
// of its types (strongerLockType), so no request is weakened or lost.
LM_LIB_EXPORT void expandHierarchy(LockRequestSet& set);

// What the rewritings of `mode` (HIERARCHY, MASK) can make of a set at most: names and their
// bytes, counted in one pass over the names without making any (saturating, never
// overflowing), so that a request whose expansion would not fit is refused before it is made.
struct ExpansionSize {
  uint64_t names = 0;
  uint64_t bytes = 0;
};
LM_LIB_EXPORT ExpansionSize expansionBound(const LockRequestSet& set, int32_t mode);

// Calls expandMask for every pair of the set as it was on entry.
LM_LIB_EXPORT void expandMasks(LockRequestSet& set);

// Adds to `set` the mask names of one request, each with CW for an EX request and CR for
// any other: one per qualified component, up to the first component qualified "*".
LM_LIB_EXPORT void expandMask(const std::string& name, MultiLockTypes type, LockRequestSet& set);

}  // namespace latchd
