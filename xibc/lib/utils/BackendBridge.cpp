/*
 * Carries log entries from the library's and the database layer's loggers to a LogWriter supplied
 * by the host. A logger calls its bridge, which translates the numeric level and passes the entry
 * on. The writer is one process-wide pointer that can be changed at run time; it is not owned or
 * deleted here.
 */
#include "BackendBridge.h"

#include "rdbms/Errors.h"

#include <atomic>

namespace Xib {
namespace Util {
namespace {

// Constant-initialised, so it is null before any load step runs.
std::atomic<LogWriter*> currentWriter{nullptr};

}  // namespace

LogWriter::~LogWriter() = default;

LogWriter* getLogWriter() { return currentWriter.load(std::memory_order_acquire); }

// Release pairs with the acquire in getLogWriter, so a thread that sees the new pointer also sees
// the writer fully built.
void setLogWriter(LogWriter* writer) { currentWriter.store(writer, std::memory_order_release); }

void setLogLevel(LogLevel level) {
  // These starting values serve any level without a case below, which leaves the two loggers at
  // different thresholds.
  int library = Platform::Logger::Error;
  int rdbms = Platform::Logger::Warning;
  switch (level) {
    case LOG_LEVEL_DEBUG:
      library = rdbms = Platform::Logger::Debug;
      break;
    case LOG_LEVEL_INFO:
      library = rdbms = Platform::Logger::Info;
      break;
    case LOG_LEVEL_WARNING:
      library = rdbms = Platform::Logger::Warning;
      break;
    case LOG_LEVEL_FATAL:
      library = rdbms = Platform::Logger::Fatal;
      break;
    default:
      break;
  }
  logger().setLevel(library);
  rdbms::logger.setLevel(rdbms);
}

void BackendBridge::write(const std::string& first, int level, const std::string& text) {
  // Read once into a local, so the null test and the call use the same pointer even if another
  // thread changes the writer.
  LogWriter* writer = getLogWriter();
  if (!writer) return;
  writer->write(first, mapLevel(level), text);
}

LogLevel BackendBridge::mapLevel(int level) const {
  switch (level) {
    case Platform::Logger::Debug:
      return LOG_LEVEL_DEBUG;
    case Platform::Logger::Info:
      return LOG_LEVEL_INFO;
    case Platform::Logger::Warning:
      return LOG_LEVEL_WARNING;
    case Platform::Logger::Fatal:
      return LOG_LEVEL_FATAL;
    default:
      return LOG_LEVEL_ERROR;
  }
}

LogLevel RdbmsBridge::mapLevel(int level) const {
  if (level == Platform::Logger::Error) return LOG_LEVEL_FATAL;
  return BackendBridge::mapLevel(level);
}

LogBridges::LogBridges(Platform::Logger& libraryLogger) : libraryLogger_(libraryLogger) {
  rdbms::logger.setLevel(Platform::Logger::Fatal);
  rdbms::logger.backend(rdbmsBridge_);
  libraryLogger_.backend(libraryBridge_);
}

LogBridges::~LogBridges() {
  // Only take off what is still ours: the host may have installed another backend.
  if (&rdbms::logger.currentBackend() == &rdbmsBridge_) rdbms::logger.resetBackend();
  if (&libraryLogger_.currentBackend() == &libraryBridge_) libraryLogger_.resetBackend();
}

}  // namespace Util
}  // namespace Xib
