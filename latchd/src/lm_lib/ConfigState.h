// The tree and the lock behind every LockManagerConfig instance. The configuration-file merge
// reaches them directly as well.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <cstdint>

namespace latchd {

struct ConfigState {
  boost::property_tree::ptree tree;  // guarded by mutex
  mutable boost::shared_mutex mutex;
  // Moved on by every change of the tree (under mutex), so that a reader may keep what it
  // derived from the tree until the next change.
  std::atomic<uint64_t> generation{0};

  // Made on first use and never destroyed, so that no static destructor can outlive a reader.
  // Every lock operation reads the generation: once made, a load and no call.
  static ConfigState& instance() {
    ConfigState* state = made_.load(std::memory_order_acquire);
    return state ? *state : make();
  }

 private:
  static ConfigState& make();
  static std::atomic<ConfigState*> made_;
};

}  // namespace latchd
