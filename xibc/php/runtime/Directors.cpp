/*
 * Lets C++ objects whose virtual methods are implemented in PHP call back into PHP, and brings
 * results and failures back as C++ values and exceptions. The virtual methods near the end pass a
 * slot number, a PHP method name and a type descriptor towards Director::upcall, which builds the
 * arguments, runs the method under the engine's bailout guard, converts the result and throws only
 * after the guard is left. An exit or fatal error is parked in gAbort, travels over the library's
 * frames as EngineAbort, and is handed back by reraisePendingEngineAbort. PHP values that C++ goes
 * on pointing at are held in gPins until releaseRequestPins empties it at request end.
 */
#include "Directors.h"

#include <cstring>
#include <unordered_map>
#include <utility>

extern "C" {
#include <zend_exceptions.h>
#include <zend_interfaces.h>
#include <zend_observer.h>
}

// Descriptors of the generated type table that up-calls hand over or expect back.
extern xibphp::TypeDescriptor SWIGTYPE_p_std__vectorT_Xib__Registry__Tag_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Controller__Registry;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Hosting__ResourceBrokerFactory;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Util__SharedListT_std__string_t;
extern xibphp::TypeDescriptor
    SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Provision__ResourceConfiguration;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Hosting__Issue_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Provision__Issue_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Util__SharedListT_Xib__Provision__ResourceTemplate_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Hosting__Resource;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Provision__Resource;
extern xibphp::TypeDescriptor
    SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__Resource_t_t;
extern xibphp::TypeDescriptor
    SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Provision__Resource_t_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_boost__shared_ptrT_Xib__Provision__Resource_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_boost__optionalT_std__string_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_boost__optionalT_Xib__Provision__ResourceDescriptor_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Util__SharedMapT_std__string_std__string_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Hosting__Code;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Hosting__CodeExecutionResult;
extern xibphp::TypeDescriptor SWIGTYPE_p_boost__optionalT_Xib__Hosting__URLMapping_t;
extern xibphp::TypeDescriptor SWIGTYPE_p_Xib__Util__SharedListT_Xib__Hosting__ScriptingEngine_t;

namespace Swig {

// Building the exception also records its text as the wrapper error, so the record exists even if
// the exception is caught on the way. The detail is joined with one space: prefix "A" and detail
// "b" give "A b", while an empty detail leaves "A" with no trailing space.
DirectorException::DirectorException(int code, const char* prefix, const std::string& detail)
    : code_(code), text_(prefix) {
  if (!detail.empty()) text_ += " " + detail;
  xibphp::setWrapperError(text_);
}

}  // namespace Swig

