#include "utils/SignalFreeThread.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace Xib {
namespace Util {

std::thread startSignalFreeThread(std::function<void()> body) {
  // A new thread inherits the mask it is started under.
  sigset_t all;
  sigset_t caller;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &caller);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &caller, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &caller, nullptr);
  return thread;
}

}  // namespace Util
}  // namespace Xib
