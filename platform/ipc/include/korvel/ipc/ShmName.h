// Names of shared-memory objects.
#pragma once

#include "korvel/ipc/ipc_export.h"

#include <string>

namespace korvel::ipc {

// "Global\NAME" or "Local\NAME" (or a bare NAME) as the POSIX shared-memory name "/NAME", with
// "/", "\", "%" and NUL escaped as %XX, and an empty name, "." or ".." escaped whole: distinct
// inputs give distinct names, and none can reach outside the shared-memory directory.
KORVEL_IPC_EXPORT std::string posixObjectName(const std::string& name);

// One path component that names nothing but an entry of its own directory, escaped the same
// way (an empty component is "%").
KORVEL_IPC_EXPORT std::string escapeComponent(const std::string& component);

}  // namespace korvel::ipc
