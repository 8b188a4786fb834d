// The lock manager's exception family, the one root of every failure that leaves the lock
// store. Every member carries the text it was made from behind the prefix
// "[LockManagerException] ", whatever its class, and is thrown by value and caught by
// reference. The store's own members (NoSuchTokenException, UnknownClientIdException,
// DeadlockException) have headers of their own; the failures of what the store is built on
// (the shared-memory library, the file system, the lock files) leave it as SystemException,
// a bad argument as InvalidArgumentException and an internal fault of the store as
// InternalErrorException, each with the text of the failure it wraps.
#pragma once

#include "latchd/lm_lib_export.h"

#include <stdexcept>
#include <string>

namespace latchd {

class LM_LIB_EXPORT LockManagerException : public std::runtime_error {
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

// A system call, the file system or the shared-memory library failed (a lock file that cannot
// be opened or locked, an exhausted segment, ...).
class LM_LIB_EXPORT SystemException : public LockManagerException {
 public:
  explicit SystemException(const std::string& text);
  ~SystemException() override;
};

// An argument the store cannot take (a lock type outside 0..3, ...); nothing was changed.
class LM_LIB_EXPORT InvalidArgumentException : public LockManagerException {
 public:
  explicit InvalidArgumentException(const std::string& text);
  ~InvalidArgumentException() override;
};

// The store's own bookkeeping went wrong (the deadlock detector out of step, ...).
class LM_LIB_EXPORT InternalErrorException : public LockManagerException {
 public:
  explicit InternalErrorException(const std::string& text);
  ~InternalErrorException() override;
};

}  // namespace latchd
