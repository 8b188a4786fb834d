// A token text that names no token: rejected by the UUID parser, or without a time stamp.
#pragma once

#include "latchd/LockManagerException.h"

namespace latchd {

class LM_LIB_EXPORT NoSuchTokenException : public LockManagerException {
 public:
  explicit NoSuchTokenException(const std::string& text);
  ~NoSuchTokenException() override;
};

}  // namespace latchd
