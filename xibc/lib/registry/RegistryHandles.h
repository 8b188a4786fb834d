// What the record handles of the registry share: the save and remove of a record inside a
// registry transaction, with the handle's log lines and rollback on failure.
#pragma once

#include "xib/Controller/StorageDescriptor.h"

#include <functional>
#include <string>

namespace Xib {
namespace Registry {

// Runs `action` (the database object's save or remove) in a Transaction over `descriptor` and
// commits it. On failure logs `className` + "::Impl::" + `operation` + " catch Xib Controller
// exception:" and the message (or " catch uknown exception"), then `rollbackLine`, rolls the
// transaction back and rethrows the same exception. A failed commit propagates unlogged.
void runInTransaction(const Controller::Registry::StorageDescriptor& descriptor,
                      const std::string& className, const char* operation,
                      const std::string& rollbackLine, const std::function<void()>& action);

}  // namespace Registry
}  // namespace Xib
