/*
 * Turns PHP arguments into C++ values, wide integers into PHP results, and failures into PHP
 * errors. The argument readers return false when a conversion failed or a range error was raised,
 * and the caller must then leave the output unused. Type and value errors leave their text in
 * WrapperError, while the two exception helpers throw without touching it.
 */
#include "XibPhpRuntime.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include <php_globals.h>
#include <zend_interfaces.h>
}

namespace xibphp {

// ---- errors ------------------------------------------------------------------------------

void raiseArgumentTypeError(uint32_t argument, const char* cname, const TypeDescriptor* expected) {
  raiseTypeError("Type error in argument " + std::to_string(argument) + " of " + cname +
                 ". Expected SWIGTYPE" + expected->mangledName);
}

void raiseNullSelf() { raiseTypeError("this pointer is NULL"); }

void raiseNoMatch(const char* cname) {
  raiseTypeError(std::string("No matching function for overloaded '") + cname + "'");
}

void raiseValueError(uint32_t argument, const char* cname, const char* what) {
  setWrapperError(std::string(cname) + "(): Argument #" + std::to_string(argument) + " " + what);
  zend_value_error("%s", WrapperError.message);
}

void throwPhpException(const char* message, zend_long code) {
  // With a null class the engine throws its base Exception.
  zend_throw_exception(nullptr, message, code);
}

void throwHostingException(const Xib::Hosting::Exception& e) {
  // Both are virtual and may be a PHP implementation's: a failure here still raises.
  std::string message;
  zend_long code = 0;
  try {
    message = e.getErrorMessage();
    code = e.getErrorCode();
  } catch (...) {
    // Both are set again, since the message may have been read before getErrorCode threw.
    message = "C++ exception thrown";
    code = 0;
  }
  zend_throw_exception(nullptr, message.c_str(), code);
}

// ---- arguments ---------------------------------------------------------------------------

bool argString(zend_execute_data* ex, uint32_t i, std::string& out) {
  zval* v = arg(ex, i);
  if (EXPECTED(Z_TYPE_P(v) == IS_STRING)) {
    out.assign(Z_STRVAL_P(v), Z_STRLEN_P(v));
    return true;
  }
  // Converting an object can run its __toString, which may throw. The string is released in either
  // case, and out is assigned only on success.
  zend_string* s = zval_get_string(v);
  if (!conversionFailed()) out.assign(ZSTR_VAL(s), ZSTR_LEN(s));
  zend_string_release(s);
  return !conversionFailed();
}

// PHP null becomes a null pointer, distinct from an empty string. Otherwise out points into
// holder, which must live, unchanged, as long as out is used.
bool argCString(zend_execute_data* ex, uint32_t i, std::string& holder, const char*& out) {
  out = nullptr;
  if (Z_TYPE_P(arg(ex, i)) == IS_NULL) return true;
  if (!argString(ex, i, holder)) return false;
  out = holder.c_str();
  return true;
}

bool argInt32(zend_execute_data* ex, uint32_t i, const char* cname, int64_t& out) {
  const zend_long v = zval_get_long(arg(ex, i));
  if (conversionFailed()) return false;
  // The range covers signed and unsigned 32-bit values together, so both -1 and 4294967295 pass
  // and arrive unchanged in the 64-bit output.
  if (v < static_cast<zend_long>(std::numeric_limits<int32_t>::min()) ||
      v > static_cast<zend_long>(std::numeric_limits<uint32_t>::max())) {
    raiseValueError(i + 1, cname, "must be between -2147483648 and 4294967295");
    return false;
  }
  out = v;
  return true;
}

bool argInt64(zend_execute_data* ex, uint32_t i, int64_t& out) {
  zval* v = arg(ex, i);
  if (Z_TYPE_P(v) == IS_DOUBLE) {
    out = zend_dval_to_lval(Z_DVAL_P(v));
    return true;
  }
  if (Z_TYPE_P(v) == IS_STRING) {
    // strtoll reports overflow only through errno, so an old value has to be cleared. Text it
    // can't read whole goes to PHP's own conversion: "12abc" stops at the a and ends up as 12.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(Z_STRVAL_P(v), &end, 10);
    if (errno == 0 && end != Z_STRVAL_P(v) && *end == '\0') {
      out = parsed;
      return true;
    }
  }
  out = zval_get_long(v);
  return !conversionFailed();
}

bool argLong(zend_execute_data* ex, uint32_t i, zend_long& out) {
  out = zval_get_long(arg(ex, i));
  return !conversionFailed();
}

bool argBool(zend_execute_data* ex, uint32_t i, bool& out) {
  out = zend_is_true(arg(ex, i));
  return !conversionFailed();
}

// ---- results -----------------------------------------------------------------------------

void returnInt64(zval* return_value, int64_t v) {
  // 2147483647 is returned as an integer, 2147483648 as the string "2147483648", which argInt64
  // reads back.
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
    RETVAL_LONG(static_cast<zend_long>(v));
    return;
  }
  const std::string text = std::to_string(v);
  RETVAL_STRINGL(text.data(), text.size());
}

// ---- memory --------------------------------------------------------------------------------

bool fitsMemoryLimit(std::size_t bytes) {
  const zend_long limit = PG(memory_limit);
  if (limit <= 0) return true;  // -1: no limit
  const std::size_t used = zend_memory_usage(false);
  const auto cap = static_cast<std::size_t>(limit);
  // used is compared first because cap - used would wrap. With a cap of 100 and 90 used, 10 bytes
  // fit and 11 do not.
  return used <= cap && bytes <= cap - used;
}

// PHP null passes for every type, because zvalToPointer accepts it.
bool testObject(zval* v, TypeDescriptor* type) {
  void* p = nullptr;
  return zvalToPointer(v, &p, type) == 0;
}

}  // namespace xibphp
