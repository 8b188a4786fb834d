/*
 * Hands the message text on to LockManagerException, adding nothing to it.
 */
#include "latchd/NoSuchTokenException.h"

namespace latchd {

NoSuchTokenException::NoSuchTokenException(const std::string& text) : LockManagerException(text) {}
NoSuchTokenException::~NoSuchTokenException() = default;

}  // namespace latchd
