// The host's log sink and the library's loggers.
//
// libxib writes to its logger "XIBC"; sqlweave writes to rdbms::logger ("RDBMS"). Bridges on
// both hand every entry that passes a logger's level to the process-wide LogWriter, with the
// level translated to LogLevel; while no writer is set the entries are dropped.
//
// The host sets the writer and the level before it starts work on other threads and keeps the
// writer alive while it is set; the library never owns or deletes it.
#pragma once

#include "platform/Logger.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Util {

// In the order of the runtime logger's levels 10, 20, 30, 40 and 50.
enum LogLevel {
  LOG_LEVEL_DEBUG = 0,
  LOG_LEVEL_INFO = 1,
  LOG_LEVEL_WARNING = 2,
  LOG_LEVEL_ERROR = 3,
  LOG_LEVEL_FATAL = 4,
};

// Implemented by the host. `first` names the logger that wrote the entry ("XIBC" or "RDBMS").
class XIB_EXPORT LogWriter {
 public:
  LogWriter() = default;
  LogWriter(const LogWriter&) = default;
  LogWriter& operator=(const LogWriter&) { return *this; }
  virtual ~LogWriter();
  virtual void write(const std::string& first, LogLevel level, const std::string& text) = 0;
};

// The current writer, or null when none is set.
XIB_EXPORT LogWriter* getLogWriter();
// Makes `writer` the current writer from the next entry on; null stops the forwarding.
XIB_EXPORT void setLogWriter(LogWriter* writer);
// Sets the level of both loggers. LOG_LEVEL_ERROR, and any value out of range, sets "XIBC"
// to 40 but "RDBMS" to 30.
XIB_EXPORT void setLogLevel(LogLevel level);

// The library logger "XIBC"; exists from library load to unload.
XIB_EXPORT Platform::Logger& logger();

}  // namespace Util
}  // namespace Xib
