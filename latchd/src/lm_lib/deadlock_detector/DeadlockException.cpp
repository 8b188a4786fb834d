#include "latchd/DeadlockException.h"

DeadlockException::DeadlockException(const std::string& text) : LockManagerException(text) {}
DeadlockException::~DeadlockException() = default;
