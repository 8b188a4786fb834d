// A thread of the library's own that never handles a signal: it starts with every signal
// blocked, so that a signal meant for the process (a time limit's timer, an interrupt) is
// always handled on a thread of the caller's. The caller's mask is set back whether or not the
// thread could be started.
#pragma once

#include <functional>
#include <thread>

namespace Xib {
namespace Util {

// Raises std::system_error when no thread can be started.
std::thread startSignalFreeThread(std::function<void()> body);

}  // namespace Util
}  // namespace Xib
