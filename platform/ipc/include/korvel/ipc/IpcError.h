// IpcError: the one exception type of the ipc layer; carries the system error number.
//
// It derives from boost::interprocess::interprocess_exception, so callers that already handle
// the shared-memory library's failures handle these the same way.
#pragma once

#include "korvel/ipc/ipc_export.h"

#include <boost/interprocess/exceptions.hpp>

#include <string>

namespace korvel::ipc {

class KORVEL_IPC_EXPORT IpcError : public boost::interprocess::interprocess_exception {
 public:
  // The system's text for `error`.
  explicit IpcError(int error);
  // `text`, with `error` (0: none) kept for systemError().
  IpcError(const std::string& text, int error);
  ~IpcError() override;

  int systemError() const noexcept { return error_; }

 private:
  int error_;
};

}  // namespace korvel::ipc
