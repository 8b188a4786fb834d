// Logging: per-component daily log files, the system log and the console.
//
// LogFile appends records to <product root>/admin/logs/korvellog_<name>YYYYMMDD.log: UTF-16LE,
// a byte-order mark FF FE at the start of a new file, one record per write:
// "YYYY/MM/DD hh:mm:ss.mmm <pid> <tid> <text>\r\n" (line feeds inside the text stay). Writers
// in every process are serialised by an OFD write lock on that day's file around the size
// check and the append (O_APPEND); the clock is read once per record, so the file's date and
// the record's time agree. The file stays open between records (one descriptor per component
// and process), and is opened anew for a new day, in a forked child, and when the file at its
// path is no longer the one held (removed or moved away). The switch is the DWORD
// "log_<name>_enabled" and the product root the string "PRODUCT_ROOT_D" under the panel's
// configuration key (32-bit view).
//
// LogManager (one per module) hands a message or an exception at a level to the "debug" log
// file (when "Debug" is on or the level is Error or above), to the system log and to the
// console, as the per-level switches shared by every module of the process say (created on
// first use: console for Result and above, system log for Error and above and, when "Debug"
// was on at that moment, for Info, Warning and Result too). The system log is syslog spoken
// over its datagram socket (/dev/log, or $KORVEL_SYSLOG_SOCKET), ident the program's name,
// with the pid; levels map to info, warning, notice and err. Console records go to stdout,
// each after the first on a new line, the last one unterminated. The sinks swallow their own
// failures. Thread-safe.
#pragma once

#include "winutil/vexception.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace winutil {

namespace LogLevel {
constexpr int Info = 0;
constexpr int Warning = 1;
constexpr int Result = 2;
constexpr int Error = 3;
constexpr int Unexpected = 4;
constexpr int Crash = 5;
}  // namespace LogLevel

// "Info", "Warning", "Result", "Error", "Unexpected", "Crash", else "Unknown level".
const char* logLevelName(int level);

// True when the DWORD "Debug" of the panel's key is not 0; read on the 1st, 17th, 33rd ...
// call (a missing value keeps the last one read, initially off; a failed read gives false).
bool isDebugEnabled();

// The file name of the running program (with its extension, if any).
std::string programName();

class LogFile {
 public:
  // An empty name means the program's name. A name that could leave the log directory ("/",
  // "\", NUL, "." or "..") raises ArgumentException. A switch of another type or size, or a
  // missing product root when enabled, raises.
  LogFile(const std::string& name, bool enabledByDefault);
  // Appends one record; nothing when disabled. Failures raise (the library's exceptions).
  // On a local file system the record goes out in one write() to the file opened with
  // O_APPEND, which appends it whole even with other processes writing; elsewhere (a network
  // file system) it is written under the file's lock. A file removed or moved away by a rotation
  // is noticed within a second, and a new one is made at the path.
  void write(const std::string& text);

  bool enabled() const { return enabled_; }
  const std::string& name() const { return name_; }
  const std::string& directory() const { return directory_; }

 private:
  std::string name_;
  bool enabled_;
  std::string directory_;
  void* openLog_ = nullptr;  // the process's open file of this log, found at the first record
};

namespace detail {
// Tests: every record is written under the file's lock, as on a network file system.
void TEST_alwaysLockLogFiles(bool on);
}  // namespace detail

class LogListener {
 public:
  virtual ~LogListener();
  virtual void onException(int level, const vexception& e) = 0;
  virtual void onMessage(int level, const std::string& text) = 0;
};

class LogManager {
 public:
  static LogManager& getInstance();

  // The exception's message() to the sinks, then to the listeners (whose failures pass on).
  void log(int level, const vexception& e);
  // The formatted text to the sinks and the listeners; never raises.
  void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void vlog(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

  void addListener(std::unique_ptr<LogListener> listener);
  // Whether a record of the level would reach a sink or a listener now, so that a caller can
  // leave out the making of a text that would go nowhere (an Info line with the Debug switch
  // off). True whenever it might.
  bool takes(int level);
  // The system log's ident: the program's file name.
  std::string sourceName() const { return programName(); }

  // The sinks, one by one (for tests and callers that want one).
  void fileSink(int level, const std::string& text);
  bool eventSink(int level, const std::string& text);
  void consoleSink(int level, const std::string& text);

  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;
  ~LogManager();

 private:
  LogManager();
  void write(int level, const std::string& text);

  unsigned char* switches_;
  std::mutex lock_;  // guards socket_ and listeners_
  int socket_ = -1;
  std::vector<std::unique_ptr<LogListener>> listeners_;
};

// LogManager::getInstance().log(level, format, ...); never raises.
void logMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace winutil
