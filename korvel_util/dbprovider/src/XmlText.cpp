/*
 * Starts libxml2 and tests whether text is valid UTF-8 free of characters that XML 1.0 forbids.
 */
#include "XmlText.h"

#include "winutil/Text.h"

#include <libxml/parser.h>

namespace korvel_util {

void initXmlLibrary() { xmlInitParser(); }

bool isXmlText(const std::string& text) {
  if (!winutil::isValidUtf8(text)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With a signed char, bytes from 0x80 up would be negative and pass for control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      // The mask drops the lowest bit, so third bytes BE and BF both match, while EF BF BD gives
      // BC and passes.
      return false;
    }
  }
  return true;
}

}  // namespace korvel_util
