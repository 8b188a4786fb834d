/*
 * Makes new GUID texts, turning the crypto library's own error into an Xib exception, and tests
 * whether a text parses as one.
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
