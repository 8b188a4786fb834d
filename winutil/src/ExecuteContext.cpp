#include "winutil/ExecuteContext.h"

#include "winutil/ThreadCancelation.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define WINUTIL_CONTEXT_SYMBOL "m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22"

// This copy's own variable. The exported name is an alias of a hidden symbol, so that this
// copy always reads its own variable even when an earlier object exports the same name.
extern "C" {
__attribute__((visibility("hidden"))) winutil::ExecuteContext* winutil_own_execute_context =
    nullptr;
extern __attribute__((visibility("default"), alias("winutil_own_execute_context")))
winutil::ExecuteContext* m_ExecuteContext_4D93FADE_7B9E_4286_AE07_54AF471F7E22;
}

namespace winutil {
namespace {

int collectName(struct dl_phdr_info* info, size_t, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name ? info->dlpi_name
                                                                             : "");
  return 0;
}

// The record held by another loaded copy, or null.
ExecuteContext* findLoadedRecord() {
  std::vector<std::string> names;
  dl_iterate_phdr(collectName, &names);
  for (const std::string& name : names) {
    // The program itself is listed with an empty name.
    void* handle = dlopen(name.empty() ? nullptr : name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* symbol = dlsym(handle, WINUTIL_CONTEXT_SYMBOL);
    dlclose(handle);
    if (symbol == nullptr || symbol == &winutil_own_execute_context) continue;
    ExecuteContext* record = *static_cast<ExecuteContext* const*>(symbol);
    if (record != nullptr) return record;
  }
  return nullptr;
}

// Drops this copy's reference when the module is unloaded or the process ends.
struct Release {
  ~Release() { releaseExecuteContext(); }
};
Release release;

// The first call of this copy: adopts or makes the record. Kept out of get(), whose every later
// call (each fault guard makes one) is then a load and a return.
__attribute__((noinline)) ExecuteContext* adoptOrCreate() {
  static std::mutex creation;
  std::lock_guard<std::mutex> guard(creation);
  ExecuteContext* own = winutil_own_execute_context;
  if (own != nullptr) return own;
  ExecuteContext* record = nullptr;
  try {
    record = findLoadedRecord();
  } catch (...) {
    record = nullptr;
  }
  if (record != nullptr) {
    record->referenceCount.fetch_add(1);
  } else {
    record = new ExecuteContext();
  }
  __atomic_store_n(&winutil_own_execute_context, record, __ATOMIC_RELEASE);
  return record;
}

// The first call on a record: makes its cancelation state.
__attribute__((noinline)) ThreadCancelation::CancelationContext* makeCancelation(
    std::atomic<ThreadCancelation::CancelationContext*>& cancelation) {
  ThreadCancelation::CancelationContext* context = nullptr;
  auto* made = new ThreadCancelation::CancelationContext();
  if (cancelation.compare_exchange_strong(context, made)) return made;
  delete made;  // another copy or thread was first
  return context;
}

}  // namespace

// Hot: every fault guard asks (see runStructuredGuarded).
__attribute__((hot)) ExecuteContext* ExecuteContext::get() {
  ExecuteContext* own = __atomic_load_n(&winutil_own_execute_context, __ATOMIC_ACQUIRE);
  if (own != nullptr) return own;
  return adoptOrCreate();
}

__attribute__((hot)) ThreadCancelation::CancelationContext* ExecuteContext::cancelationContext() {
  ThreadCancelation::CancelationContext* context = cancelation.load();
  if (context != nullptr) return context;
  return makeCancelation(cancelation);
}

unsigned char* ExecuteContext::logSwitchArray(bool* created) {
  if (created) *created = false;
  unsigned char* switches = logSwitches.load();
  if (switches != nullptr) return switches;
  auto* made = new unsigned char[kLogSwitchCount]();
  if (logSwitches.compare_exchange_strong(switches, made)) {
    if (created) *created = true;
    return made;
  }
  delete[] made;
  return switches;
}

void releaseExecuteContext() {
  ExecuteContext* record =
      __atomic_exchange_n(&winutil_own_execute_context, nullptr, __ATOMIC_ACQ_REL);
  if (record == nullptr) return;
  if (record->referenceCount.fetch_sub(1) != 1) return;
  try {
    delete record->cancelation.exchange(nullptr);
  } catch (...) {
  }
  delete[] record->logSwitches.exchange(nullptr);
  delete record;
}

}  // namespace winutil
