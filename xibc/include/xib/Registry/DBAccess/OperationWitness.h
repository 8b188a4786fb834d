// The witness that a life-cycle operation runs on an application now: a named lock that the
// registry's database server holds for a connection of the process running the operation, from
// before the operation writes its mark until after it clears it. The server lets it go when the
// operation ends and when the process dies (its connection goes with it), so a mark whose
// witness is free is no running operation's, whether its process still runs or not.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT OperationWitness {
 public:
  // Takes the witness of the application `applicationUID` of the registry `descriptor` names,
  // on a connection of its own, waiting up to `waitSeconds` for another holder to let it go;
  // null when another connection still holds it. Failures of the database library pass
  // through.
  static std::unique_ptr<OperationWitness> take(
      const Controller::Registry::StorageDescriptor& descriptor, const std::string& applicationUID,
      int waitSeconds = 0);
  // Whether a connection of the registry's own account holds that application's witness now.
  static bool held(const Controller::Registry::StorageDescriptor& descriptor,
                   const std::string& applicationUID);

  OperationWitness(const OperationWitness&) = delete;
  OperationWitness& operator=(const OperationWitness&) = delete;
  // Lets the witness go (its connection closes); in a forked child, leaves the parent's alone.
  ~OperationWitness();

  class Impl;

 private:
  explicit OperationWitness(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
