// Processor faults as exceptions, inside guarded scopes only.
//
// A guard (SETranslatorGuard, used through structuredGuard or publicOperation) makes the
// calling thread's faults translatable until it ends: SIGSEGV is 0xC0000005, SIGBUS
// 0xC0000006, SIGFPE 0xC0000094, SIGILL 0xC000001D. The library's handler runs on an
// alternate stack (one per thread, made at the thread's first guard unless the thread has
// one); inside a guard it writes the crash report (CrashDump.h) with async-signal-safe calls
// only, then returns control to the innermost guard, which throws cwrpexception ("C structured
// exception: 0xc0000005"). Frames between the fault and the guard are abandoned without their
// destructors running, as on the original platform's translator. A fault outside every guard,
// or a signal that another process sent, goes to the handler that was installed before ours
// (the PHP engine's, say), or to the default action: the process dies of it as it would have.
// A fault while the report is being written is not translated again.
//
// The handlers are installed once per copy of the library (on the first guard) and put back
// when the copy is unloaded, when no one has installed another handler over them meanwhile.
// Guards nest per thread; each copy of the library (each module that carries it) keeps its own
// guards, and a fault goes to the innermost guard of the copy whose handler sees it first.
#pragma once

#include "winutil/vexception.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace winutil {

constexpr std::uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr std::uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr std::uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr std::uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr std::uint32_t STATUS_HEAP_CORRUPTION = 0xC0000374u;

// What the handler saw (the "exception pointers" of a report).
struct ExceptionPointers {
  std::uint32_t code = 0;             // the NT code
  int signal = 0;                     // the signal number
  int signalCode = 0;                 // si_code
  const void* address = nullptr;      // si_addr: the faulting address
  const void* instruction = nullptr;  // the instruction pointer, when known
};

// The NT code of a fault signal (0 for others).
std::uint32_t structuredCode(int signal);

// Installs the fault handlers (once; later calls do nothing). Guards call it themselves.
void installStructuredHandlers();

// One guarded scope of the calling thread. Use it through structuredGuard.
class SETranslatorGuard {
 public:
  SETranslatorGuard();
  ~SETranslatorGuard();
  SETranslatorGuard(const SETranslatorGuard&) = delete;
  SETranslatorGuard& operator=(const SETranslatorGuard&) = delete;

  sigjmp_buf env_;
  SETranslatorGuard* previous_;
  volatile std::uint32_t code_ = 0;
};

// Runs fn(context) inside a guard; a fault inside becomes cwrpexception.
void runStructuredGuarded(void (*fn)(void*), void* context);

// The translator's work for a fault that the handler did not report: writes a crash report for
// pointers (when reports are enabled; failures swallowed) and throws cwrpexception(code).
[[noreturn]] void translateStructuredException(std::uint32_t code,
                                               const ExceptionPointers* pointers);

template <class Body>
decltype(auto) structuredGuard(Body&& body) {
  using Result = decltype(std::forward<Body>(body)());
  using Callable = std::remove_reference_t<Body>;
  if constexpr (std::is_void_v<Result>) {
    runStructuredGuarded(
        [](void* p) __attribute__((hot)) { (*static_cast<Callable*>(p))(); },
        const_cast<void*>(static_cast<const void*>(&body)));
  } else if constexpr (std::is_reference_v<Result>) {
    struct Call {
      Callable* body;
      std::remove_reference_t<Result>* result;
    } call{&body, nullptr};
    runStructuredGuarded(
        [](void* p) {
          Call* c = static_cast<Call*>(p);
          Result&& r = (*c->body)();
          c->result = &r;
        },
        &call);
    return static_cast<Result>(*call.result);
  } else {
    struct Call {
      Callable* body;
      std::optional<Result> result;
    } call{&body, std::nullopt};
    runStructuredGuarded(
        [](void* p) {
          Call* c = static_cast<Call*>(p);
          c->result.emplace((*c->body)());
        },
        &call);
    return Result(std::move(*call.result));
  }
}

}  // namespace winutil
