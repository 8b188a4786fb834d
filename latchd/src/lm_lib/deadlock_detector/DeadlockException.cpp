/*
 * Joins an error text with the tokens it concerns.
 */
#include "latchd/DeadlockException.h"

#include <utility>

namespace latchd {

// `tokens` comes by value, so a caller can move its list in.
DeadlockException::DeadlockException(const std::string& text, std::vector<std::string> tokens)
    : LockManagerException(text), tokens_(std::move(tokens)) {}
DeadlockException::~DeadlockException() = default;

}  // namespace latchd
