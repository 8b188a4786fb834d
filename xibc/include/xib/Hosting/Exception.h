// The exception that the panel's implementations of the hosting interfaces raise: an error
// code, a message and a repair message (how the user can put things right). libxib never
// raises it and never catches it by type; its catch-all handlers log and rethrow it.
// Deliberately not a std::exception.
#pragma once

#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Hosting {

class XIB_EXPORT Exception {
 public:
  explicit Exception(int code);
  Exception(int code, const std::string& message);
  Exception(int code, const std::string& message, const std::string& repairMessage);
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  virtual ~Exception();

  virtual std::int32_t getErrorCode() const;
  virtual std::string getErrorMessage() const;
  virtual std::string getRepairMessage() const;

 private:
  std::int32_t code_;
  std::string message_;
  std::string repairMessage_;
};

}  // namespace Hosting
}  // namespace Xib
