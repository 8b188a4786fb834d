// Reads of the registry's resources for callers above libxib's handles, the REST endpoint
// among them: each runs on the calling thread's registry session (its open transaction, else a
// one-use session) and raises the database library's failure as it comes.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// Takes a session on the registry's database and lets it go: raises when it cannot be reached.
XIB_EXPORT void checkRegistryReachable(const Controller::Registry::StorageDescriptor& storage);

// Whether a resource whose registry object has `uid` (in any case: UIDs are normalised) is
// registered: one statement, the UID bound as a value, never written into it.
XIB_EXPORT bool isResourceRegistered(const Controller::Registry::StorageDescriptor& storage,
                                     const std::string& uid);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
