/*
 * Carries an error code together with an error message and a repair message. The shorter
 * constructors leave the strings they are not given at their defaults, and the getters return
 * strings by value, so a caller's copy outlives the exception.
 */
#include "xib/Hosting/Exception.h"

namespace Xib {
namespace Hosting {

Exception::Exception(int code) : code_(code) {}
Exception::Exception(int code, const std::string& message) : code_(code), message_(message) {}
Exception::Exception(int code, const std::string& message, const std::string& repairMessage)
    : code_(code), message_(message), repairMessage_(repairMessage) {}
Exception::Exception(const Exception& other) = default;

// Self-assignment skips only the strings, since copying code_ onto itself changes nothing.
Exception& Exception::operator=(const Exception& other) {
  code_ = other.code_;
  if (this != &other) {
    message_ = other.message_;
    repairMessage_ = other.repairMessage_;
  }
  return *this;
}

Exception::~Exception() = default;

std::int32_t Exception::getErrorCode() const { return code_; }
std::string Exception::getErrorMessage() const { return message_; }
std::string Exception::getRepairMessage() const { return repairMessage_; }

}  // namespace Hosting
}  // namespace Xib
