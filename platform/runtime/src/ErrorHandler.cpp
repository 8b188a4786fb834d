#include "platform/ErrorHandler.h"

namespace Platform {

ErrorHandler::Record::Record(ErrorHandler& handler, int code) : handler_(&handler), code_(code) {}

ErrorHandler::Record::Record(Record&& other) noexcept
    : handler_(other.handler_), code_(other.code_), stream_(std::move(other.stream_)) {
  other.handler_ = nullptr;
}

ErrorHandler::Record::~Record() {
  if (!handler_) return;
  try {
    handler_->report(code_, stream_.str());
  } catch (...) {
    // Reporting is best effort; the caller's own failure is what matters.
  }
}

ErrorHandler::ErrorHandler(const char* name, Logger& logger)
    : name_(name ? name : ""), logger_(logger) {}

void ErrorHandler::report(int code, const std::string& message) {
  // Written straight to the backend: the failure is reported even when the caller is
  // about to throw, which an ordinary entry would drop during unwinding.
  if (logger_.isLogged(Logger::Error)) {
    logger_.currentBackend().write(logger_.name(), Logger::Error,
                                   "error " + std::to_string(code) + ": " + message);
  }
  std::shared_ptr<const Hook> hook;
  {
    korvel::MutexLock lock(hookMutex_);
    hook = hook_;
  }
  if (hook && *hook) (*hook)(code, message);
}

void ErrorHandler::setHook(Hook hook) {
  auto next = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
  korvel::MutexLock lock(hookMutex_);
  hook_ = std::move(next);
}

}  // namespace Platform
