// The one place where lock-manager clients are made.
#pragma once

#include "latchd/AliveProcessInspector.h"
#include "latchd/LockManagerClientInterface.h"
#include "latchd/latchd_client_export.h"

#include <memory>

namespace latchd {

// Reloads "latchd.ini" (keys already set win), makes the process's AliveProcessInspector on
// the first call that succeeds in doing so, restarts logging from the default file and returns
// a new client, which its caller owns. Raises what those steps raise: the file's
// boost::property_tree::ini_parser_error, the inspector's ConfigurationException or
// SystemException, the store's LockManagerException family.
LATCHD_CLIENT_EXPORT std::shared_ptr<LockManagerClientInterface> createLockManagerClient();

// The process's inspector once made, else nullptr (for tests and the module's information).
LATCHD_CLIENT_EXPORT AliveProcessInspector* processInspector();

}  // namespace latchd
