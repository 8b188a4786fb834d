/*
 * The library's exception carries two texts built at construction, the message that what() returns
 * and a "[file:line]" tag that debug_info() returns, so both pointers stay valid until the object
 * is assigned to or destroyed.
 */
#include "xib/Util/Exception.h"

#include <sstream>

namespace Xib {
namespace Util {

Exception::Exception(const char* file, int line, const std::string& message)
    : std::exception(), message_(message) {
  std::ostringstream out;
  // A null file prints as nothing, giving for example "[:35]"; streaming a null character pointer
  // would be undefined behaviour.
  out << '[' << (file ? file : "") << ':' << line << ']';
  debug_ = out.str();
}

Exception::Exception(const Exception& other)
    : std::exception(other), message_(other.message_), debug_(other.debug_) {}

Exception& Exception::operator=(const Exception& other) {
  std::exception::operator=(other);
  if (&message_ != &other.message_) message_ = other.message_;
  if (&debug_ != &other.debug_) debug_ = other.debug_;
  return *this;
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return message_.c_str(); }

const char* Exception::debug_info() const noexcept { return debug_.c_str(); }

}  // namespace Util
}  // namespace Xib
