/*
 * Hands the message text on to LockManagerException and adds nothing to it.
 */
#include "latchd/UnknownClientIdException.h"

namespace latchd {

UnknownClientIdException::UnknownClientIdException(const std::string& text)
    : LockManagerException(text) {}
UnknownClientIdException::~UnknownClientIdException() = default;

}  // namespace latchd
