// The process-wide shared record of the utility library.
//
// Every module (shared object or program) that carries a copy of the library exports one data
// symbol, the pointer variable m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22, with C
// linkage and default visibility. The first copy that asks creates the record; a later copy
// walks the loaded objects (dl_iterate_phdr, then dlopen(RTLD_NOLOAD) and dlsym on each, which
// also finds modules loaded RTLD_LOCAL, as PHP loads extensions) and adopts the first record it
// finds, adding a reference. When a copy is unloaded (or the process ends) it drops its
// reference; the last one destroys the cancelation state and the log switches. A program that
// carries the library must export the symbol (link with -rdynamic or
// --export-dynamic-symbol) for modules it loads to find its record.
//
// The layout (cancelation state, log switches, count, in this order) is a contract between
// copies. The parts are built on first use with an atomic exchange, the count is atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace winutil {

namespace ThreadCancelation {
class CancelationContext;
}

struct ExecuteContext {
  static constexpr int kLogSwitchCount = 13;

  std::atomic<ThreadCancelation::CancelationContext*> cancelation{nullptr};
  std::atomic<unsigned char*> logSwitches{nullptr};
  std::atomic<std::int32_t> referenceCount{1};

  // The process's record: this copy's own when set, else adopted from another loaded module,
  // else a new one. Never raises.
  static ExecuteContext* get();
  // The cancelation state, built on first use.
  ThreadCancelation::CancelationContext* cancelationContext();
  // The 13 switch bytes, zero-filled on first use; `created` tells whether this call made them.
  unsigned char* logSwitchArray(bool* created = nullptr);
  bool hasLogSwitches() const { return logSwitches.load() != nullptr; }
};

// Drops this copy's reference (what unloading the module does); for tests.
void releaseExecuteContext();

}  // namespace winutil

extern "C" {
extern __attribute__((visibility("default")))
winutil::ExecuteContext* m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22;
}
