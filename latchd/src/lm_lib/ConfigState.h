// The tree and the lock behind every LockManagerConfig instance. The configuration-file merge
// reaches them directly as well.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <boost/thread/shared_mutex.hpp>

struct ConfigState {
  boost::property_tree::ptree tree;  // guarded by mutex
  mutable boost::shared_mutex mutex;

  // Made on first use and never destroyed, so that no static destructor can outlive a reader.
  static ConfigState& instance();
};
