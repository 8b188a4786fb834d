// The file-system work under the module's path, link, removal and file-content functions.
//
// Removal asked for from PHP goes through the panel's allowed-path policy (winutil/PathPolicy.h)
// and then acts only on the descriptor of the checked parent directory (*at() calls): the
// final component is never followed, so a link swapped in after the check cannot redirect it.
#pragma once

#include <cstdint>
#include <string>

namespace korvel_util {

// Removes the file at path when the panel's policy allows the path. A missing path, a folder
// and a link that leads to a folder are left alone (no error); a link itself is removed, never
// its target. A failed removal gives the owner write access back (not through a link) and tries
// once more, then raises "DeleteFile '<path>'" with the error. Policy refusals pass unchanged.
void removePanelPath(const std::string& path);

// Whether the named file, or the name with ".exe" or ".com" added, is an executable binary (a
// regular file holding an ELF image; links followed). A name in double quotes is tested without
// them. "" or an unbalanced opening quote: "Wrong file name" (code 0).
bool isExecutableFile(const std::string& name);

// The relative path from `from` (always taken as a folder) to `to`, with "/" separators; a
// result that starts with "./" loses its dot. Unrelatable paths give the canonical `to`.
std::string relativePathText(const std::string& from, const std::string& to, bool fromIsDirectory,
                             bool toIsDirectory);

// The XML error reply: one element XmlError with "Error", "ErrorCode" and "ErrorDetails" by
// the code (none for 0). Codes other than 0 are also written to the log at Error.
std::string xmlErrorReply(int code, const std::string& message);

// korvel_internal_file_exists: 1 exists, 0 missing, -1 the test failed and `reply` holds the
// XML error reply. With the debug switch on, "/" and "\" raise "Unable to check existance of
// path '/'".
int internalFileExists(const std::string& path, std::string& reply);

// A size for PHP: true when it fits a signed 32-bit integer, else `text` holds its digits.
bool sizeFitsInteger(std::uint64_t size, std::string& text);

}  // namespace korvel_util
