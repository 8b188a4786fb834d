/*
 * Creates, checks and normalises GUID text, turning a failure of the crypto library into the
 * project's own exception.
 */
#include "xib/Controller/GUID.h"

#include "korvel/crypto/Error.h"
#include "korvel/crypto/Uuid.h"
#include "xib/Util/Exception.h"

std::string createGUID() {
  try {
    return korvel::crypto::randomUuidText();
  } catch (const korvel::crypto::Error&) {
    XIB_THROW("Failed to create GUID");
  }
}

bool isValidGUID(std::string text) {
  korvel::crypto::Uuid uuid;
  return korvel::crypto::parseUuid(text.data(), text.size(), uuid);
}

// Text that is not a valid GUID comes back unchanged, without an error.
std::string normalGUID(const std::string& text) {
  if (!isValidGUID(text)) return text;
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}
