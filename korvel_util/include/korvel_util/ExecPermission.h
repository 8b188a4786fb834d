// Which programs the module's run functions may start: only the panel's own utilities, those
// lying directly in <root>/admin/bin or <root>/admin/bin64 whose name is on the module's list,
// and any program two levels below <root>/admin/bin/modules (a module's own folder).
//
// The program is normalised once (a leading "\\?\" or "\??\" removed, every "\" made "/"), and
// that text is both what is judged and what is started. It is compared with the directories by
// components (split at "/", empty components dropped), byte for byte: another spelling is
// another file here. A program that is not absolute, or that holds a "." or ".." component, is
// never a utility: it could name a file elsewhere than its components suggest. Only the
// utility's name is compared without regard to case (the list's names, ".exe" cut).
#pragma once

#include <string>

namespace korvel_util {

// The lower-cased last component, cut before its first ".exe" ("" for a path without one).
std::string utilityNameFromPath(const std::string& path);
// Whether path lies exactly depth components below directory (components compared exactly).
bool isPathAtDepthUnder(const std::string& path, const std::string& directory, unsigned depth);
// The program as it is judged and started: without a leading long-path prefix, "\" made "/".
std::string normalizedProgram(const std::string& program);
// Returns the normalised program when it may be started; otherwise raises the access-denied
// vosexception (5) "Unable to execute: '<program>': directory is wrong!" or "...: utility name
// is wrong!" (the program as given), located at checkExecutePermission. The directories come
// from the management service (adminBinDirectory, adminBin64Directory), whose errors pass.
std::string checkExecutePermission(const std::string& program);
// The same check against the directories given.
std::string checkExecutePermission(const std::string& program, const std::string& adminBin,
                                   const std::string& adminBin64);
// The command line to start: its program, as the start's split (parseCommandLine) yields it,
// checked, and put back in its normalised form; the arguments after it stay byte for byte.
std::string approvedCommandLine(const std::string& commandLine);
std::string approvedCommandLine(const std::string& commandLine, const std::string& adminBin,
                                const std::string& adminBin64);

}  // namespace korvel_util
