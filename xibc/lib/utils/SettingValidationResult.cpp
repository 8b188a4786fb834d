/*
 * Holds the outcome of checking one setting: its id, a result code and a message, with code 0
 * meaning success. The constructor that takes only an id leaves the code and message at the
 * class's defaults, and the validators report success through it, so the default code has to be 0.
 */
#include "xib/Controller/Validation/SettingValidationResult.h"

namespace Xib {
namespace Controller {
namespace Validation {

ValidationResult::~ValidationResult() = default;

SettingValidationResult::SettingValidationResult() = default;

SettingValidationResult::SettingValidationResult(const std::string& settingId)
    : settingId_(settingId) {}

SettingValidationResult::SettingValidationResult(const std::string& settingId,
                                                 std::int32_t resultCode,
                                                 const std::string& message)
    : resultCode_(resultCode), message_(message), settingId_(settingId) {}

// The base is named in the list because a hand-written copy constructor would otherwise
// default-construct it.
SettingValidationResult::SettingValidationResult(const SettingValidationResult& other)
    : ValidationResult(other),
      resultCode_(other.getResultCode()),
      message_(other.getMessage()),
      settingId_(other.getSettingID()) {}

SettingValidationResult& SettingValidationResult::operator=(const SettingValidationResult& other) {
  if (this == &other) return *this;
  resultCode_ = other.getResultCode();
  message_ = other.getMessage();
  settingId_ = other.getSettingID();
  return *this;
}

SettingValidationResult::~SettingValidationResult() = default;

std::int32_t SettingValidationResult::getResultCode() const { return resultCode_; }

std::string SettingValidationResult::getMessage() const { return message_; }

// Every non-zero code is a failure, negative ones included.
bool SettingValidationResult::successful() const { return resultCode_ == 0; }

std::string SettingValidationResult::getSettingID() const { return settingId_; }

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
