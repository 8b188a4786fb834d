#include "xib/Controller/GUID.h"

#include "xib/Util/Exception.h"

#include <uuid.h>

std::string createGUID() {
  uuid_t id;
  uuid_generate_random(id);
  // libuuid reports no failure; a nil result is the one sign that nothing was generated.
  if (uuid_is_null(id)) XIB_THROW("Failed to create GUID");
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

// Checked here rather than with uuid_parse, which reads a C string and so would stop at an
// embedded NUL.
bool isValidGUID(std::string text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}
