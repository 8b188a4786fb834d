// Which programs the module's run functions may start: only the panel's own utilities, those
// lying directly in <root>/admin/bin or <root>/admin/bin64 whose name is on the module's list,
// and any program two levels below <root>/admin/bin/modules (a module's own folder).
//
// Paths are compared by components (split at "/" and "\", empty components dropped, a leading
// "\\?\" or "\??\" ignored), each lower-cased. A program path that is not absolute, or that
// holds a "." or ".." component, is never a utility: it could name a file elsewhere than its
// components suggest.
#pragma once

#include <string>

namespace korvel_util {

// The lower-cased last component, cut before its first ".exe" ("" for a path without one).
std::string utilityNameFromPath(const std::string& path);
// Whether path lies exactly depth components below directory.
bool isPathAtDepthUnder(const std::string& path, const std::string& directory, unsigned depth);
// Returns when program may be started; otherwise raises the access-denied vosexception (5)
// "Unable to execute: '<program>': directory is wrong!" or "...: utility name is wrong!",
// located at checkExecutePermission. The directories come from the management service
// (adminBinDirectory, adminBin64Directory), whose errors pass.
void checkExecutePermission(const std::string& program);
// The same check against the directories given.
void checkExecutePermission(const std::string& program, const std::string& adminBin,
                            const std::string& adminBin64);

}  // namespace korvel_util
