#include "winutil/Logging.h"

#include "korvel/ipc/Fork.h"
#include "winutil/ErrorCodes.h"
#include "winutil/ExecuteContext.h"
#include "winutil/Registry.h"
#include "winutil/Text.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/VDateTime.h"
#include "winutil/VFileName.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace winutil {
namespace {

constexpr int kEventSwitch = 6;
constexpr int kConsoleWritten = 12;

// A component name becomes part of a file name: it must stay one name inside the directory.
bool isSafeComponent(const std::string& name) {
  if (name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void appendUtf16le(std::string& out, const std::string& text) {
  for (const char16_t unit : toUtf16(text)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throwLastError("Write to file '" + path + "'", WINUTIL_LOCATION("", "VFile::write"));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Takes the OFD write lock of the whole file; waits in short steps so that a cancel of the
// calling thread ends the wait.
void lockFile(int fd, const std::string& path) {
  ThreadCancelation::CancelationPoint point(0);
  for (;;) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      throwLastError("Lock file '" + path + "'", WINUTIL_LOCATION("", "LogFile::write"));
    }
    pollfd wake{point.wakeFd(), POLLIN, 0};
    ::poll(&wake, point.wakeFd() >= 0 ? 1 : 0, 2);
    if (point.mode() == 0) point.check("LogFile::write");
  }
}

void unlockFile(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

// A component's log file kept open between records: opening and closing it cost far more than
// the record. Reopened for a new day's file, after a fork (a child sharing its parent's open
// file would share its lock too), and when the file at the path is no longer the one held
// (removed, or moved away by a rotation).
struct OpenLog {
  int day = 0;  // yyyymmdd of the file held
  std::string path;
  int fd = -1;
  std::uint64_t generation = 0;
  std::int64_t pathCheckedMs = 0;  // a move is looked for once a second: it costs a path walk
};

std::int64_t coarseMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The ids a record carries, asked once per thread (and again in a forked child).
struct Ids {
  std::uint64_t generation = ~std::uint64_t{0};
  std::string text;  // "<pid> <tid> "
};
const std::string& recordIds() {
  thread_local Ids ids;
  const std::uint64_t generation = korvel::ipc::forkGeneration();
  if (ids.generation != generation) {
    ids.text = std::to_string(getpid()) + " " + std::to_string(gettid()) + " ";
    ids.generation = generation;
  }
  return ids.text;
}

korvel::ipc::ForkSafeMutex gOpenLogsLock;
// guarded by gOpenLogsLock; keyed by directory and component
std::map<std::string, OpenLog>& openLogs() {
  static auto* logs = new std::map<std::string, OpenLog>();
  return *logs;
}

void reopen(OpenLog& log, const std::string& path) {
  // After a fork the descriptor is this process's copy: closing it leaves the parent's alone.
  if (log.fd >= 0) ::close(log.fd);
  log.fd = -1;
  log.path = path;
  log.fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (log.fd < 0) throwLastError("Open file '" + path + "'", WINUTIL_LOCATION("", "VFile::open"));
  log.generation = korvel::ipc::forkGeneration();
  log.pathCheckedMs = coarseMs();
}

// Whether the held descriptor is still the file at its path: not removed, and (looked at
// once a second) not moved away.
bool stillAtPath(OpenLog& log, const struct stat& held) {
  if (held.st_nlink == 0) return false;
  const std::int64_t now = coarseMs();
  if (now - log.pathCheckedMs < 1000) return true;
  struct stat atPath {};
  if (::stat(log.path.c_str(), &atPath) != 0 || atPath.st_dev != held.st_dev ||
      atPath.st_ino != held.st_ino) {
    return false;
  }
  log.pathCheckedMs = now;
  return true;
}

}  // namespace

const char* logLevelName(int level) {
  switch (level) {
    case LogLevel::Info:
      return "Info";
    case LogLevel::Warning:
      return "Warning";
    case LogLevel::Result:
      return "Result";
    case LogLevel::Error:
      return "Error";
    case LogLevel::Unexpected:
      return "Unexpected";
    case LogLevel::Crash:
      return "Crash";
    default:
      return "Unknown level";
  }
}

bool isDebugEnabled() {
  static std::atomic<unsigned> calls{0};
  static std::atomic<std::uint32_t> cached{0};
  if (calls.fetch_add(1) % 16 == 0) {
    try {
      std::uint32_t value = cached.load();
      if (registry::lookup(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, "Debug", &value,
                           1) == 0) {
        cached.store(value);
      }
    } catch (...) {
      return false;
    }
  }
  return cached.load() != 0;
}

std::string programName() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return program_invocation_short_name;
  path[n] = '\0';
  return VFileName::lastComponent(path);
}

LogFile::LogFile(const std::string& name, bool enabledByDefault)
    : name_(name.empty() ? programName() : name), enabled_(enabledByDefault) {
  if (!isSafeComponent(name_)) {
    throw ArgumentException("Invalid log component name '" + sanitizeUtf8(name_) + "'",
                            WINUTIL_LOCATION("", "LogFile::LogFile"));
  }
  std::uint32_t value = enabledByDefault ? 1 : 0;
  registry::lookup(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, "log_" + name_ + "_enabled",
                   &value, 1);
  enabled_ = value != 0;
  if (enabled_) {
    directory_ = VFileName::combine(
        registry::getstr(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, "PRODUCT_ROOT_D", 1),
        "admin/logs");
  }
}

void LogFile::write(const std::string& text) {
  if (!enabled_) return;
  // One reading of the clock names the file and stamps the record.
  const VDateTime now = VDateTime::now();
  const int day = now.year * 10000 + now.month * 100 + now.day;
  std::string record;
  appendUtf16le(record, now.toString("/") + " " + recordIds() + text + "\r\n");

  // The threads of this process share the descriptor, and so its lock: they take turns here.
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gOpenLogsLock);
  if (logKey_.empty()) logKey_ = directory_ + '\0' + name_;
  OpenLog& log = openLogs()[logKey_];
  if (log.fd < 0 || log.day != day || log.generation != korvel::ipc::forkGeneration()) {
    reopen(log, VFileName::combine(directory_, logFilePrefix(name_) + now.toDateStamp() + ".log"));
    log.day = day;
  }
  const std::string& path = log.path;
  struct stat st {};
  for (int attempt = 0;; ++attempt) {
    lockFile(log.fd, path);
    if (::fstat(log.fd, &st) != 0) {
      const int error = errno;
      unlockFile(log.fd);
      errno = error;
      throwLastError("Unable seek in file '" + path + "'", WINUTIL_LOCATION("", "VFile::seek"));
    }
    if (stillAtPath(log, st) || attempt == 2) break;
    unlockFile(log.fd);
    reopen(log, std::string(path));
  }
  try {
    if (st.st_size == 0) writeAll(log.fd, "\xFF\xFE", 2, path);
    writeAll(log.fd, record.data(), record.size(), path);
  } catch (...) {
    unlockFile(log.fd);
    throw;
  }
  unlockFile(log.fd);
}

LogListener::~LogListener() = default;

LogManager& LogManager::getInstance() {
  static LogManager* instance = new LogManager();  // never destroyed: logging may run at exit
  return *instance;
}

LogManager::LogManager() {
  bool created = false;
  switches_ = ExecuteContext::get()->logSwitchArray(&created);
  if (created) {
    for (int level = LogLevel::Result; level <= LogLevel::Crash; ++level) switches_[level] = 1;
    for (int level = LogLevel::Info; level <= LogLevel::Result; ++level) {
      switches_[kEventSwitch + level] = isDebugEnabled() ? 1 : 0;
    }
    for (int level = LogLevel::Error; level <= LogLevel::Crash; ++level) {
      switches_[kEventSwitch + level] = 1;
    }
  }
}

LogManager::~LogManager() {
  if (socket_ >= 0) ::close(socket_);
}

void LogManager::addListener(std::unique_ptr<LogListener> listener) {
  std::lock_guard<std::mutex> guard(lock_);
  listeners_.push_back(std::move(listener));
}

void LogManager::fileSink(int level, const std::string& text) {
  try {
    if (isDebugEnabled() || level >= LogLevel::Error) {
      LogFile("debug", true).write(std::string(logLevelName(level)) + ": " + text);
    }
  } catch (...) {
  }
}

bool LogManager::eventSink(int level, const std::string& text) {
  int severity;
  switch (level) {
    case LogLevel::Info:
      severity = 6;
      break;  // info
    case LogLevel::Warning:
      severity = 4;
      break;  // warning
    case LogLevel::Result:
      severity = 5;
      break;  // notice
    default:
      severity = 3;
      break;  // err
  }
  const VDateTime now = VDateTime::now();
  static const std::string ident = programName();
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string message =
      formatString("<%d>%s %2d %02d:%02d:%02d %s[%d]: ", 8 + severity,
                   kMonths[(now.month + 11) % 12], now.day, now.hour, now.minute, now.second,
                   ident.c_str(), static_cast<int>(getpid())) +
      text;
  std::lock_guard<std::mutex> guard(lock_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (socket_ < 0) {
      const char* path = std::getenv("KORVEL_SYSLOG_SOCKET");
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                    path != nullptr && *path != '\0' ? path : "/dev/log");
      socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (socket_ < 0) return false;
      if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
        return false;
      }
    }
    if (::send(socket_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
      return true;
    }
    // The reader went away (a restarted daemon): connect once more.
    ::close(socket_);
    socket_ = -1;
  }
  return false;
}

