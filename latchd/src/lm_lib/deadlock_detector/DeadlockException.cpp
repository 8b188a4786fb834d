#include "latchd/DeadlockException.h"

namespace latchd {

DeadlockException::DeadlockException(const std::string& text) : LockManagerException(text) {}
DeadlockException::~DeadlockException() = default;

}  // namespace latchd
