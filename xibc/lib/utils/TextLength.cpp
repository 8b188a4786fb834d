#include "utils/TextLength.h"

#include <unicode/ustring.h>

#include <cstdint>
#include <limits>

namespace Xib {
namespace Util {

std::size_t utf16Length(const std::string& value) {
  if (value.empty()) return 0;
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return value.size();
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, value.data(), static_cast<int32_t>(value.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return value.size();
  return static_cast<std::size_t>(length);
}

bool isUtf8(const std::string& value) {
  if (value.empty()) return true;
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, value.data(), static_cast<int32_t>(value.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

}  // namespace Util
}  // namespace Xib
