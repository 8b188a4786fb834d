#include "platform/Logger.h"

#include <exception>
#include <iostream>
#include <mutex>

namespace Platform {
namespace {

class NullBackend : public Logger::Backend {
 public:
  void write(const std::string&, int, const std::string&) override {}
};

// Never destroyed: loggers of other libraries may still point at it while the process exits.
NullBackend& nullBackend() {
  static NullBackend* backend = new NullBackend;
  return *backend;
}

}  // namespace

Logger::Backend::~Backend() = default;

Logger::Entry::Entry(Logger& logger, int level)
    : logger_(&logger), level_(level), uncaught_(std::uncaught_exceptions()) {
  if (logger.isLogged(level)) stream_ = std::make_unique<std::ostringstream>();
}

Logger::Entry::Entry(Entry&& other) noexcept
    : logger_(other.logger_),
      level_(other.level_),
      uncaught_(other.uncaught_),
      stream_(std::move(other.stream_)) {}

Logger::Entry::~Entry() {
  if (!stream_) return;
  // An entry that ends during stack unwinding is dropped: the log must not run code while
  // an exception is on its way.
  if (std::uncaught_exceptions() > uncaught_) return;
  try {
    logger_->finish(level_, stream_->str());
  } catch (...) {
    // A failing backend must not end the program from a destructor.
  }
}

Logger::Logger(const char* name, int level) : Logger(std::string(name ? name : ""), level) {}

Logger::Logger(const std::string& name, int level)
    : name_(name), level_(level), backend_(&nullBackend()) {}

Logger::~Logger() = default;

void Logger::backend(Backend& backend) { backend_.store(&backend, std::memory_order_release); }

void Logger::resetBackend() { backend_.store(&nullBackend(), std::memory_order_release); }

Logger::Backend& Logger::currentBackend() const {
  return *backend_.load(std::memory_order_acquire);
}

void Logger::finish(int level, const std::string& text) {
  currentBackend().write(name_, level, text);
}

void StderrBackend::write(const std::string& first, int level, const std::string& text) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::cerr << first << ' ' << level << ' ' << text << '\n';
}

}  // namespace Platform
