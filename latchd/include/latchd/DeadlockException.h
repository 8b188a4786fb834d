// The deadlock detector found a cycle; the text describes it, and the tokens on the cycle come
// with it, so that a refused caller can look whether every one of them still has a live holder.
#pragma once

#include "latchd/LockManagerException.h"

#include <string>
#include <vector>

namespace latchd {

class LM_LIB_EXPORT DeadlockException : public LockManagerException {
 public:
  explicit DeadlockException(const std::string& text, std::vector<std::string> tokens = {});
  ~DeadlockException() override;

  // The tokens on the cycle, in cycle order, each once; empty when not known.
  const std::vector<std::string>& cycleTokens() const noexcept { return tokens_; }

 private:
  std::vector<std::string> tokens_;
};

}  // namespace latchd
