// The backends that join the runtime loggers to the host's LogWriter.
#pragma once

#include "platform/Logger.h"
#include "xib/Util/Log.h"

#include <string>

namespace Xib {
namespace Util {

// Forwards each entry to the current LogWriter, or drops it while none is set.
class BackendBridge : public Platform::Logger::Backend {
 public:
  void write(const std::string& first, int level, const std::string& text) override;
  // 10..50 to LOG_LEVEL_DEBUG..LOG_LEVEL_FATAL; any other number is LOG_LEVEL_ERROR.
  virtual LogLevel mapLevel(int level) const;
};

// sqlweave's entries: 40 counts as fatal.
class RdbmsBridge : public BackendBridge {
 public:
  LogLevel mapLevel(int level) const override;
};

// The two bridges of the process, installed while the library is loaded: construction puts
// them on both loggers (and sets rdbms::logger to 50), destruction takes them off again, so
// that a logger that outlives the library never reaches code that is no longer mapped.
class LogBridges {
 public:
  explicit LogBridges(Platform::Logger& libraryLogger);
  ~LogBridges();
  LogBridges(const LogBridges&) = delete;
  LogBridges& operator=(const LogBridges&) = delete;

 private:
  Platform::Logger& libraryLogger_;
  RdbmsBridge rdbmsBridge_;
  BackendBridge libraryBridge_;
};

}  // namespace Util
}  // namespace Xib
