// The registry's key file that exists but that the process's account may not read, noted when
// a configuration looks for its key, so that the refusal to store a password without a key
// names the real cause instead of the setup step. Process-wide, as the current key is.
#pragma once

#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// Notes `path` as the key file that could not be read.
void noteUnreadableKeyFile(const std::string& path);
// The key file noted last; empty when none was.
std::string unreadableKeyFile();

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
