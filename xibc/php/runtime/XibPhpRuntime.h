// The binding run time of xib_php: the type table, the resources that carry library objects,
// the two conversions between PHP values and typed pointers, and the pieces every generated
// wrapper is made of (argument fetching, results, the exception boundary).
//
// Everything runs on the request thread of the non-thread-safe engine; nothing here locks.
// No function here raises a fatal engine error: failures become PHP exceptions (TypeError,
// ArgumentCountError, ValueError, Exception), so C++ destructors always run.
#pragma once

extern "C" {
#include <php.h>
#include <zend_exceptions.h>
}

#include "TypeRuntime.h"
#include "xib/Hosting/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace Swig {

// Not a std::exception: a wrapper turns it into a PHP Error.
class DirectorException {
 public:
  // The prefix, then one blank and the detail when there is one; stored in the wrapper error
  // state as well.
  DirectorException(int code, const char* prefix, const std::string& detail);
  const std::string& getMessage() const { return text_; }
  int getCode() const { return code_; }

 private:
  int code_;
  std::string text_;
};

class DirectorPureVirtualException : public DirectorException {
 public:
  explicit DirectorPureVirtualException(const std::string& qualifiedName)
      : DirectorException(1, "SWIG director pure virtual method called", qualifiedName),
        name_(qualifiedName) {}
  const std::string& qualifiedName() const { return name_; }

 private:
  std::string name_;
};

class Director;

}  // namespace Swig

namespace xibphp {

// An exit() or a bailout (fatal error) of the engine in flight through libxib.
struct EngineAbort {};

// An engine abort in flight through libxib (set by the directors, Directors.cpp).
enum class Abort { kNone, kExit, kBailout };
extern Abort gAbort;

// Whether an engine abort is in flight: directors then call no PHP.
inline bool engineAbortPending() { return gAbort != Abort::kNone; }
void reraisePendingEngineAbort();
// Called by every wrapper after its locals are gone: re-raises an abort that came through the
// call (a bailout jumps on to the engine; an exit stays the pending exception).
inline void reraiseEngineAbort() {
  if (UNEXPECTED(gAbort != Abort::kNone)) reraisePendingEngineAbort();
}

// Raises the PHP Error of a pure-virtual up-call and notes it, so that a director whose PHP
// method ends in it passes the same error on instead of a hosting failure.
void raisePureVirtualError(const Swig::DirectorPureVirtualException& e);

}  // namespace xibphp

namespace xibphp {

// ---- errors ------------------------------------------------------------------------------
// Each stores the message in WrapperError and raises the PHP exception; the wrapper returns.
void raiseArgumentTypeError(uint32_t argument, const char* cname, const TypeDescriptor* expected);
void raiseNullSelf();
void raiseNoMatch(const char* cname);
void raiseValueError(uint32_t argument, const char* cname, const char* what);
void throwPhpException(const char* message, zend_long code);

// Raises the PHP exception of a hosting exception: its message (taken first) and its code.
void throwHostingException(const Xib::Hosting::Exception& e);

// The one exception boundary of every wrapper: whatever the call throws becomes a PHP
// exception, so no C++ exception reaches the engine. Xib::Hosting::Exception, which is no
// std::exception, keeps its message and code whatever the wrapper's guard kind (its own guard
// catches it first; for the others this boundary is where an exception their guard does not
// name ends up); a std::exception gives what() and code 0; a director's exception (a
// pure-virtual up-call) a PHP Error with its text; anything else "C++ exception thrown". An
// engine abort (exit, fatal error) that came through the call raises nothing here: the wrapper
// re-raises it with reraiseEngineAbort once its locals are gone. Returns false when the call
// threw.
template <typename F>
bool guarded(F&& call) {
  try {
    call();
    return true;
  } catch (const EngineAbort&) {
  } catch (const Swig::DirectorPureVirtualException& e) {
    if (!engineAbortPending()) raisePureVirtualError(e);
  } catch (const Swig::DirectorException& e) {
    if (!engineAbortPending()) {
      setWrapperError(e.getMessage());
      zend_throw_error(nullptr, "%s", e.getMessage().c_str());
    }
  } catch (const Xib::Hosting::Exception& e) {
    if (!engineAbortPending()) throwHostingException(e);
  } catch (const std::exception& e) {
    if (!engineAbortPending()) {
      throwPhpException(e.what() != nullptr ? e.what() : "C++ exception thrown", 0);
    }
  } catch (...) {
    if (!engineAbortPending()) throwPhpException("C++ exception thrown", 0);
  }
  return false;
}

// ---- arguments ---------------------------------------------------------------------------
inline uint32_t argCount(zend_execute_data* ex) { return ZEND_CALL_NUM_ARGS(ex); }
inline zval* arg(zend_execute_data* ex, uint32_t i) {
  zval* v = ZEND_CALL_ARG(ex, i + 1);
  ZVAL_DEREF(v);
  return v;
}
// Resets the error state and checks the count; ArgumentCountError otherwise.
inline bool begin(zend_execute_data* ex, uint32_t count) {
  resetWrapperError();
  if (EXPECTED(argCount(ex) == count)) return true;
  zend_wrong_parameters_count_error(count, count);
  return false;
}

// The resources of a call's object arguments, each held (one reference more) from its
// conversion until the wrapper returns. Converting a later argument can run PHP code (an error
// handler, __toString) that drops the last PHP reference to an earlier one; held, its object
// outlives the call instead of being freed under it.
template <std::size_t N>
class ResourceHold {
 public:
  ResourceHold() = default;
  ResourceHold(const ResourceHold&) = delete;
  ResourceHold& operator=(const ResourceHold&) = delete;
  ~ResourceHold() {
    for (std::size_t i = 0; i < count_; ++i) {
      // The engine's own release, called only when this is the last reference.
      if (EXPECTED(GC_REFCOUNT(held_[i]) > 1)) {
        GC_DELREF(held_[i]);
      } else {
        zend_list_delete(held_[i]);
      }
    }
  }
  void hold(zend_resource* res) {
    if (res == nullptr || count_ == N) return;
    GC_ADDREF(res);
    held_[count_++] = res;
  }
  // The first held resource: self's, for a method (the keeper of a borrowed result).
  zend_resource* first() const { return count_ > 0 ? held_[0] : nullptr; }

