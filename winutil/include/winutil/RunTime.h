// Run-time errors: a Win32 code turned into a typed exception with a readable message.
// Every class here derives from winutil::Error (so from std::runtime_error) and carries its
// narrow message; code() gives the code it was raised with.
#pragma once

#include "winutil/vexception.h"

#include <cstdarg>
#include <cstdint>
#include <string>

namespace winutil {
namespace RunTime {

#define WINUTIL_RUNTIME_EXCEPTION(Name)                                                         \
  class Name : public Error {                                                                   \
   public:                                                                                      \
    explicit Name(const std::string& message, std::uint32_t code = 0) : Error(message, code) {} \
  }

WINUTIL_RUNTIME_EXCEPTION(PathNotFoundException);       // 2, 3
WINUTIL_RUNTIME_EXCEPTION(AccessDeniedException);       // 5
WINUTIL_RUNTIME_EXCEPTION(InvalidHandleException);      // 6
WINUTIL_RUNTIME_EXCEPTION(InvalidPathException);        // 15, 26, 34, 123, 161, 267
WINUTIL_RUNTIME_EXCEPTION(SharingViolationException);   // 32, 33, 36
WINUTIL_RUNTIME_EXCEPTION(AlreadyExistsException);      // 80, 183
WINUTIL_RUNTIME_EXCEPTION(DirectoryNotEmptyException);  // 145
WINUTIL_RUNTIME_EXCEPTION(NoneMappedException);         // 1332
WINUTIL_RUNTIME_EXCEPTION(PathNotAllowedException);     // raised by the path policy only
#undef WINUTIL_RUNTIME_EXCEPTION

// Formats the text; code 0 throws winutil::Error with the text alone; any other code throws
// "<text>: (<code as signed decimal>) <systemMessage(code)>" in the class the code selects
// (winutil::Error for codes without a class).
[[noreturn]] void throwException(const char* format, std::uint32_t code, ...)
    __attribute__((format(printf, 1, 3)));
[[noreturn]] void throwExceptionV(const char* format, std::uint32_t code, va_list args)
    __attribute__((format(printf, 1, 0)));

}  // namespace RunTime

// The system's message for the code without its trailing line break; "IDispatch error #n" for
// 0x80040201-0x8004FFFF and "Unknown error 0x%0lX" for other codes without a message.
void systemMessage(std::uint32_t code, std::string& text);
std::string systemMessage(std::uint32_t code);

// The value of a process environment variable, empty when it is not set. Names are
// case-sensitive.
std::string getEnvironmentVariable(const std::string& name);

}  // namespace winutil