namespace xibphp {

void forgetPureVirtualError();

// Set by Director::upcall just before it throws EngineAbort, and taken back to kNone by
// reraisePendingEngineAbort or, at the latest, by releaseRequestPins, so that one request's abort
// cannot stop the next one's up-calls.
Abort gAbort = Abort::kNone;

namespace {

// Values kept alive until the request ends; allocated once, never freed (like the type
// table's maps), emptied at request end.
std::vector<zval>* gPins = nullptr;

// The PHP Error that a pure-virtual up-call raised, and its text.
zend_object* gPureVirtualError = nullptr;
// Kept apart from the Error object because upcall releases that object inside the guard and needs
// the text afterwards, when it throws the C++ exception again.
std::string* gPureVirtualText = nullptr;

// Used when there is no PHP exception to take a message from: the method could not be called, or a
// C++ exception ended the guarded block.
const char kHostingFailure[] = "[XIB] Hosting exception thrown.";
// The one code for failed calls and for results of the wrong type; only the message tells these
// two apart.
constexpr std::int32_t kHostingFailureCode = 1000000;

// Runs `body` under the engine's bailout guard. `body` throws no C++ exception: one leaving
// the guarded block would leave the engine's jump buffer pointing into a dead frame. A bailout
// inside (a fatal error: memory_limit, time limit) comes back as false, never as a jump over
// libxib's frames.
// `body` runs in a frame of its own, never inlined into the guard's: none of its variables
// lives in the frame that the bailout's longjmp returns to, where their registers would not be
// restored.
template <typename F>
__attribute__((noinline)) void runOutsideGuardFrame(F& body) {
  body();
}

// Returns true when the body ran to its end and false after a bailout. The body has to report
// everything else through variables it captures by reference, since neither a result nor an
// exception may leave it.
template <typename F>
bool underEngineGuard(F&& body) {
  // Changed only after the jump has landed, so its value is well defined on both paths.
  bool bailedOut = false;
  // Saved before the jump point and not changed after it, so it is still valid after the longjmp.
  // A bailout clears the engine's current frame; without putting it back, the C++ code that
  // continues from here would run with no PHP frame beneath it.
  zend_execute_data* frame = EG(current_execute_data);
  zend_try { runOutsideGuardFrame(body); }
  zend_catch {
    bailedOut = true;
    EG(current_execute_data) = frame;
  }
  // Puts the previous jump buffer back on both paths, so that a later bailout reaches the outer
  // guard and not this finished frame. The return therefore has to stay after it.
  zend_end_try();
  return !bailedOut;
}

// The "message" of a thrown Exception or Error, read in the scope of the class that declares
// it (Error's is not visible from Exception's scope).
std::string exceptionMessage(zend_object* ex) {
  // A throwable descends from one of these two classes, so whatever is not an Exception is read as
  // an Error. A TypeError, for example, is read in the scope of Error.
  zend_class_entry* base =
      instanceof_function(ex->ce, zend_ce_exception) ? zend_ce_exception : zend_ce_error;
  zval rv;
  // The 1 asks for a silent read, which raises no notice. The result may point into `rv`, so `rv`
  // has to outlive every use of `message`.
  zval* message = zend_read_property_ex(base, ex, ZSTR_KNOWN(ZEND_STR_MESSAGE), 1, &rv);
  if (message == nullptr) return std::string();
  ZVAL_DEREF(message);
  if (Z_TYPE_P(message) == IS_STRING) return std::string(Z_STRVAL_P(message), Z_STRLEN_P(message));
  if (Z_TYPE_P(message) == IS_NULL || Z_TYPE_P(message) == IS_UNDEF) return std::string();
  // Other types are converted, so a message of 42 reads as "42". The conversion can itself raise
  // an exception and then gives no string; upcall clears the pending exception after this function
  // returns, so that one goes with it.
  zend_string* s = zval_try_get_string(message);
  if (s == nullptr) return std::string();
  std::string out(ZSTR_VAL(s), ZSTR_LEN(s));
  zend_string_release(s);
  return out;
}

// Fills an uninitialized slot with a fresh value that the caller has to release. Strings are
// copied, while resources and objects only carry the caller's pointer, which is why detachArg has
// to run on them before the caller's object goes away.
zval* buildArg(zval* slot, const UpArg& a) {
  switch (a.kind) {
    case UpArg::kString: {
      const auto* s = static_cast<const std::string*>(a.pointer);
      // Copied by length, so bytes after an embedded NUL are kept.
      ZVAL_STRINGL(slot, s->data(), s->size());
      break;
    }
    case UpArg::kResource:
      pointerToZval(slot, const_cast<void*>(a.pointer), a.type, 0);
      break;
    case UpArg::kObject: {
      zval res;
      pointerToZval(&res, const_cast<void*>(a.pointer), a.type, 0);
      // The proxy class named after the type ("_p_" dropped, lower case), else stdClass.
      std::string name(a.type->mangledName + 3);
      // A mangled name of "_p_A__B" has become "A__B" by this point and ends as "a__b".
      for (char& c : name) c = static_cast<char>(zend_tolower_ascii(static_cast<unsigned char>(c)));
      zend_string* cname = zend_string_init(name.data(), name.size(), 0);
      // Without autoloading, building an argument runs no user code: a proxy class that is not
      // loaded yet simply gives stdClass.
      zend_class_entry* ce = zend_lookup_class_ex(cname, nullptr, ZEND_FETCH_CLASS_NO_AUTOLOAD);
      zend_string_release(cname);
      // Creates the object without running a constructor, which for a proxy class could build a
      // second C++ object instead of wrapping the one at hand.
      object_init_ex(slot, ce != nullptr ? ce : zend_standard_class_def);
      // The property takes a reference of its own, so the local one is dropped right after; the
      // object is then the only holder of the resource.
      zend_update_property(Z_OBJCE_P(slot), Z_OBJ_P(slot), "_cPtr", sizeof("_cPtr") - 1, &res);
      zval_ptr_dtor(&res);
      break;
    }
  }
  return slot;
}

// The borrowed records an argument value carries: after the call they point at nothing, so a
// value the PHP method kept reads as a null pointer instead of the caller's finished object.
void detachArg(zval* value) {
  // Takes both shapes that buildArg makes, a bare resource and an object with the resource in
  // "_cPtr". Strings fall through to the type test and are left alone.
  zval* v = value;
  ZVAL_DEREF(v);
  if (Z_TYPE_P(v) == IS_OBJECT) {
    // The `_ind` lookup follows the indirection that the property table uses for declared
    // properties. Without it, a class that declares "_cPtr" would yield the slot's marker and not
    // the resource. The method may also have unset the property, hence the null test.
    zval* held = zend_hash_str_find_ind(Z_OBJ_HT_P(v)->get_properties(Z_OBJ_P(v)), "_cPtr",
                                        sizeof("_cPtr") - 1);
    if (held == nullptr) return;
    v = held;
    ZVAL_DEREF(v);
  }
  if (Z_TYPE_P(v) != IS_RESOURCE) return;
  // The record is shared by all copies of the resource, so clearing the pointer here also reaches
  // the copies the PHP method stored elsewhere. Records marked as owned keep their pointer, as
  // they do not depend on the caller's object.
  if (ObjectRecord* record = recordOf(v)) {
    if (record->owned == 0) record->pointer = nullptr;
  }
}

// The lower-case name of a method, made once per name for the life of the process (the names
// are the slots' literals).
zend_string* methodKey(const char* method) {
  // Keyed by the address of the name and not by its text. A name passed here must therefore stay
  // in place, unchanged, for the life of the process; a temporary buffer could later hand back the
  // key of another method. Equal texts at two addresses just make two entries.
  static std::unordered_map<const char*, zend_string*>* keys = nullptr;
  if (keys == nullptr) keys = new std::unordered_map<const char*, zend_string*>();
  auto it = keys->find(method);
  if (it != keys->end()) return it->second;
  const std::size_t length = std::strlen(method);
  // The 1 makes the string persistent. A request-allocated one would be freed at request end while
  // the map still pointed at it.
  zend_string* key = zend_string_alloc(length, 1);
  zend_str_tolower_copy(ZSTR_VAL(key), method, length);
  // Computes and stores the hash now, so that later table lookups with this key need not do so
  // again.
  zend_string_hash_val(key);
  keys->emplace(method, key);
  return key;
}

// Whether a plain user method may be entered directly: what zend_call_function does beyond
// that (deprecation notices, by-reference arguments, observers) is then not needed.
bool leanCallable(const zend_function* fn, uint32_t count) {
  // leanCall pushes a frame with an object and runs op-code directly, so internal functions and
  // static methods do not fit it, nor do trampolines and closures, whose function needs handling
  // of its own around the call.
  if (fn->type != ZEND_USER_FUNCTION || ZEND_OBSERVER_ENABLED ||
      (fn->common.fn_flags & (ZEND_ACC_DEPRECATED | ZEND_ACC_CALL_VIA_TRAMPOLINE |
                              ZEND_ACC_CLOSURE | ZEND_ACC_STATIC)) != 0) {
    return false;
  }
  // Argument numbers start at 1 here, while `params` in leanCall starts at 0. One by-reference
  // parameter among the passed ones is enough to refuse, since leanCall copies plain values.
  for (uint32_t i = 1; i <= count; ++i) {
    if (ARG_SHOULD_BE_SENT_BY_REF(fn, i)) return false;
  }
  return true;
}

// zend_call_function's path for such a method: a top frame over the object, the arguments
// copied, the VM run on it (its return releases the frame and the arguments). An exception
// the method leaves is handed on as zend_call_function hands it on.
void leanCall(zend_function* fn, zend_object* object, zval* ret, uint32_t count, zval* params) {
  // Set before the early return, so that the caller can inspect and release `ret` even when
  // nothing ran.
  ZVAL_UNDEF(ret);
  if (!EG(active) || EG(exception) != nullptr) return;
  zend_execute_data* call = zend_vm_stack_push_call_frame(
      ZEND_CALL_TOP_FUNCTION | ZEND_CALL_DYNAMIC | ZEND_CALL_HAS_THIS, fn, count, object);
  // Takes an extra reference for each argument because the method's return releases the frame's
  // copies. The caller's `params` stay valid, and upcall still detaches and releases them itself.
  for (uint32_t i = 0; i < count; ++i) ZVAL_COPY(ZEND_CALL_ARG(call, i + 1), &params[i]);
  // A scope set by the code around the call would otherwise replace the method's own class in
  // visibility checks. It is cleared for the run and put back afterwards, as is the trace number
  // below, which nested execution can change.
  zend_class_entry* fakeScope = EG(fake_scope);
  EG(fake_scope) = nullptr;
  const uint32_t traceNum = EG(jit_trace_num);
  zend_init_func_execute_data(call, &fn->op_array, ret);
  zend_execute_ex(call);
  EG(jit_trace_num) = traceNum;
  EG(fake_scope) = fakeScope;
  if (UNEXPECTED(EG(exception) != nullptr)) {
    zend_execute_data* current = EG(current_execute_data);
    // With no frame left there is no PHP code that could catch the exception, so the engine treats
    // it as uncaught. Under a user-code frame it is rethrown there, so that this frame goes to its
    // exception handling. Under an internal function it just stays pending, and upcall finds it in
    // EG(exception).
    if (current == nullptr) {
      zend_throw_exception_internal(nullptr);
    } else if (current->func != nullptr && ZEND_USER_CODE(current->func->common.type)) {
      zend_rethrow_exception(current);
    }
  }
}

// Calls the method by name on the PHP object (any value: a non-object fails like a missing
// method). False when the call could not be made. A public method of an ordinary object is
// found in its class's table, which is what the engine's own lookup would find, and kept in
// `cached` (a class's methods live as long as its objects); anything else (magic __call,
// visibility, objects of internal classes) goes through the engine's lookup every time.
bool callMethod(zval* self, const char* method, zend_function*& cached, zval* ret, uint32_t count,
                zval* params) {
  if (Z_TYPE_P(self) == IS_OBJECT) {
    zend_object* object = Z_OBJ_P(self);
    zend_function* fn = cached;
    // Only objects with the standard lookup may use the class table directly; an object with its
    // own get_method handler could answer with a different function.
    if (fn == nullptr && object->handlers->get_method == zend_std_get_method) {
      fn = static_cast<zend_function*>(
          zend_hash_find_ptr(&object->ce->function_table, methodKey(method)));
      // A private, protected or abstract entry is not taken from the table. The engine's lookup
      // then applies its visibility and __call rules, and as `cached` stays null this is repeated
      // on the next call.
      if (fn != nullptr && (fn->common.fn_flags & ZEND_ACC_PUBLIC) != 0 &&
          (fn->common.fn_flags & ZEND_ACC_ABSTRACT) == 0) {
        // Valid for later calls because the cache entry belongs to one slot of one director, and a
        // director keeps the same PHP object and so the same class.
        cached = fn;
      } else {
        fn = nullptr;
      }
    }
    if (fn == nullptr) {
      zend_string* name = zend_string_init(method, std::strlen(method), 0);
      // The handler receives the address of `object` and may replace it, so the call below uses
      // `object` and its class as they are after the lookup.
      fn = object->handlers->get_method(&object, name, nullptr);
      zend_string_release(name);
    }
    if (fn == nullptr) return false;
    // Only a function from the cache may take the short path. One found by the engine's lookup
    // could be a temporary made for __call, which zend_call_known_function knows how to deal with.
    if (fn == cached && leanCallable(fn, count)) {
      leanCall(fn, object, ret, count, params);
    } else {
      zend_call_known_function(fn, object, object->ce, ret, count, params, nullptr);
    }
    return true;
  }
  zval fname;
  ZVAL_STRING(&fname, method);
  const zend_result r = call_user_function(nullptr, self, &fname, ret, count, params);
  zval_ptr_dtor(&fname);
  return r == SUCCESS;
}

}  // namespace

// Does nothing when no Error is marked. gPureVirtualText is left as it is, since upcall reads it
// after calling this.
void forgetPureVirtualError() {
  if (gPureVirtualError == nullptr) return;
  zend_object* held = gPureVirtualError;
  // Cleared before the release: dropping the last reference can run PHP code that comes back here,
  // and it must not find an object that is being destroyed.
  gPureVirtualError = nullptr;
  OBJ_RELEASE(held);
}

// Call this only once no C++ frame with live objects lies between here and the engine's guard:
// zend_bailout jumps and does not return, so destructors on the way would be skipped. For the same
// reason gAbort is reset before the jump.
void reraisePendingEngineAbort() {
  const Abort abort = gAbort;
  if (abort == Abort::kNone) return;
  gAbort = Abort::kNone;
  // An exit is the pending unwind-exit exception, left in place: the engine goes on with it.
  if (abort == Abort::kBailout) zend_bailout();
}

// Adds one reference per call and does not look for duplicates, so a value pinned twice is
// released twice. Values without a reference count, such as integers, have nothing to keep alive
// and are ignored.
void pinForRequest(const zval* value) {
  if (!Z_REFCOUNTED_P(value)) return;
  if (gPins == nullptr) gPins = new std::vector<zval>();
  zval copy;
  ZVAL_COPY(&copy, value);
  gPins->push_back(copy);
}

void releaseRequestPins() {
  // Releasing may run destructors that make (and pin) new directors: until none is left.
  while (gPins != nullptr && !gPins->empty()) {
    // The values are moved to a local vector first, because a destructor that pins something would
    // grow gPins and invalidate the loop over it. With three pins, one of whose destructors pins a
    // fourth, the first round releases three, the second one, and the third test ends the loop.
    std::vector<zval> pins;
    pins.swap(*gPins);
    for (zval& v : pins) zval_ptr_dtor(&v);
  }
  // Comes after the loop because the destructors run there may still mark an Error or leave an
  // abort.
  forgetPureVirtualError();
  gAbort = Abort::kNone;
}

// Turns the C++ exception into a PHP Error and remembers which object it is. If PHP code lets that
// same Error escape through an outer up-call, upcall recognizes it by address and throws the C++
// exception again, so the kind of failure survives the trip through PHP.
void raisePureVirtualError(const Swig::DirectorPureVirtualException& e) {
  setWrapperError(e.getMessage());
  // The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
  zend_throw_error(nullptr, "%s", e.getMessage().c_str());
  // Held, so that no later exception can take its address while it is the marked one.
  forgetPureVirtualError();
  // An Error marked earlier has been let go just above, so at most one is held at a time. Its text
  // is replaced along with it below.
  gPureVirtualError = EG(exception);
  if (gPureVirtualError != nullptr) GC_ADDREF(gPureVirtualError);
  if (gPureVirtualText == nullptr) gPureVirtualText = new std::string();
  *gPureVirtualText = e.qualifiedName();
}

}  // namespace xibphp

