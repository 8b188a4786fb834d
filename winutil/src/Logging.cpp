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
#include <sys/statfs.h>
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

// ASCII as UTF-16LE: each byte followed by a zero.
void appendAscii16(std::string& out, const char* text, std::size_t size) {
  const std::size_t at = out.size();
  out.resize(at + 2 * size);
  char* to = &out[at];
  for (std::size_t i = 0; i < size; ++i) {
    to[2 * i] = text[i];
    to[2 * i + 1] = '\0';
  }
}

// UTF-8 as UTF-16LE; plain ASCII, the usual record, is widened without a conversion.
void appendText16(std::string& out, const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      appendUtf16le(out, text);
      return;
    }
  }
  appendAscii16(out, text.data(), text.size());
}

// The local time of a record to the second, "YYYY/MM/DD hh:mm:ss" as UTF-16LE, worked out once a
// second per thread.
struct Stamp {
  time_t second = -1;
  VDateTime at;
  int day = 0;  // yyyymmdd
  std::string utf16;
};

const Stamp& stampOf(const timespec& when) {
  thread_local Stamp stamp;
  if (stamp.second != when.tv_sec) {
    stamp.at = VDateTime::fromTimespec(timespec{when.tv_sec, 0}, true);
    stamp.day = stamp.at.year * 10000 + stamp.at.month * 100 + stamp.at.day;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", stamp.at.year,
                                stamp.at.month, stamp.at.day, stamp.at.hour, stamp.at.minute,
                                stamp.at.second);
    stamp.utf16.clear();
    appendAscii16(stamp.utf16, text, static_cast<std::size_t>(n));
    stamp.second = when.tv_sec;
  }
  return stamp;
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
// (removed, or moved away by a rotation), which is looked for once a second.
struct OpenLog {
  int day = 0;  // yyyymmdd of the file held
  std::string path;
  int fd = -1;
  std::uint64_t generation = 0;
  std::int64_t pathCheckedMs = 0;  // when the path was last looked at
  // Whether the file system appends each write() to an O_APPEND descriptor whole, so that a
  // record needs no lock: a local one. Network and user-space file systems (NFS, SMB, FUSE, ...)
  // may not, and there every record is written under the file's lock.
  bool appendsWhole = false;
};

std::atomic<bool> gAlwaysLock{false};

// Local file systems whose write() to an O_APPEND descriptor takes the end of the file and
// writes the whole buffer under the inode's lock.
bool appendsWholeOn(int fd) {
  if (gAlwaysLock.load(std::memory_order_relaxed)) return false;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x794C7630UL:  // overlayfs (writes go to its local upper layer)
    case 0xF2F52010UL:  // f2fs
    case 0x2FC12FC1UL:  // zfs
    case 0x52654973UL:  // reiserfs
    case 0x3153464AUL:  // jfs
      return true;
    default:
      return false;
  }
}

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
// guarded by gOpenLogsLock; keyed by directory and component; entries are never removed
std::map<std::string, OpenLog>& openLogs() {
  static auto* logs = new std::map<std::string, OpenLog>();
  return *logs;
}

const char kMark[] = "\xFF\xFE";  // UTF-16LE byte-order mark, the first bytes of every log file