void LogManager::consoleSink(int, const std::string& text) {
  try {
    if (switches_[kConsoleWritten]) {
      std::fputs("\n", stdout);
    } else {
      switches_[kConsoleWritten] = 1;
    }
    std::printf("%s", cstr(text, CP_UTF8).c_str());
    std::fflush(stdout);
  } catch (...) {
  }
}

void LogManager::write(int level, const std::string& text) {
  fileSink(level, text);
  const bool known = level >= LogLevel::Info && level <= LogLevel::Crash;
  if (known && switches_[kEventSwitch + level]) eventSink(level, text);
  if (known && switches_[level]) consoleSink(level, text);
}

void LogManager::log(int level, const vexception& e) {
  write(level, e.message());
  std::vector<LogListener*> listeners;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& l : listeners_) listeners.push_back(l.get());
  }
  for (LogListener* l : listeners) l->onException(level, e);
}

void LogManager::vlog(int level, const char* format, va_list args) {
  try {
    const std::string text = vaformat(format, args);
    write(level, text);
    std::vector<LogListener*> listeners;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (const auto& l : listeners_) listeners.push_back(l.get());
    }
    for (LogListener* l : listeners) l->onMessage(level, text);
  } catch (...) {
  }
}

void LogManager::log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlog(level, format, args);
  va_end(args);
}

void logMessage(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    LogManager::getInstance().vlog(level, format, args);
  } catch (...) {
  }
  va_end(args);
}

}  // namespace winutil