namespace Swig {

using xibphp::UpArg;

// self_ is a plain copy that holds no reference of its own; the pin is what keeps the PHP object
// alive. self_ must therefore not be used once releaseRequestPins has run.
Director::Director(zval* self) {
  ZVAL_COPY_VALUE(&self_, self);
  xibphp::pinForRequest(self);
}

// Tells whether the running wrapper was entered from the PHP method of the same name on the same
// object, as happens when an overriding provision() calls parent::provision(). The current frame
// is the wrapper's and the one before it is its PHP caller. A call from another method, from
// another object or from outside a method gives false.
bool Director::calledFromOwnMethod(const char* operation) const {
  if (Z_TYPE(self_) != IS_OBJECT) return false;
  const zend_execute_data* wrapper = EG(current_execute_data);
  const zend_execute_data* caller = wrapper != nullptr ? wrapper->prev_execute_data : nullptr;
  if (caller == nullptr || caller->func == nullptr || Z_TYPE(caller->This) != IS_OBJECT ||
      Z_OBJ(caller->This) != Z_OBJ(self_)) {
    return false;
  }
  // Compared without regard to case, as PHP does with method names: a method declared as
  // "Provision" matches "provision". Top-level code has no function name, hence the null test.
  const zend_string* name = caller->func->common.function_name;
  return name != nullptr && zend_binary_strcasecmp(ZSTR_VAL(name), ZSTR_LEN(name), operation,
                                                   std::strlen(operation)) == 0;
}

// `out` must fit `kind`: a std::string for kString, a bool for kBool, a void* for kKept, and for
// kCopy whatever `assign` writes to; kNone does not touch it. The slot has to be below 64, the
// width of the mark, and it also selects the cached method. Failures found inside the guard are
// only noted in `outcome` and `message`, and are thrown at the end.
void Director::upcall(unsigned slot, const char* method, std::initializer_list<UpArg> args,
                      Result kind, xibphp::TypeDescriptor* type, void* out,
                      void (*assign)(void*, const void*)) const {
  // Once an exit or bailout is pending, no further PHP code runs: library code that calls more
  // virtual methods while unwinding gets the same abort again.
  if (xibphp::engineAbortPending()) throw xibphp::EngineAbort();
  enum class Outcome { kOk, kFailed, kExit, kPureVirtual, kTypeError };
  Outcome outcome = Outcome::kOk;
  std::string message;

  // The slot stays marked while the PHP method runs; nested up-calls restore what they found.
  const std::uint64_t before = active_;
  // Slot 4 sets bit 4, so active_ goes from 0 to 16. A nested call of slot 5 makes it 48 and puts
  // back 16, and the outer call puts back 0.
  active_ |= std::uint64_t{1} << slot;
  const bool completed = xibphp::underEngineGuard([&] {
    try {
      // Room for four arguments; the slots below pass three at most. A longer argument list needs
      // a larger array, as the loop does not check.
      zval params[4];
      uint32_t count = 0;
      for (const UpArg& a : args) xibphp::buildArg(&params[count++], a);
      zval ret;
      ZVAL_UNDEF(&ret);
      const bool called = xibphp::callMethod(self(), method, methods_[slot], &ret, count, params);
      // Detached first and released second, since a value may be gone after its release. This also
      // precedes the reading of the result, so a borrowed argument that the method returns already
      // carries a null pointer by then.
      for (uint32_t i = 0; i < count; ++i) {
        xibphp::detachArg(&params[i]);
        zval_ptr_dtor(&params[i]);
      }
      // The order of the tests matters: an exit is also a pending exception and must not be
      // cleared like one, and the marked Error must be told apart before the general case turns it
      // into a plain failure.
      zend_object* pending = EG(exception);
      if (pending != nullptr && zend_is_unwind_exit(pending)) {
        // exit(): leave it pending; the wrapper hands it back to the engine.
        outcome = Outcome::kExit;
      } else if (pending != nullptr && pending == xibphp::gPureVirtualError) {
        outcome = Outcome::kPureVirtual;
        // Two references are dropped here, the engine's and the one held for the mark, so the
        // address comparison above was made on a living object.
        zend_clear_exception();
        xibphp::forgetPureVirtualError();
      } else if (!called || pending != nullptr) {
        // A call that could not be made without leaving an exception keeps the fixed text;
        // otherwise the text of the PHP exception replaces it.
        outcome = Outcome::kFailed;
        message = xibphp::kHostingFailure;
        if (pending != nullptr) {
          message = xibphp::exceptionMessage(pending);
          // Only after the message has been read, because clearing may free the exception object.
          zend_clear_exception();
        }
      } else {
        switch (kind) {
          case Result::kNone:
            break;
          case Result::kString: {
            auto* s = static_cast<std::string*>(out);
            // Other types are converted as PHP does it: null gives "", true gives "1" and 993
            // gives "993". An undefined result leaves `out` as it was.
            if (Z_TYPE(ret) == IS_STRING) {
              s->assign(Z_STRVAL(ret), Z_STRLEN(ret));
            } else if (Z_TYPE(ret) != IS_UNDEF) {
              // An object without __toString fails here like a failing method.
              if (zend_string* text = zval_try_get_string(&ret)) {
                s->assign(ZSTR_VAL(text), ZSTR_LEN(text));
                zend_string_release(text);
              }
            }
            break;
          }
          // PHP's truth rules apply: 0, "", "0", null and an empty array give false, while the
          // string "false" gives true. An undefined result counts as false.
          case Result::kBool:
            *static_cast<bool*>(out) = Z_TYPE(ret) != IS_UNDEF && zend_is_true(&ret);
            break;
          case Result::kCopy:
          case Result::kKept: {
            void* p = nullptr;
            // A null pointer is refused just like a value of the wrong type, so code after this
            // point can rely on `p`. The message numbers the result as argument 0.
            if (xibphp::zvalToPointer(&ret, &p, type) < 0 || p == nullptr) {
              outcome = Outcome::kTypeError;
              message = std::string("Type error in argument 0 of ") + method +
                        ". Expected SWIGTYPE" + type->mangledName;
            } else if (kind == Result::kCopy) {
              // Copies while `ret` still holds the PHP value; the release at the end of the block
              // may destroy what `p` points at.
              assign(out, p);
            } else {
              // Owned by that PHP value: it lives as long as the request, like the library's use.
              xibphp::pinForRequest(&ret);
              *static_cast<void**>(out) = p;
            }
            break;
          }
        }
        // Catches what the conversion itself raised, for example by an object's __toString, so
        // that a half-converted result is not reported as success.
        if (outcome == Outcome::kOk && EG(exception) != nullptr) {
          outcome = Outcome::kFailed;
          message = xibphp::exceptionMessage(EG(exception));
          zend_clear_exception();
        }
      }
      zval_ptr_dtor(&ret);
    } catch (...) {
      // Nothing may be thrown through the guard, so a C++ exception from the work above becomes an
      // ordinary failure here.
      outcome = Outcome::kFailed;
      message = xibphp::kHostingFailure;
    }
  });
  // Reached on every path, a bailout included, because the guard lets neither a jump nor an
  // exception past it.
  active_ = before;
  if (!completed) {
    // The jump is swallowed here and only noted. EngineAbort then unwinds the library's frames in
    // the ordinary C++ way, and the bailout is started again later by reraisePendingEngineAbort.
    xibphp::gAbort = xibphp::Abort::kBailout;
    throw xibphp::EngineAbort();
  }
  switch (outcome) {
    case Outcome::kOk:
      return;
    case Outcome::kExit:
      xibphp::gAbort = xibphp::Abort::kExit;
      throw xibphp::EngineAbort();
    case Outcome::kPureVirtual:
      // Built from the stored qualified name and not from the full message, as the new exception
      // makes its message itself.
      throw DirectorPureVirtualException(
          xibphp::gPureVirtualText != nullptr ? *xibphp::gPureVirtualText : std::string());
    case Outcome::kTypeError:
      // Unlike a failed call, a result of the wrong type is also recorded as the wrapper error.
      xibphp::setWrapperError(message);
      throw Xib::Hosting::Exception(xibphp::kHostingFailureCode, message);
    case Outcome::kFailed:
      throw Xib::Hosting::Exception(xibphp::kHostingFailureCode, message);
  }
}

}  // namespace Swig