// A new log file, put at `path` with its mark already written, so that no writer ever sees it
// without: staged as an unnamed file of the directory (or, where the file system has none, a
// named one) and linked in. Returns the descriptor, or -1 with errno EEXIST when another writer
// put the file there first (or another error).
int createWithMark(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC;
  std::string staged;
  int fd = ::open(directory.c_str(), O_TMPFILE | flags, 0666);
  if (fd < 0) {
    static std::atomic<unsigned> counter{0};
    staged = VFileName::combine(directory, ".korvellog-" + std::to_string(getpid()) + "-" +
                                               std::to_string(counter.fetch_add(1)));
    fd = ::open(staged.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | flags, 0666);
    if (fd < 0) return -1;
  }
  int linked = -1;
  if (::write(fd, kMark, 2) == 2) {
    if (staged.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    } else {
      linked = ::link(staged.c_str(), path.c_str());
    }
  }
  const int error = errno;
  if (!staged.empty()) ::unlink(staged.c_str());
  if (linked != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void reopen(OpenLog& log, const std::string& path) {
  // After a fork the descriptor is this process's copy: closing it leaves the parent's alone.
  if (log.fd >= 0) ::close(log.fd);
  log.fd = -1;
  log.path = path;
  for (int attempt = 0; log.fd < 0 && attempt < 3; ++attempt) {
    log.fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (log.fd < 0 && errno == ENOENT) log.fd = createWithMark(path);
    // EEXIST: another writer made it meanwhile; open that one.
    if (log.fd < 0 && errno != EEXIST && errno != ENOENT) break;
  }
  if (log.fd < 0) throwLastError("Open file '" + path + "'", WINUTIL_LOCATION("", "VFile::open"));
  log.generation = korvel::ipc::forkGeneration();
  log.pathCheckedMs = coarseMs();
  log.appendsWhole = appendsWholeOn(log.fd);
  // A file made empty by someone else gets its mark back here (the locked way checks each
  // record instead).
  struct stat st {};
  if (log.appendsWhole && ::fstat(log.fd, &st) == 0 && st.st_size == 0) {
    writeAll(log.fd, kMark, 2, path);
  }
}

// Whether the held descriptor is still the file at its path: not removed, and not moved away.
bool stillAtPath(const OpenLog& log) {
  struct stat held {
  }, atPath{};
  return ::fstat(log.fd, &held) == 0 && held.st_nlink != 0 &&
         ::stat(log.path.c_str(), &atPath) == 0 && atPath.st_dev == held.st_dev &&
         atPath.st_ino == held.st_ino;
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
  timespec when{};
  clock_gettime(CLOCK_REALTIME, &when);
  const Stamp& stamp = stampOf(when);
  const int day = stamp.day;
  // "YYYY/MM/DD hh:mm:ss.mmm <pid> <tid> <text>\r\n" in UTF-16LE, made in a buffer the thread
  // keeps.
  thread_local std::string record;
  record.clear();
  if (record.capacity() > 65536) record.shrink_to_fit();
  record += stamp.utf16;
  const unsigned ms = static_cast<unsigned>(when.tv_nsec / 1000000);
  const char fraction[] = {'.', static_cast<char>('0' + ms / 100),
                           static_cast<char>('0' + ms / 10 % 10), static_cast<char>('0' + ms % 10),
                           ' '};
  appendAscii16(record, fraction, sizeof fraction);
  const std::string& ids = recordIds();
  appendAscii16(record, ids.data(), ids.size());
  appendText16(record, text);
  appendAscii16(record, "\r\n", 2);

  // The threads of this process share the descriptor, and so its lock: they take turns here.
  std::lock_guard<korvel::ipc::ForkSafeMutex> guard(gOpenLogsLock);
  // The map's entries stay where they are for the life of the process: the object keeps its own.
  if (openLog_ == nullptr) openLog_ = &openLogs()[directory_ + '\0' + name_];
  OpenLog& log = *static_cast<OpenLog*>(openLog_);
  if (log.fd < 0 || log.day != day || log.generation != korvel::ipc::forkGeneration()) {
    reopen(log,
           VFileName::combine(directory_, logFilePrefix(name_) + stamp.at.toDateStamp() + ".log"));
    log.day = day;
  }
  // Once a second: is the file held still the one at the path? Between two looks the records
  // go to the file held, which a rotation has only renamed.
  const std::int64_t nowMs = coarseMs();
  if (nowMs - log.pathCheckedMs >= 1000) {
    if (!stillAtPath(log)) reopen(log, std::string(log.path));
    log.pathCheckedMs = nowMs;
  }
  const std::string& path = log.path;
  if (log.appendsWhole) {
    // One write() appends the record whole: the file system takes the end of the file and
    // writes under the file's own lock.
    writeAll(log.fd, record.data(), record.size(), path);
    return;
  }
  lockFile(log.fd, path);
  try {
    struct stat st {};
    if (::fstat(log.fd, &st) != 0) {
      throwLastError("Unable seek in file '" + path + "'", WINUTIL_LOCATION("", "VFile::seek"));
    }
    if (st.st_size == 0) writeAll(log.fd, kMark, 2, path);
    writeAll(log.fd, record.data(), record.size(), path);
  } catch (...) {
    const int error = errno;
    unlockFile(log.fd);
    errno = error;
    throw;
  }
  unlockFile(log.fd);
}

namespace detail {

void TEST_alwaysLockLogFiles(bool on) { gAlwaysLock.store(on); }

}  // namespace detail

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

bool LogManager::takes(int level) {
  // fileSink's condition (the "debug" file is on unless switched off), then write()'s.
  if (isDebugEnabled() || level >= LogLevel::Error) return true;
  const bool known = level >= LogLevel::Info && level <= LogLevel::Crash;
  if (known && (switches_[kEventSwitch + level] || switches_[level])) return true;
  std::lock_guard<std::mutex> guard(lock_);
  return !listeners_.empty();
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
  static const std::string ident = sourceName();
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
