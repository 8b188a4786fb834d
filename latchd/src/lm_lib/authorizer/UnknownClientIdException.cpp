#include "latchd/UnknownClientIdException.h"

UnknownClientIdException::UnknownClientIdException(const std::string& text)
    : LockManagerException(text) {}
UnknownClientIdException::~UnknownClientIdException() = default;