// ---- the slots ------------------------------------------------------------------------------

using Xib::Util::SharedList;
using Xib::Util::SharedMap;
using Xib::Util::SharedModifiableList;
using xibphp::UpArg;

// Context
std::vector<Xib::Registry::Tag> SwigDirector_Xib_Hosting_ContextAbstract::tags() {
  // The slot number is both the bit in active_ and the index of the cached method, so two methods
  // of one class must not share a number. The string is the name that is looked up on the PHP
  // object.
  return callCopy<std::vector<Xib::Registry::Tag>>(0, "tags",
                                                   &SWIGTYPE_p_std__vectorT_Xib__Registry__Tag_t);
}
Xib::Controller::Registry SwigDirector_Xib_Hosting_ContextAbstract::registry() {
  return callCopy<Xib::Controller::Registry>(1, "registry", &SWIGTYPE_p_Xib__Controller__Registry);
}
Xib::Hosting::ResourceBrokerFactory&
SwigDirector_Xib_Hosting_ContextAbstract::resourceBrokerFactory() {
  // The caller receives a reference, so the PHP value behind it is pinned, not copied. The
  // reference stays good until releaseRequestPins runs.
  return callKept<Xib::Hosting::ResourceBrokerFactory>(
      2, "resourceBrokerFactory", &SWIGTYPE_p_Xib__Hosting__ResourceBrokerFactory);
}
SharedList<std::string> SwigDirector_Xib_Hosting_ContextAbstract::resourceBrokerApplications() {
  return callCopy<SharedList<std::string>>(3, "resourceBrokerApplications",
                                           &SWIGTYPE_p_Xib__Util__SharedListT_std__string_t);
}
void SwigDirector_Xib_Hosting_ContextAbstract::onProvisionApplicationResource(
    const std::string& uid) {
  callVoid(4, "onProvisionApplicationResource", {UpArg::text(uid)});
}
void SwigDirector_Xib_Hosting_ContextAbstract::onUnprovisionApplicationResource(
    const std::string& uid) {
  callVoid(5, "onUnprovisionApplicationResource", {UpArg::text(uid)});
}

