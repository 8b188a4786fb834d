// The lock manager's exception family. Every member carries the text it was made from behind
// the prefix "[LockManagerException] ", whatever its class, and is thrown by value and caught
// by reference. The store's own members (NoSuchTokenException, UnknownClientIdException,
// DeadlockException) have headers of their own.
#pragma once

#include "latchd/lm_lib_export.h"

#include <exception>
#include <string>

class LM_LIB_EXPORT LockManagerException : public std::exception {
 public:
  explicit LockManagerException(const std::string& text);
  ~LockManagerException() override;

  const char* what() const noexcept override;

 private:
  std::string message_;
};

// The shared segment or a lock file of the configuration cannot be opened or created.
class LM_LIB_EXPORT ConfigurationException : public LockManagerException {
 public:
  explicit ConfigurationException(const std::string& text);
  ~ConfigurationException() override;
};

// Nothing in the library throws it; the PHP boundary catches it ahead of the base class.
class LM_LIB_EXPORT ConnectionException : public LockManagerException {
 public:
  explicit ConnectionException(const std::string& text);
  ~ConnectionException() override;
};
