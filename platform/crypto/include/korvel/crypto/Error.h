// The one exception type of the crypto layer.
#pragma once

#include <stdexcept>
#include <string>

namespace korvel {
namespace crypto {

// what() is OpenSSL's description of the failed step (or a short text of our own where
// OpenSSL gave none); it never holds key or data bytes.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace crypto
}  // namespace korvel