// Resource broker factory
SharedList<boost::shared_ptr<Xib::Hosting::ResourceBroker>>
SwigDirector_Xib_Hosting_ResourceBrokerFactory::getResourceBrokers(
    const std::string& resourceType) const {
  return callCopy<SharedList<boost::shared_ptr<Xib::Hosting::ResourceBroker>>>(
      0, "getResourceBrokers",
      &SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__ResourceBroker_t_t,
      {UpArg::text(resourceType)});
}

// The two brokers: the same slots over hosting or provisioning types.
#define XIBPHP_BROKER_SLOTS(Director, NS, IssueDesc, ResourcePtrListDesc)                      \
  bool Director::isResourceConfigurationCompatible(                                            \
      const Xib::Provision::ResourceConfiguration& configuration,                              \
      SharedModifiableList<Xib::NS::Issue> issues) {                                           \
    return callBool(                                                                           \
        0, "isResourceConfigurationCompatible",                                                \
        {UpArg::resource(&configuration, &SWIGTYPE_p_Xib__Provision__ResourceConfiguration),   \
         UpArg::resource(&issues, &IssueDesc)});                                               \
  }                                                                                            \
  SharedList<Xib::Provision::ResourceTemplate> Director::getCompatibleResourceConfigurations(  \
      const std::string& resourceType) {                                                       \
    return callCopy<SharedList<Xib::Provision::ResourceTemplate>>(                             \
        1, "getCompatibleResourceConfigurations",                                              \
        &SWIGTYPE_p_Xib__Util__SharedListT_Xib__Provision__ResourceTemplate_t,                 \
        {UpArg::text(resourceType)});                                                          \
  }                                                                                            \
  bool Director::isResourceCompatibleWithConfiguration(                                        \
      const Xib::NS::Resource& resource,                                                       \
      const Xib::Provision::ResourceConfiguration& configuration,                              \
      SharedModifiableList<Xib::NS::Issue> issues) {                                           \
    return callBool(                                                                           \
        2, "isResourceCompatibleWithConfiguration",                                            \
        {UpArg::resource(&resource, &SWIGTYPE_p_Xib__##NS##__Resource),                        \
         UpArg::resource(&configuration, &SWIGTYPE_p_Xib__Provision__ResourceConfiguration),   \
         UpArg::resource(&issues, &IssueDesc)});                                               \
  }                                                                                            \
  SharedList<boost::shared_ptr<Xib::NS::Resource>>                                             \
  Director::getResourcesCompatibleWithConfiguration(                                           \
      const Xib::Provision::ResourceConfiguration& configuration) {                            \
    return callCopy<SharedList<boost::shared_ptr<Xib::NS::Resource>>>(                         \
        3, "getResourcesCompatibleWithConfiguration", &ResourcePtrListDesc,                    \
        {UpArg::resource(&configuration, &SWIGTYPE_p_Xib__Provision__ResourceConfiguration)}); \
  }                                                                                            \
  bool Director::resourceExists(const std::string& resourceId) {                               \
    return callBool(5, "resourceExists", {UpArg::text(resourceId)});                           \
  }

// These fill slots 0 to 3 and 5 of both brokers. Slots 4 and 6 come from the resource macro
// further down, so a new broker method must avoid all seven numbers.
XIBPHP_BROKER_SLOTS(SwigDirector_Xib_Hosting_ResourceBrokerAbstract, Hosting,
                    SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Hosting__Issue_t,
                    SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Hosting__Resource_t_t)
XIBPHP_BROKER_SLOTS(
    SwigDirector_Xib_Provision_ResourceBrokerAbstract, Provision,
    SWIGTYPE_p_Xib__Util__SharedModifiableListT_Xib__Provision__Issue_t,
    SWIGTYPE_p_Xib__Util__SharedListT_boost__shared_ptrT_Xib__Provision__Resource_t_t)

// A resource a PHP broker hands out, hosting or provisioning, is the PHP resource object it
// returns: it stays PHP's and the pointer never deletes it.
#define XIBPHP_BROKER_RESOURCE_SLOTS(Director, NS)                                             \
  boost::shared_ptr<Xib::NS::Resource> Director::newResource(                                  \
      const Xib::Provision::ResourceConfiguration& configuration) {                            \
    return callKeptShared<Xib::NS::Resource>(                                                  \
        4, "newResource", &SWIGTYPE_p_Xib__##NS##__Resource,                                   \
        {UpArg::resource(&configuration, &SWIGTYPE_p_Xib__Provision__ResourceConfiguration)}); \
  }                                                                                            \
  boost::shared_ptr<Xib::NS::Resource> Director::getResource(                                  \
      const std::string& resourceId, boost::optional<std::string> consumer) {                  \
    return callKeptShared<Xib::NS::Resource>(                                                  \
        6, "getResource", &SWIGTYPE_p_Xib__##NS##__Resource,                                   \
        {UpArg::text(resourceId),                                                              \
         UpArg::object(&consumer, &SWIGTYPE_p_boost__optionalT_std__string_t)});               \
  }

XIBPHP_BROKER_RESOURCE_SLOTS(SwigDirector_Xib_Hosting_ResourceBrokerAbstract, Hosting)
XIBPHP_BROKER_RESOURCE_SLOTS(SwigDirector_Xib_Provision_ResourceBrokerAbstract, Provision)

// Resources: slots 0 to 11 of both kinds.
#define XIBPHP_RESOURCE_SLOT_BODIES(TEMPLATE, Director)                                            \
  TEMPLATE std::string Director::id() const { return callString(0, "id"); }                        \
  TEMPLATE std::string Director::resourceType() const { return callString(1, "resourceType"); }    \
  TEMPLATE std::string Director::resourceBaseType() const {                                        \
    return callString(2, "resourceBaseType");                                                      \
  }                                                                                                \
  TEMPLATE boost::optional<Xib::Provision::ResourceDescriptor> Director::resourceDescriptor()      \
      const {                                                                                      \
    return callCopy<boost::optional<Xib::Provision::ResourceDescriptor>>(                          \
        3, "resourceDescriptor",                                                                   \
        &SWIGTYPE_p_boost__optionalT_Xib__Provision__ResourceDescriptor_t);                        \
  }                                                                                                \
  TEMPLATE void Director::provision(const Xib::Provision::ResourceConfiguration& configuration,    \
                                    const boost::optional<std::string>& consumer) {                \
    boost::optional<std::string> own = consumer;                                                   \
    callVoid(4, "provision",                                                                       \
             {UpArg::resource(&configuration, &SWIGTYPE_p_Xib__Provision__ResourceConfiguration),  \
              UpArg::object(&own, &SWIGTYPE_p_boost__optionalT_std__string_t)});                   \
  }                                                                                                \
  TEMPLATE void Director::configure(const Xib::Provision::ResourceConfiguration& configuration) {  \
    callVoid(                                                                                      \
        5, "configure",                                                                            \
        {UpArg::resource(&configuration, &SWIGTYPE_p_Xib__Provision__ResourceConfiguration)});     \
  }                                                                                                \
  TEMPLATE void Director::disable() { callVoid(6, "disable"); }                                    \
  TEMPLATE void Director::enable() { callVoid(7, "enable"); }                                      \
  TEMPLATE void Director::unprovision(const boost::optional<std::string>& consumer) {              \
    boost::optional<std::string> own = consumer;                                                   \
    callVoid(8, "unprovision", {UpArg::object(&own, &SWIGTYPE_p_boost__optionalT_std__string_t)}); \
  }                                                                                                \
  TEMPLATE std::string Director::createBackup() { return callString(9, "createBackup"); }          \
  TEMPLATE void Director::restoreBackup(const std::string& backupId) {                             \
    callVoid(10, "restoreBackup", {UpArg::text(backupId)});                                        \
  }                                                                                                \
  TEMPLATE void Director::removeBackup(const std::string& backupId) {                              \
    callVoid(11, "removeBackup", {UpArg::text(backupId)});                                         \
  }

XIBPHP_RESOURCE_SLOT_BODIES(template <typename Base>, HostingResourceDirector<Base>)
XIBPHP_RESOURCE_SLOT_BODIES(, SwigDirector_Xib_Provision_ResourceAbstract)

template <typename Base>
SharedMap<std::string, std::string> HostingResourceDirector<Base>::environmentVariables(
    const std::string& prefix) const {
  // In a class template, `this->` delays the lookup until Base is known, and `template` makes the
  // compiler read the `<` after callCopy as the start of its type argument.
  return this->template callCopy<SharedMap<std::string, std::string>>(
      12, "environmentVariables", &SWIGTYPE_p_Xib__Util__SharedMapT_std__string_std__string_t,
      {UpArg::text(prefix)});
}

// The member bodies are defined in this source file, so other sources can link only against the
// instantiations listed here. A director over a further Base needs a line of its own.
template class HostingResourceDirector<Xib::Hosting::Resource>;
template class HostingResourceDirector<Xib::Hosting::Database>;
template class HostingResourceDirector<Xib::Hosting::DNSRecord>;
template class HostingResourceDirector<Xib::Hosting::License>;
template class HostingResourceDirector<Xib::Hosting::Environment>;
template class HostingResourceDirector<Xib::Hosting::Mailbox>;
template class HostingResourceDirector<Xib::Hosting::OutgoingMail>;

// Typed resources: their own slots from 14 on, each asking PHP.
#define XIBPHP_STRING_SLOT(Director, slot, name) \
  std::string Director::name() const { return callString(slot, #name); }

// The last macro argument becomes both the C++ method and, as a string, the PHP method, so the two
// cannot drift apart. Numbers start again at 14 in each typed class: slot 14 is serverType here
// and substitutedData for a DNS record, which do not clash because marks and cached methods belong
// to one director.
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 14, serverType)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 15, serverVersion)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 16, serverHost)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 17, serverPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 18, login)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 19, password)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 20, name)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DatabaseAbstract, 21, prefix)

XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_DNSRecordAbstract, 14, substitutedData)

XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_LicenseAbstract, 14, licenseBits)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_LicenseAbstract, 15, licenseType)
boost::optional<std::string> SwigDirector_Xib_Hosting_LicenseAbstract::licenseActivationData()
    const {
  // The PHP method has to hand back an optional object even when there is no data: an empty
  // optional is a valid result, while a null pointer ends in the type error of upcall.
  return callCopy<boost::optional<std::string>>(16, "licenseActivationData",
                                                &SWIGTYPE_p_boost__optionalT_std__string_t);
}
void SwigDirector_Xib_Hosting_LicenseAbstract::setLicenseType(const std::string& type) {
  callVoid(17, "setLicenseType", {UpArg::text(type)});
}
void SwigDirector_Xib_Hosting_LicenseAbstract::setLicenseActivationData(const std::string& data) {
  callVoid(18, "setLicenseActivationData", {UpArg::text(data)});
}

void SwigDirector_Xib_Hosting_EnvironmentAbstract::deployImage(const std::string& archiveURI,
                                                               const std::string& format) {
  callVoid(14, "deployImage", {UpArg::text(archiveURI), UpArg::text(format)});
}
Xib::Hosting::CodeExecutionResult SwigDirector_Xib_Hosting_EnvironmentAbstract::executeCode(
    const Xib::Hosting::Code& code) {
  // `code` is lent for the length of the call only. If the PHP method keeps the resource, it reads
  // as a null pointer afterwards. The execution result is copied out before its PHP value is
  // released.
  return callCopy<Xib::Hosting::CodeExecutionResult>(
      15, "executeCode", &SWIGTYPE_p_Xib__Hosting__CodeExecutionResult,
      {UpArg::resource(&code, &SWIGTYPE_p_Xib__Hosting__Code)});
}
void SwigDirector_Xib_Hosting_EnvironmentAbstract::putFile(const std::string& path,
                                                           const std::string& content) {
  // Path and content are passed by length, so binary content with NUL bytes reaches PHP whole.
  // getFile's result comes back by length in the same way.
  callVoid(16, "putFile", {UpArg::text(path), UpArg::text(content)});
}
std::string SwigDirector_Xib_Hosting_EnvironmentAbstract::getFile(const std::string& path) {
  return callString(17, "getFile", {UpArg::text(path)});
}
void SwigDirector_Xib_Hosting_EnvironmentAbstract::deleteFiles(SharedList<std::string> paths) {
  // The argument points at this function's own parameter, which ends with the call; detaching it
  // afterwards is what keeps a stored proxy object from pointing into a dead frame.
  callVoid(18, "deleteFiles",
           {UpArg::object(&paths, &SWIGTYPE_p_Xib__Util__SharedListT_std__string_t)});
}
std::string SwigDirector_Xib_Hosting_EnvironmentAbstract::fileAbsolutePath(
    const std::string& path) {
  return callString(19, "fileAbsolutePath", {UpArg::text(path)});
}
std::string SwigDirector_Xib_Hosting_EnvironmentAbstract::temporaryFilePath() {
  return callString(20, "temporaryFilePath");
}
boost::optional<Xib::Hosting::URLMapping> SwigDirector_Xib_Hosting_EnvironmentAbstract::urlMapping()
    const {
  // As with the license data, "no mapping" is an empty optional and not a null result.
  return callCopy<boost::optional<Xib::Hosting::URLMapping>>(
      21, "urlMapping", &SWIGTYPE_p_boost__optionalT_Xib__Hosting__URLMapping_t);
}
SharedList<Xib::Hosting::ScriptingEngine>
SwigDirector_Xib_Hosting_EnvironmentAbstract::scriptingEngines() const {
  return callCopy<SharedList<Xib::Hosting::ScriptingEngine>>(
      22, "scriptingEngines", &SWIGTYPE_p_Xib__Util__SharedListT_Xib__Hosting__ScriptingEngine_t);
}

// Slot 15 is taken by aliases, which returns a list and so cannot use the string macro; the string
// slots go on at 16.
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 14, email)
SharedList<std::string> SwigDirector_Xib_Hosting_MailboxAbstract::aliases() const {
  return callCopy<SharedList<std::string>>(15, "aliases",
                                           &SWIGTYPE_p_Xib__Util__SharedListT_std__string_t);
}
// Ports are strings on the C++ side, so a PHP method that returns the integer 993 yields "993".
// The smtp names occur again for outgoing mail with other numbers, 14 to 16 instead of 24 to 26,
// so a slot number means something only together with its class.
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 16, user)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 17, password)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 18, imapHost)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 19, imapPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 20, imapSSLPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 21, popHost)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 22, popPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 23, popSSLPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 24, smtpHost)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 25, smtpPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_MailboxAbstract, 26, smtpSSLPort)

XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_OutgoingMailAbstract, 14, smtpHost)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_OutgoingMailAbstract, 15, smtpPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_OutgoingMailAbstract, 16, smtpSSLPort)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_OutgoingMailAbstract, 17, smtpUser)
XIBPHP_STRING_SLOT(SwigDirector_Xib_Hosting_OutgoingMailAbstract, 18, smtpPassword)
