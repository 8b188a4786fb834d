// The result of validating one value: a code (0 is success) and a message.
// An interface without state; deleting through it destroys the object by its dynamic type.
#pragma once

#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Controller {
namespace Validation {

class XIB_EXPORT ValidationResult {
 public:
  ValidationResult() = default;
  ValidationResult(const ValidationResult&) = default;
  ValidationResult& operator=(const ValidationResult&) { return *this; }

  virtual std::int32_t getResultCode() const = 0;
  virtual std::string getMessage() const = 0;
  virtual bool successful() const = 0;
  virtual ~ValidationResult();
};

}  // namespace Validation
}  // namespace Controller
}  // namespace Xib
