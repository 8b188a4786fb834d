#include "latchd/NoSuchTokenException.h"

NoSuchTokenException::NoSuchTokenException(const std::string& text) : LockManagerException(text) {}
NoSuchTokenException::~NoSuchTokenException() = default;
