/*
 * Turns system error codes into message text and into exceptions of matching types, and reads the
 * environment and the current directory. An error raised through throwException passes to
 * throwExceptionV, which builds the message with systemMessage and picks the type by code.
 */
#include "winutil/RunTime.h"

#include "winutil/ErrorCodes.h"
#include "winutil/PathPolicy.h"
#include "winutil/Text.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <vector>

namespace winutil {

void systemMessage(std::uint32_t code, std::string& text) {
  if (!systemErrorText(code, text)) {
    // The number counts from 0x200 in the low word: 0x80040201 gives "#1".
    if (code >= 0x80040201u && code <= 0x8004FFFFu) {
      text = formatString("IDispatch error #%d", static_cast<int>(code & 0xFFFF) - 0x200);
    } else {
      text = formatString("Unknown error 0x%0" PRIX32, code);
    }
    return;
  }
  // Takes off one line ending, "\n" or "\r\n", so the text can stand inside a longer message.
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
}

std::string systemMessage(std::uint32_t code) {
  std::string text;
  systemMessage(code, text);
  return text;
}

std::string getEnvironmentVariable(const std::string& name) {
  // An unset variable and an impossible name both give an empty string.
  if (name.empty() || name.find('=') != std::string::npos) return std::string();
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

namespace RunTime {

// Here rather than beside the path policy, whose case folding (ICU) a program that only needs
// the current directory (the launcher) would otherwise load.
std::string currentDirectory() {
  std::vector<char> buffer(256);
  // Only ERANGE, a buffer too small, is worth another try: the sizes run 256, 514, 1030 and so on.
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2 + 2);
  }
  throwException("Unable to get current directory", win32FromErrno(errno));
}

void throwExceptionV(const char* format, std::uint32_t code, va_list args) {
  const std::string text = vaformat(format, args);
  // Code 0 means no system error, so no system text is added.
  if (code == 0) throw Error(text, 0);
  const std::string message = formatString("%s: (%d) %s", text.c_str(), static_cast<int>(code),
                                           systemMessage(code).c_str());
  switch (code) {
    case 2:
    case 3:
      throw PathNotFoundException(message, code);
    case 5:
      throw AccessDeniedException(message, code);
    case 6:
      throw InvalidHandleException(message, code);
    case 15:
    case 26:
    case 34:
    case 123:
    case 161:
    case 267:
      throw InvalidPathException(message, code);
    case 32:
    case 33:
    case 36:
      throw SharingViolationException(message, code);
    case 80:
    case 183:
      throw AlreadyExistsException(message, code);
    case 145:
      throw DirectoryNotEmptyException(message, code);
    case 1332:
      throw NoneMappedException(message, code);
    default:
      throw Error(message, code);
  }
}

void throwException(const char* format, std::uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  // throwExceptionV leaves only by throwing, so va_end has to run in the handler.
  try {
    throwExceptionV(format, code, args);
  } catch (...) {
    va_end(args);
    throw;
  }
}

}  // namespace RunTime
}  // namespace winutil
