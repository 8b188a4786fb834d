/*
 * Builds the exception from an error number or a caller's text, keeping the number in both cases.
 */
#include "korvel/ipc/IpcError.h"

namespace korvel::ipc {

IpcError::IpcError(int error)
    : boost::interprocess::interprocess_exception(boost::interprocess::error_info(error)),
      error_(error) {}

IpcError::IpcError(const std::string& text, int error)
    : boost::interprocess::interprocess_exception(text.c_str()), error_(error) {}

IpcError::~IpcError() = default;

}  // namespace korvel::ipc
