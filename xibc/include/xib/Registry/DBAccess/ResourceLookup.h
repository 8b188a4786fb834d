// Reads of the registry's resources for callers above libxib's handles, the REST endpoint
// among them: each runs on the calling thread's registry session (its open transaction, else
// its kept connection, else a one-use session) and raises the database library's failure as it
// comes. Outside a transaction the kept connection is checked by a round trip first and
// replaced when the server no longer knows it.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// Proves the registry's database answers: a round trip on the thread's connection (a new
// connection when the kept one is dead, or a statement inside a transaction); raises when the
// server cannot be reached or does not answer.
XIB_EXPORT void checkRegistryReachable(const Controller::Registry::StorageDescriptor& storage);

// Whether a resource whose registry object has `uid` (in any case: UIDs are normalised) is
// registered: one statement, the UID bound as a value, never written into it.
XIB_EXPORT bool isResourceRegistered(const Controller::Registry::StorageDescriptor& storage,
                                     const std::string& uid);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
