// A client id that the token registry does not know.
#pragma once

#include "latchd/LockManagerException.h"

namespace latchd {

class LM_LIB_EXPORT UnknownClientIdException : public LockManagerException {
 public:
  explicit UnknownClientIdException(const std::string& text);
  ~UnknownClientIdException() override;
};

}  // namespace latchd
