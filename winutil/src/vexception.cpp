/*
 * Builds exceptions that carry a message and the source locations they passed through, and chooses
 * which class to throw for a Win32 error code. throwLastError translates errno and hands over to
 * throwOSException, which throws the class for that code; the vosexception constructor makes the
 * message with osErrorText. Code that catches such an exception can add its own location before
 * passing it on. Each location goes both into the list and into the full text, so the two have to
 * change together.
 */
#include "winutil/vexception.h"

#include "winutil/ErrorCodes.h"
#include "winutil/Text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace winutil {

vexception::vexception(const std::string& message)
    : Error(std::string()), message_(message), full_(message) {}

vexception::vexception(const std::string& message, const location& where)
    : vexception(message, where, 0) {}

// The base gets an empty text because the text is held here: message_ stays as given, while full_
// gains one line per location.
vexception::vexception(const std::string& message, const location& where, std::uint32_t code)
    : Error(std::string(), code), message_(message), full_(message) {
  locations_.push_back(where);
  appendLine(where);
}

// The error code is not copied at this level, so a derived class that needs it has to set it
// again, as vosexception does.
vexception::vexception(const vexception& other)
    : Error(std::string()),
      message_(other.message_),
      locations_(other.locations_),
      full_(other.full_) {}

vexception& vexception::operator=(const vexception& other) {
  message_ = other.message_;
  locations_ = other.locations_;
  full_ = other.full_;
  return *this;
}

vexception::~vexception() = default;

// Returns the same object, so calls can be chained and a handler can extend the exception it
// caught by reference.
vexception& vexception::addLocation(const location& where) {
  locations_.push_back(where);
  appendLine(where);
  return *this;
}

void vexception::appendLine(const location& where) {
  full_ += "\n   at ";
  full_ += where.detail;
  full_ += '(';
  full_ += where.function;
  full_ += " line ";
  full_ += std::to_string(where.line);
  full_ += ')';
}

// Code 5 with text "open" gives the system's wording followed by " (Error code 5) at open"; a null
// text leaves out the " at" part.
std::string osErrorText(const char* text, std::uint32_t code) {
  std::string suffix = formatString(" (Error code %" PRIu32 ")", code);
  if (text != nullptr) {
    suffix += " at ";
    suffix += text;
  }
  std::string system;
  // A code without a system text still yields a usable message, as the suffix keeps the number.
  // Line breaks at the end of a found text are removed so that the suffix stays on the same line.
  if (!systemErrorText(code, system)) return "Unknown error" + suffix;
  while (!system.empty() && (system.back() == '\r' || system.back() == '\n')) system.pop_back();
  return system + suffix;
}

vosexception::vosexception(std::uint32_t code, const char* text, const location& where)
    : vexception(osErrorText(text, code), where, code) {}

// The base copy leaves the code behind, so it is taken from the source here.
vosexception::vosexception(const vosexception& other) : vexception(other) { setCode(other.code()); }

vosexception& vosexception::operator=(const vosexception& other) {
  vexception::operator=(other);
  setCode(other.code());
  return *this;
}

vosexception::~vosexception() = default;
VFileNotFoundException::~VFileNotFoundException() = default;
VPathNotFoundException::~VPathNotFoundException() = default;
VAccessDeniedException::~VAccessDeniedException() = default;
VOutOfMemoryException::~VOutOfMemoryException() = default;
VSharingViolationException::~VSharingViolationException() = default;
VEOFException::~VEOFException() = default;
VFileExistsException::~VFileExistsException() = default;
VInsufficientBufferException::~VInsufficientBufferException() = default;
VAlreadyExistsException::~VAlreadyExistsException() = default;
VServiceDoesNotExistException::~VServiceDoesNotExistException() = default;
VServiceMarkedForDeleteException::~VServiceMarkedForDeleteException() = default;
VServiceAlreadyExistsException::~VServiceAlreadyExistsException() = default;
VPasswordTooShortException::~VPasswordTooShortException() = default;
ArgumentException::~ArgumentException() = default;

namespace {
std::string structuredText(std::uint32_t code) {
  // The longest result takes 26 characters, 8 hex digits and the terminator, 35 bytes in all.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "C structured exception: 0x%" PRIx32, code);
  return buffer;
}
}  // namespace

cwrpexception::cwrpexception(std::uint32_t code) : Error(structuredText(code), code) {}

// Never returns, since every branch throws. A new specific class needs its case here, or its code
// ends up as a plain vosexception.
void throwOSException(const char* text, std::uint32_t code, const vexception::location& where) {
  using namespace win32;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      throw VFileNotFoundException(code, text, where);
    case ERROR_PATH_NOT_FOUND:
      throw VPathNotFoundException(code, text, where);
    case ERROR_ACCESS_DENIED:
      throw VAccessDeniedException(code, text, where);
    case ERROR_OUTOFMEMORY:
      throw VOutOfMemoryException(code, text, where);
    case ERROR_SHARING_VIOLATION:
      throw VSharingViolationException(code, text, where);
    case ERROR_HANDLE_EOF:
      throw VEOFException(code, text, where);
    case ERROR_FILE_EXISTS:
      throw VFileExistsException(code, text, where);
    case ERROR_INSUFFICIENT_BUFFER:
      throw VInsufficientBufferException(code, text, where);
    case ERROR_ALREADY_EXISTS:
      throw VAlreadyExistsException(code, text, where);
    case ERROR_SERVICE_DOES_NOT_EXIST:
      throw VServiceDoesNotExistException(code, text, where);
    case ERROR_SERVICE_MARKED_FOR_DELETE:
      throw VServiceMarkedForDeleteException(code, text, where);
    case ERROR_SERVICE_EXISTS:
      throw VServiceAlreadyExistsException(code, text, where);
    case NERR_PasswordTooShort:
      throw VPasswordTooShortException(code, text, where);
    default:
      throw vosexception(code, text, where);
  }
}

void throwLastError(const std::string& text, const vexception::location& where) {
  // errno is read before any other call here can overwrite it.
  const std::uint32_t code = win32FromErrno(errno);
  throwOSException(text.c_str(), code, where);
}

// The code appears only in the message text: this constructor takes neither a code nor a location.
void throwOutOfMemory() { throw vexception(osErrorText(nullptr, win32::ERROR_OUTOFMEMORY)); }

}  // namespace winutil
