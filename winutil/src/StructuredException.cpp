#include "winutil/StructuredException.h"

#include "CrashReport.h"
#include "winutil/ExecuteContext.h"
#include "winutil/ThreadCancelation.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace winutil {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAltStackSize = 256 * 1024;

// The innermost guard of the thread. initial-exec: the handler reads it without the lazy
// allocation that dynamic TLS of a dlopen'ed module may do on first access.
__attribute__((tls_model("initial-exec"))) thread_local SETranslatorGuard* tlsGuard = nullptr;

struct sigaction previousActions[NSIG];
std::atomic<bool> installed{false};
std::mutex installLock;

// The thread's alternate stack, made at its first guard when it has none; released when the
// thread ends, if it is still the one in use.
struct AltStack {
  void* base = nullptr;
  ~AltStack() {
    if (base == nullptr) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == base &&
        (current.ss_flags & SS_ONSTACK) == 0) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      munmap(base, kAltStackSize);
    }
  }
};
thread_local AltStack altStack;
// Whether the thread's stack was looked at: read by every guard, so kept apart from altStack
// (whose destructor makes every access go through the TLS look-up of a dlopen'ed module).
__attribute__((tls_model("initial-exec"))) thread_local bool altStackChecked = false;

void ensureAltStack() {
  if (altStackChecked) return;
  altStackChecked = true;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  void* base = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;  // faults are still handled, just not a stack overflow
  stack_t stack{};
  stack.ss_sp = base;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(base, kAltStackSize);
    return;
  }
  altStack.base = base;
}

const void* instructionOf(const void* context) {
#if defined(__x86_64__)
  if (context != nullptr) {
    return reinterpret_cast<const void*>(
        static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
  }
#elif defined(__aarch64__)
  if (context != nullptr) {
    return reinterpret_cast<const void*>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
  }
#endif
  (void)context;
  return nullptr;
}

// Hands the signal to the handler that was there before ours, or lets the default action
// happen: a fault is raised again by the faulting instruction once the handler returns, a
// sent signal is raised again here.
void chain(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = previousActions[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
      previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
    return;
  }
  const bool sent = info == nullptr || info->si_code <= 0;
  if (previous.sa_handler == SIG_IGN && sent) return;
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(signal, &defaults, nullptr);
  if (sent) raise(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  SETranslatorGuard* guard = tlsGuard;
  // Only a fault of this thread's own code is translated; kill() and sigqueue() are not faults.
  if (guard != nullptr && info != nullptr && info->si_code > 0) {
    ExceptionPointers pointers;
    pointers.code = structuredCode(signal);
    pointers.signal = signal;
    pointers.signalCode = info->si_code;
    pointers.address = info->si_addr;
    pointers.instruction = instructionOf(context);
    // No translator while the report is written: a fault in it ends the process (the fault
    // signals are blocked here, so the kernel's default action applies).
    tlsGuard = nullptr;
    crashreport::writeFromSignal(pointers);
    tlsGuard = guard;
    guard->code_ = pointers.code;
    errno = savedErrno;
    siglongjmp(guard->env_, 1);
  }
  errno = savedErrno;
  chain(signal, info, context);
}

// Puts the previous handlers back when this copy of the library goes (module unload or exit),
// where ours is still the one installed.
struct Uninstall {
  ~Uninstall() {
    if (!installed.load()) return;
    std::lock_guard<std::mutex> guard(installLock);
    for (int signal : kFaultSignals) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
          current.sa_sigaction == onFault) {
        sigaction(signal, &previousActions[signal], nullptr);
      }
    }
    installed.store(false);
  }
};
Uninstall uninstall;

}  // namespace

std::uint32_t structuredCode(int signal) {
  switch (signal) {
    case SIGSEGV:
      return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
      return EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
      return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case SIGILL:
      return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGABRT:
      return STATUS_HEAP_CORRUPTION;
    default:
      return 0;
  }
}

__attribute__((hot)) void installStructuredHandlers() {
  if (installed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(installLock);
  if (installed.load(std::memory_order_relaxed)) return;
  crashreport::prepare();
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kFaultSignals) sigaction(signal, &action, &previousActions[signal]);
  installed.store(true, std::memory_order_release);
}

__attribute__((hot)) SETranslatorGuard::SETranslatorGuard() : previous_(tlsGuard) {
  installStructuredHandlers();
  ensureAltStack();
  crashreport::refreshClock();
  tlsGuard = this;
}

__attribute__((hot)) SETranslatorGuard::~SETranslatorGuard() { tlsGuard = previous_; }

// The guard's entry and its parts are marked hot: a module's hot paths run through them on every
// call, and the compiler places them with those paths' code (.text.hot).
__attribute__((hot)) void runStructuredGuarded(void (*fn)(void*), void* context) {
  ThreadCancelation::CancelationContext* const cancelation =
      ExecuteContext::get()->cancelationContext();
  ThreadCancelation::CancelationPoint* const entryPoint = cancelation->current();
  SETranslatorGuard guard;
  // The signal mask is not saved at every entry (a system call each time); the return jump
  // comes from the handler, which ran with the fault signals blocked, and they are unblocked
  // again here: a guarded body runs with them unblocked, or a fault would end the process.
  if (sigsetjmp(guard.env_, 0) != 0) {
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : kFaultSignals) sigaddset(&faults, signal);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    // Back from the handler: the guard is still the thread's innermost one, and cancelation
    // points pushed inside the body were abandoned with their frames.
    if (cancelation->current() != entryPoint) cancelation->restoreCurrent(entryPoint);
    throw cwrpexception(guard.code_);
  }
  fn(context);
}

void translateStructuredException(std::uint32_t code, const ExceptionPointers* pointers) {
  // No translation of a fault while the report is written.
  SETranslatorGuard* kept = tlsGuard;
  tlsGuard = nullptr;
  try {
    crashreport::writeCrashDumpFor(pointers);
  } catch (...) {
  }
  tlsGuard = kept;
  throw cwrpexception(code);
}

}  // namespace winutil
