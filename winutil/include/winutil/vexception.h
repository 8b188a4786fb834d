// The utility library's exceptions.
//
// Every exception the library raises derives from winutil::Error (a std::runtime_error), the
// library's one root type: a caller that catches Error, std::runtime_error or std::exception
// sees them all. Two families sit under it:
// - vexception: a message plus a trail of source locations, oldest first; message() (and
//   what()) give the text followed by one "\n   at <detail>(<function> line <n>)" line per
//   location. vosexception adds the Win32 code of a failed system call; throwOSException picks
//   the subclass by code. A copy of any of them is a plain vexception (slicing is the rule:
//   the public-operation wrapper rethrows only the message and the trail).
// - the RunTime family (RunTime.h): narrow messages of the "%s: (%d) %s" form.
// All text is UTF-8. Exceptions are values owned by the thread that throws or catches them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace winutil {

// The library's root exception. code() is the Win32 code of the failure, 0 when none.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, std::uint32_t code = 0)
      : std::runtime_error(what), code_(code) {}
  std::uint32_t code() const noexcept { return code_; }

 protected:
  void setCode(std::uint32_t code) noexcept { code_ = code; }

 private:
  std::uint32_t code_;
};

class vexception : public Error {
 public:
  // One step of the trail: free text about the step (often empty), the function written
  // Class::method or as a bare name, and the source line.
  struct location {
    location(std::string detail, std::string function, std::int32_t line)
        : detail(std::move(detail)), function(std::move(function)), line(line) {}
    std::string detail;
    std::string function;
    std::int32_t line;
  };

  explicit vexception(const std::string& message);
  vexception(const std::string& message, const location& where);
  // A copy holds the message and the trail, and no code.
  vexception(const vexception& other);
  vexception& operator=(const vexception& other);
  ~vexception() override;

  // Appends a step at the end of the trail and returns this exception, so that a handler can
  // append and rethrow in one expression (which throws a plain vexception copy).
  vexception& addLocation(const location& where);

  // The text followed by the trail.
  std::string message() const { return full_; }
  const char* what() const noexcept override { return full_.c_str(); }
  // The text alone, and the trail.
  const std::string& text() const noexcept { return message_; }
  const std::vector<location>& locations() const noexcept { return locations_; }

 protected:
  vexception(const std::string& message, const location& where, std::uint32_t code);

 private:
  void appendLine(const location& where);

  std::string message_;
  std::vector<location> locations_;
  std::string full_;
};

// "<system text for code> (Error code <code>)" and, when text is given, " at <text>".
// A code without a system text gives "Unknown error" before the suffix.
std::string osErrorText(const char* text, std::uint32_t code);

class vosexception : public vexception {
 public:
  // text may be null. The message is osErrorText(text, code).
  vosexception(std::uint32_t code, const char* text, const location& where);
  vosexception(std::uint32_t code, const std::string& text, const location& where)
      : vosexception(code, text.c_str(), where) {}
  // Copies keep the code (a copy as vexception drops it).
  vosexception(const vosexception& other);
  vosexception& operator=(const vosexception& other);
  ~vosexception() override;
};

#define WINUTIL_OS_EXCEPTION(Name)                                    \
  class Name : public vosexception {                                  \
   public:                                                            \
    Name(std::uint32_t code, const char* text, const location& where) \
        : vosexception(code, text, where) {}                          \
    Name(const Name&) = default;                                      \
    Name& operator=(const Name&) = default;                           \
    ~Name() override;                                                 \
  }

WINUTIL_OS_EXCEPTION(VFileNotFoundException);            // 2
WINUTIL_OS_EXCEPTION(VPathNotFoundException);            // 3
WINUTIL_OS_EXCEPTION(VAccessDeniedException);            // 5
WINUTIL_OS_EXCEPTION(VOutOfMemoryException);             // 14
WINUTIL_OS_EXCEPTION(VSharingViolationException);        // 32
WINUTIL_OS_EXCEPTION(VEOFException);                     // 38
WINUTIL_OS_EXCEPTION(VFileExistsException);              // 80
WINUTIL_OS_EXCEPTION(VInsufficientBufferException);      // 122
WINUTIL_OS_EXCEPTION(VAlreadyExistsException);           // 183
WINUTIL_OS_EXCEPTION(VServiceDoesNotExistException);     // 1060
WINUTIL_OS_EXCEPTION(VServiceMarkedForDeleteException);  // 1072
WINUTIL_OS_EXCEPTION(VServiceAlreadyExistsException);    // 1073
WINUTIL_OS_EXCEPTION(VPasswordTooShortException);        // 2245
#undef WINUTIL_OS_EXCEPTION

// An argument that cannot be used.
class ArgumentException : public vexception {
 public:
  using vexception::vexception;
  ArgumentException(const ArgumentException&) = default;
  ~ArgumentException() override;
};

// A processor fault turned into an exception; message() is "C structured exception: 0x<code>"
// in lower-case hexadecimal.
class cwrpexception : public Error {
 public:
  explicit cwrpexception(std::uint32_t code);
  std::string message() const { return what(); }
};

// Throws the vosexception subclass for the code, built with (code, text, where). text may be null.
[[noreturn]] void throwOSException(const char* text, std::uint32_t code,
                                   const vexception::location& where);
[[noreturn]] inline void throwOSException(const std::string& text, std::uint32_t code,
                                          const vexception::location& where) {
  throwOSException(text.c_str(), code, where);
}
// throwOSException with the Win32 code of the current errno.
[[noreturn]] void throwLastError(const std::string& text, const vexception::location& where);
// A plain vexception with the text of code 14 and no trail; for failed allocations.
[[noreturn]] void throwOutOfMemory();

}  // namespace winutil

// A location of the current line: WINUTIL_LOCATION("detail", "Class::method").
#define WINUTIL_LOCATION(detail, function) \
  ::winutil::vexception::location((detail), (function), __LINE__)
