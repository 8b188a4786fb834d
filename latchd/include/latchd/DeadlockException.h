// The deadlock detector found a cycle; the text describes it.
#pragma once

#include "latchd/LockManagerException.h"

namespace latchd {

class LM_LIB_EXPORT DeadlockException : public LockManagerException {
 public:
  explicit DeadlockException(const std::string& text);
  ~DeadlockException() override;
};

}  // namespace latchd
