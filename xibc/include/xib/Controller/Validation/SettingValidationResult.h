// The validation result of one setting: a copied record of code, message and setting id.
#pragma once

#include "xib/Controller/Validation/ValidationResult.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Controller {
namespace Validation {

class XIB_EXPORT SettingValidationResult : public ValidationResult {
 public:
  // Success (code 0, empty message) with an empty setting id.
  SettingValidationResult();
  // Success for the setting `settingId`.
  explicit SettingValidationResult(const std::string& settingId);
  SettingValidationResult(const std::string& settingId, std::int32_t resultCode,
                          const std::string& message);
  // Copy through the source's getters.
  SettingValidationResult(const SettingValidationResult& other);
  SettingValidationResult& operator=(const SettingValidationResult& other);
  ~SettingValidationResult() override;

  std::int32_t getResultCode() const override;
  std::string getMessage() const override;
  // True when the code is 0.
  bool successful() const override;
  std::string getSettingID() const;

 private:
  std::int32_t resultCode_ = 0;
  std::string message_;
  std::string settingId_;
};

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