 private:
  zend_resource* held_[N] = {};
  std::size_t count_ = 0;
};

// A pending PHP exception after a conversion (raised by it, or by an error handler it ran):
// the wrapper returns before the native call.
inline bool conversionFailed() { return UNEXPECTED(EG(exception) != nullptr); }

template <typename T, typename Hold>
T* argSelf(zend_execute_data* ex, uint32_t i, const char* cname, TypeDescriptor* type, Hold& hold) {
  void* p = nullptr;
  zend_resource* res = nullptr;
  if (zvalToPointerFast(arg(ex, i), &p, type, &res) < 0) {
    raiseArgumentTypeError(i + 1, cname, type);
    return nullptr;
  }
  if (p == nullptr) {
    raiseNullSelf();
    return nullptr;
  }
  hold.hold(res);
  return static_cast<T*>(p);
}
// A reference or by-value object argument: null is the type error too.
template <typename T, typename Hold>
T* argObject(zend_execute_data* ex, uint32_t i, const char* cname, TypeDescriptor* type,
             Hold& hold) {
  void* p = nullptr;
  zend_resource* res = nullptr;
  if (zvalToPointerFast(arg(ex, i), &p, type, &res) < 0 || p == nullptr) {
    raiseArgumentTypeError(i + 1, cname, type);
    return nullptr;
  }
  hold.hold(res);
  return static_cast<T*>(p);
}
// The scalar conversions: false when the conversion left a PHP exception pending.
bool argString(zend_execute_data* ex, uint32_t i, std::string& out);
// A cstring argument: PHP null is a null pointer; the text lives in holder.
bool argCString(zend_execute_data* ex, uint32_t i, std::string& holder, const char*& out);
// A parameter of 32 bits: the PHP value converted to an integer, refused with ValueError
// outside [-2^31, 2^32-1] instead of wrapping.
bool argInt32(zend_execute_data* ex, uint32_t i, const char* cname, int64_t& out);
bool argInt64(zend_execute_data* ex, uint32_t i, int64_t& out);
bool argLong(zend_execute_data* ex, uint32_t i, zend_long& out);
bool argBool(zend_execute_data* ex, uint32_t i, bool& out);

// ---- memory --------------------------------------------------------------------------------
// Whether `bytes` more, allocated by C++ for PHP (container storage, copied strings), fit in
// what the request's memory_limit leaves; the engine does not count that memory itself.
bool fitsMemoryLimit(std::size_t bytes);

// Dispatcher tests: no conversion.
bool testObject(zval* v, TypeDescriptor* type);
inline bool testString(zval* v) { return Z_TYPE_P(v) == IS_STRING; }
inline bool testLong(zval* v) { return Z_TYPE_P(v) == IS_LONG; }
inline bool testBool(zval* v) { return Z_TYPE_P(v) == IS_TRUE || Z_TYPE_P(v) == IS_FALSE; }

// ---- results -----------------------------------------------------------------------------
inline void returnString(zval* return_value, const std::string& s) {
  RETVAL_STRINGL(s.data(), s.size());
}
inline void returnLong(zval* return_value, int64_t v) { RETVAL_LONG(static_cast<zend_long>(v)); }
inline void returnBool(zval* return_value, bool v) { RETVAL_BOOL(v); }
// A 64-bit result: an integer within the 32-bit range, else its decimal text, as callers
// written for 32-bit integers read it.
void returnInt64(zval* return_value, int64_t v);
inline void returnNew(zval* return_value, void* made, TypeDescriptor* type) {
  pointerToZval(return_value, made, type, 1);
}
// A reference into self's object: borrowed, and self's resource (keeper) stays alive as long
// as it.
inline void returnBorrowed(zval* return_value, void* pointer, TypeDescriptor* type,
                           zend_resource* keeper) {
  pointerToZval(return_value, pointer, type, 0, keeper);
}

}  // namespace xibphp
