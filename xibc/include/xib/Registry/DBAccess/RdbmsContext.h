// The storage context of the registry's database objects: the storage descriptor of the
// registry database, through which each operation takes the calling thread's session.
// Immutable after construction; copies share it and may be used on any thread.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/Controller/Transaction.h"
#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT RdbmsContext {
 public:
  // Connects to nothing and checks nothing.
  explicit RdbmsContext(const std::map<std::string, std::string>& parameters);
  RdbmsContext(const RdbmsContext& other);
  RdbmsContext& operator=(const RdbmsContext& other);
  ~RdbmsContext();

  // The session of the thread's open registry transaction on this database, else a new
  // one-use session.
  Controller::RdbmsSession getSession() const;
  // A new one-use session, also inside a transaction.
  Controller::RdbmsSession newSession() const;

  const Controller::Registry::StorageDescriptor& getStorageDescriptor() const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
