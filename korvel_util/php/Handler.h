// What every function of the module shares: the guarded body and the ways a failure reaches
// PHP.
//
// A handler runs in two kinds of frames that never mix. Engine calls (parsing arguments,
// building results, raising warnings and exceptions) happen in the handler's own frame, which
// holds no C++ object with a destructor: an engine bail-out (a fatal error raised by a user
// error handler, the memory limit) jumps over it and loses nothing. The library work runs in
// guarded(), which calls no engine function and leaves its outcome in the module's CallResult,
// from which the handler then copies.
#pragma once

#include "php_korvel_util.h"
#include "winutil/PublicOperation.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace korvel_util {
namespace php {

// The outcome of one guarded body. One per process: the engine runs one call at a time, and a
// handler copies what it needs before it can run PHP code again.
struct CallResult {
  std::string error;  // the failure's full message; empty on success
  bool outOfMemory = false;
  bool flag = false;
  std::string text;
  std::vector<std::string> list;
  std::vector<std::pair<const char*, std::int64_t>> numbers;
  std::vector<std::pair<const char*, std::string>> texts;

  void reset();
  bool failed() const { return outOfMemory || !error.empty(); }
};

CallResult& callResult();

// Runs body(CallResult&) as the guarded body of the handler named zifName: under the fault
// translator and a deferred cancelation point; what it throws becomes the message of a
// vexception whose trail ends with (zifName line `line`). True on success.
// With a detail, the last location carries that text (convention C's "Unable to ...").
template <class Body>
bool guarded(const char* zifName, int line, const char* detail, Body&& body) noexcept {
  CallResult& result = callResult();
  result.reset();
  try {
    try {
      winutil::publicOperation(winutil::vexception::location(detail, zifName, line),
                               [&] { body(result); });
    } catch (const winutil::vexception& e) {
      result.error = e.message();
      if (result.error.empty()) result.error = "Unexpected error";
    }
  } catch (...) {
    // Only the conversion itself can fail here: memory ran out.
    result.outOfMemory = true;
  }
  return !result.failed();
}

template <class Body>
bool guarded(const char* zifName, int line, Body&& body) noexcept {
  return guarded(zifName, line, "", std::forward<Body>(body));
}

// Whether the memory limit was reached. The engine reports an exhausted limit at its next safe
// point and lets allocations go on meanwhile (up to a hard limit that ends the process): a
// loop that allocates stops at once, frees what it built and returns.
#ifdef ZEND_HAS_OOM
inline bool memoryLimitReached() { return ZEND_HAS_OOM(); }
#else
inline bool memoryLimitReached() { return false; }
#endif

// The bytes of a PHP string, whole (binary-safe).
inline std::string bytesOf(const zend_string* s) { return std::string(ZSTR_VAL(s), ZSTR_LEN(s)); }

// The failure's message for PHP: UTF-8 with every line feed written "<br>".
zend_string* phpErrorText(const std::string& text);

// Convention A: an Exception (code 0) with the format's "%s" replaced by the failure's text;
// "Out of memory" when memory ran out.
void throwFailure(const char* format);
// Convention C: the failure's text to the log at Warning; nothing reaches PHP.
void logFailure();
// Convention B: a warning (the text alone, no function prefix) with the format's "%s" replaced by
// the failure's text.
void warnFailure(const char* format);

// The environment entries of a PHP array: string keys with string values; names that an
// environment cannot hold (empty, with "=" or NUL) and values with NUL are left out too.
std::vector<std::pair<std::string, std::string>> environmentEntries(zval* env);

// Registers the "process" resource type (module start-up).
void registerProcessResource(int moduleNumber);

// Exactly one argument, a string (with nonEmpty, not ""; with cString, free of NUL bytes): the
// engine's count error otherwise, then "Bad argument", or "<badArguments>() failed: bad
// argument(s)" when that is given. False when the call was answered that way.
bool oneString(zend_execute_data* execute_data, zend_string*& value, bool nonEmpty,
               const char* badArguments, bool cString = false);

// True when the text holds a NUL byte. A file, folder or account name or a password with one is
// refused: the system takes them as C strings, so the text would be cut short and stand for
// another file, or set a password that no login can present.
inline bool holdsNul(const zend_string* s) {
  return std::memchr(ZSTR_VAL(s), '\0', ZSTR_LEN(s)) != nullptr;
}

// Exception "Bad argument".
void throwBadArgument();
// Exception "<function>() failed: bad argument(s)".
void throwBadArguments(const char* function);

// The result's text as the PHP return value (binary-safe); frees the copy the module held.
void returnText(zval* returnValue);
// The result's list as a PHP list; empty texts are left out.
void returnList(zval* returnValue);

}  // namespace php
}  // namespace korvel_util
