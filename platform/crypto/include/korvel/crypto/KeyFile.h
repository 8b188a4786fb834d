// Key files: a secret key of 16 bytes kept in a file of its own.
//
// A key file is a regular file (not a link) of exactly kKeyFileBytes bytes, owned by root or by
// the effective user of the process that reads it, with no permission for group or others.
// The path that is checked is the path that is read: the file is opened without following a
// link and examined through the open descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel {
namespace crypto {

constexpr std::size_t kKeyFileBytes = 16;

// Reads the key at `path` into `key` (kKeyFileBytes bytes). False, with `key` untouched, when
// there is no file there or the process may not read it. Throws Error for a file that is not
// a key file (the message says what is wrong with it, never a key byte) or a failed read.
bool readKeyFile(const std::string& path, std::uint8_t* key);

// Creates a key file of fresh random bytes at `path` (mode 0600, owned by the calling user):
// written to a temporary file in the same folder and linked into place only when complete, so
// a key already there is never replaced and a run killed at any step leaves no partial key.
// False when a key file is already there (it is checked as readKeyFile does, and left as it
// is). Throws Error when the file cannot be made, or for a file there that is not a key file.
bool createKeyFile(const std::string& path);

}  // namespace crypto
}  // namespace korvel
