// The exception type of libxib: a message and the throw site ("[file:line]").
//
// Thrown by value and caught by reference, as Xib::Util::Exception or std::exception. Objects
// are independent values: copying, throwing and destroying them touches no shared state.
#pragma once

#include "xib/xib_export.h"

#include <exception>
#include <string>

namespace Xib {
namespace Util {

class XIB_EXPORT Exception : public std::exception {
 public:
  // `file` is written into the debug text exactly as given (normally __FILE__).
  Exception(const char* file, int line, const std::string& message);
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  // The message given to the constructor; valid while the object lives.
  const char* what() const noexcept override;
  // The throw site as "[" file ":" line "]"; valid while the object lives.
  virtual const char* debug_info() const noexcept;

 private:
  std::string message_;
  std::string debug_;
};

}  // namespace Util
}  // namespace Xib

// Throws Xib::Util::Exception at the current source location.
#define XIB_THROW(message) throw ::Xib::Util::Exception(__FILE__, __LINE__, (message))
