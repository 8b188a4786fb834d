#include "winutil/CrashDump.h"

#include "CrashReport.h"
#include "korvel/registry/Registry.h"
#include "winutil/ErrorCodes.h"
#include "winutil/FileUtils.h"
#include "winutil/Logging.h"
#include "winutil/Modules.h"
#include "winutil/PublicOperation.h"
#include "winutil/Registry.h"
#include "winutil/Text.h"
#include "winutil/VDateTime.h"
#include "winutil/VFileName.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

namespace winutil {
namespace {

constexpr mode_t kReportFolderMode = 01733;
constexpr int kMaxSuffix = 999;

// What the signal path needs, prepared while nothing is wrong. Written by the module's
// CrashDumpInfo only; `enabled` is set last and cleared first.
struct Prepared {
  std::atomic<bool> enabled{false};
  char directory[PATH_MAX] = {};
  // The report folder, opened at load without following links: reports are made in it with
  // openat, so a link put in its place (or above it) later leads nowhere.
  std::atomic<int> directoryFd{-1};
  std::atomic<long> utcOffset{0};
  std::atomic<long long> offsetUntil{0};
  // A module's profile: the value files read at each fault, and the name's prefix. `profile`
  // is set last and cleared first.
  std::atomic<bool> profile{false};
  char switchFile[PATH_MAX] = {};
  char rootFile[PATH_MAX] = {};
  char prefix[NAME_MAX + 1] = {};
};
Prepared prepared;

struct sigaction abortPrevious {};
std::atomic<bool> abortInstalled{false};

// Text assembled in a caller's buffer without allocating; what does not fit is dropped.
class Out {
 public:
  Out(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) { *buffer_ = 0; }
  Out& add(const char* text) {
    while (*text != '\0' && length_ + 1 < capacity_) buffer_[length_++] = *text++;
    buffer_[length_] = '\0';
    return *this;
  }
  Out& dec(unsigned long long value, int width = 0) {
    char text[24];
    char* end = text + sizeof text - 1;
    char* at = end;
    *at = '\0';
    do {
      *--at = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && at > text);
    while (end - at < width && at > text) *--at = '0';
    return add(at);
  }
  Out& sdec(long long value) {
    if (value < 0) {
      add("-");
      return dec(static_cast<unsigned long long>(-(value + 1)) + 1);
    }
    return dec(static_cast<unsigned long long>(value));
  }
  Out& hex(unsigned long long value, int width) {
    static const char kDigits[] = "0123456789abcdef";
    char text[20];
    int n = 0;
    for (int shift = 60; shift >= 0; shift -= 4) {
      const int digit = static_cast<int>((value >> shift) & 0xF);
      if (n == 0 && digit == 0 && shift / 4 >= width) continue;
      text[n++] = kDigits[digit];
    }
    text[n] = '\0';
    return add("0x").add(text);
  }
  std::size_t length() const { return length_; }
  bool full() const { return length_ + 1 >= capacity_; }
  const char* text() const { return buffer_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

struct Civil {
  long long year;
  unsigned month, day, hour, minute, second;
};

// Calendar fields of seconds since the epoch (days-from-civil inverted; no locale, no locks).
Civil civilFromSeconds(long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  Civil c{};
  c.day = dayOfYear - (153 * mp + 2) / 5 + 1;
  c.month = mp < 10 ? mp + 3 : mp - 9;
  c.year = static_cast<long long>(yearOfEra) + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<unsigned>(rest / 3600);
  c.minute = static_cast<unsigned>(rest / 60 % 60);
  c.second = static_cast<unsigned>(rest % 60);
  return c;
}

void writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// Opens the folder at `path` (absolute) following no link on the way: a folder or a folder
// above it replaced by a link fails with ELOOP or ENOTDIR. ".." is refused. Async-signal-safe.
// The descriptor (O_PATH), or -1 with errno set.
int openFolderNoFollow(const char* path) {
  if (path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  for (const char* at = path; *at != '\0';) {
    while (*at == '/') ++at;
    const char* end = at;
    while (*end != '\0' && *end != '/') ++end;
    if (end - at == 2 && at[0] == '.' && at[1] == '.') {
      errno = EINVAL;
      return -1;
    }
    at = end;
  }
  // One call where the kernel refuses every link on the way itself (a dozen calls fewer at every
  // start); one component at a time where it cannot.
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long opened = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  if (opened >= 0) return static_cast<int>(opened);
  if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != E2BIG &&
      errno != ENAMETOOLONG) {
    return -1;
  }
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const char* at = path;
  while (fd >= 0 && *at != '\0') {
    while (*at == '/') ++at;
    const char* end = at;
    while (*end != '\0' && *end != '/') ++end;
    const std::size_t length = static_cast<std::size_t>(end - at);
    if (length == 0) break;
    char component[NAME_MAX + 1];
    if (length > NAME_MAX || (length == 2 && at[0] == '.' && at[1] == '.')) {
      ::close(fd);
      errno = length > NAME_MAX ? ENAMETOOLONG : EINVAL;
      return -1;
    }
    std::memcpy(component, at, length);
    component[length] = '\0';
    at = end;
    if (length == 1 && component[0] == '.') continue;
    const int next = ::openat(fd, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fd = next;
  }
  return fd;
}

// Creates `name` in the folder exclusively (mode 0600); when it exists, tries
// "<name less .dmp>_<n>.dmp". name ends in ".dmp" and has room for the suffix. The
// descriptor, or -1 (errno set).
int createReportFile(int folder, char* name, std::size_t capacity) {
  const std::size_t length = std::strlen(name);
  const std::size_t stem = length >= 4 ? length - 4 : length;
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    if (suffix > 0) {
      Out out(name + stem, capacity - stem);
      out.add("_").dec(static_cast<unsigned>(suffix)).add(".dmp");
      if (out.full()) break;
    }
    const int fd =
        ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      fchmod(fd, 0600);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// createReportFile for a full path: in the folder kept since load when the path names it,
// else in its folder opened now without following links. Async-signal-safe.
int createReportPath(char* path, std::size_t capacity) {
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path) {
    errno = EINVAL;
    return -1;
  }
  *slash = '\0';
  const int kept = prepared.directoryFd.load();
  const bool same = kept >= 0 && std::strcmp(path, prepared.directory) == 0;
  const int folder = same ? kept : openFolderNoFollow(path);
  *slash = '/';
  if (folder < 0) return -1;
  const int fd =
      createReportFile(folder, slash + 1, capacity - static_cast<std::size_t>(slash + 1 - path));
  const int saved = errno;
  if (!same) ::close(folder);
  errno = saved;
  return fd;
}

struct Frames {
  void** at;
  int size;
  int count;
};

// The unwinder's entry points, bound when the module is loaded: called through these, the
// handler never waits on the loader's lazy binding.
_Unwind_Reason_Code (*volatile const walkStack)(_Unwind_Trace_Fn, void*) = &_Unwind_Backtrace;
_Unwind_Ptr (*volatile const frameAddress)(struct _Unwind_Context*) = &_Unwind_GetIP;

_Unwind_Reason_Code collectFrame(struct _Unwind_Context* context, void* data) {
  Frames& frames = *static_cast<Frames*>(data);
  const _Unwind_Ptr ip = frameAddress(context);
  if (ip == 0 || frames.count >= frames.size) return _URC_END_OF_STACK;
  // The unwinder hands the return address over as an integer; backtrace_symbols_fd() takes it
  // back as a pointer.
  frames.at[frames.count++] = reinterpret_cast<void*>(ip);  // NOLINT(performance-no-int-to-ptr)
  return _URC_NO_REASON;
}

// The return addresses of the calling stack, from the unwinder the program is linked with.
// Not backtrace(): it loads the unwinder with dlopen on first use, which is unsafe inside a
// handler, and loading it beforehand at every start cost more than the rest of a short
// program's start.
int stackFrames(void** at, int size) {
  Frames frames{at, size, 0};
  walkStack(collectFrame, &frames);
  return frames.count;
}

// The report's text; only async-signal-safe calls.
void writeReportBody(int fd, const ExceptionPointers* pointers, const char* program) {
  char buffer[1024];
  Out out(buffer, sizeof buffer);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const Civil local =
      civilFromSeconds(static_cast<long long>(now.tv_sec) + prepared.utcOffset.load());
  out.add("Crash report\nProgram: ").add(program).add("\nProcess: ");
  out.dec(static_cast<unsigned long long>(getpid())).add("\nThread: ");
  out.dec(static_cast<unsigned long long>(syscall(SYS_gettid))).add("\nTime: ");
  out.sdec(local.year).add("-").dec(local.month, 2).add("-").dec(local.day, 2).add(" ");
  out.dec(local.hour, 2).add(":").dec(local.minute, 2).add(":").dec(local.second, 2).add("\n");
  if (pointers != nullptr) {
    out.add("Signal: ").add(signalName(pointers->signal)).add(" (").sdec(pointers->signal);
    out.add(")\nSignal code: ").sdec(pointers->signalCode).add("\nException code: ");
    out.hex(pointers->code, 8).add("\nAddress: ");
    out.hex(reinterpret_cast<std::uintptr_t>(pointers->address), 16).add("\nInstruction: ");
    out.hex(reinterpret_cast<std::uintptr_t>(pointers->instruction), 16).add("\n");
  }
  out.add("\nBacktrace:\n");
  writeAll(fd, out.text(), out.length());
  void* frames[64];
  const int count = stackFrames(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  static const char kMaps[] = "\nMemory map:\n";
  writeAll(fd, kMaps, sizeof kMaps - 1);
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    for (;;) {
      const ssize_t n = ::read(maps, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      writeAll(fd, buffer, static_cast<std::size_t>(n));
    }
    ::close(maps);
  }
}

// The text of a REG_SZ value file (the registry's text form: "REG_SZ", a newline, the string,
// at most one trailing newline), up to its first NUL; async-signal-safe. False when the file
// is missing, is a link, is of another type or form, or does not fit.
bool readStringValueFile(const char* path, char* out, std::size_t capacity) {
  char data[PATH_MAX + 64];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  std::size_t length = 0;
  for (;;) {
    const ssize_t n = ::read(fd, data + length, sizeof data - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
    if (length == sizeof data) break;
  }
  ::close(fd);
  if (length == sizeof data) return false;
  static const char kHeader[] = "REG_SZ\n";
  static const char kHeaderCrLf[] = "REG_SZ\r\n";
  std::size_t start = 0;
  if (length >= sizeof kHeader - 1 && std::memcmp(data, kHeader, sizeof kHeader - 1) == 0) {
    start = sizeof kHeader - 1;
  } else if (length >= sizeof kHeaderCrLf - 1 &&
             std::memcmp(data, kHeaderCrLf, sizeof kHeaderCrLf - 1) == 0) {
    start = sizeof kHeaderCrLf - 1;
  } else {
    return false;
  }
  if (length > start && data[length - 1] == '\n') {
    --length;
    if (length > start && data[length - 1] == '\r') --length;
  }
  std::size_t size = 0;
  while (start + size < length && data[start + size] != '\0') ++size;
  if (size + 1 > capacity) return false;
  std::memcpy(out, data + start, size);
  out[size] = '\0';
  return true;
}

// A profile's report path, "<root>/etc/crashdumps/<prefix>YYYYMMDD_HHMMSS.<us>.dmp", when its
// switch reads exactly "true" and the root is not empty; without allocating.
bool profileReportPath(char* path, std::size_t capacity) {
  char value[8];
  if (!readStringValueFile(prepared.switchFile, value, sizeof value) ||
      std::strcmp(value, "true") != 0) {
    return false;
  }
  char root[PATH_MAX];
  if (!readStringValueFile(prepared.rootFile, root, sizeof root) || root[0] == '\0') return false;
  std::size_t rootLength = std::strlen(root);
  while (rootLength > 1 && root[rootLength - 1] == '/') root[--rootLength] = '\0';
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const Civil local =
      civilFromSeconds(static_cast<long long>(now.tv_sec) + prepared.utcOffset.load());
  Out out(path, capacity);
  out.add(root).add(rootLength > 1 ? "/" : "").add("etc/crashdumps/").add(prepared.prefix);
  out.dec(static_cast<unsigned long long>(local.year), 4).dec(local.month, 2).dec(local.day, 2);
  out.add("_").dec(local.hour, 2).dec(local.minute, 2).dec(local.second, 2).add(".");
  out.dec(static_cast<unsigned long long>(now.tv_nsec / 1000), 6).add(".dmp");
  return out.length() + 8 < capacity;
}

// The program's name for its reports, read when a report is made rather than at every start (a
// look at /proc/self/exe is among the dearest steps of a short program's start): the
// executable's file name without a ".exe" ending (programName() less the ending).
// Async-signal-safe; false when there is none or it does not fit.
bool reportProgramName(char* out, std::size_t capacity) {
  char link[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
  const char* name = program_invocation_short_name;
  std::size_t length = 0;
  if (n > 0) {
    link[n] = '\0';
    std::size_t end = static_cast<std::size_t>(n);
    // A program file replaced or removed while it runs (an upgrade) still has its name.
    static const char kDeleted[] = " (deleted)";
    const std::size_t deleted = sizeof kDeleted - 1;
    if (end > deleted && std::memcmp(link + end - deleted, kDeleted, deleted) == 0) {
      end -= deleted;
      link[end] = '\0';
    }
    std::size_t start = end;
    while (start > 0 && link[start - 1] != '/') --start;
    name = link + start;
    length = end - start;
  } else if (name != nullptr) {
    length = std::strlen(name);
  }
  if (name == nullptr) return false;
  if (length > 4 && name[length - 4] == '.' && (name[length - 3] | 0x20) == 'e' &&
      (name[length - 2] | 0x20) == 'x' && (name[length - 1] | 0x20) == 'e') {
    length -= 4;
  }
  if (length == 0 || length >= capacity) return false;
  std::memcpy(out, name, length);
  out[length] = '\0';
  return true;
}

// "<directory>/<name>YYYYMMDD_HHMMSS.dmp" of the current local time, without allocating.
bool reportPath(char* path, std::size_t capacity, const char* program) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const Civil local =
      civilFromSeconds(static_cast<long long>(now.tv_sec) + prepared.utcOffset.load());
  Out out(path, capacity);
  out.add(prepared.directory).add("/").add(program);
  out.dec(static_cast<unsigned long long>(local.year), 4).dec(local.month, 2).dec(local.day, 2);
  out.add("_").dec(local.hour, 2).dec(local.minute, 2).dec(local.second, 2).add(".dmp");
  // Room for the largest suffix too.
  return out.length() + 8 < capacity;
}

void onAbort(int signal, siginfo_t* info, void* context) {
  ExceptionPointers pointers;
  pointers.code = STATUS_HEAP_CORRUPTION;
  pointers.signal = signal;
  pointers.signalCode = info != nullptr ? info->si_code : 0;
  pointers.address = info != nullptr ? info->si_addr : nullptr;
  heapCorruptionFilter(&pointers);
  // Then the system's own handling: the handler that was there, then the default action.
  if ((abortPrevious.sa_flags & SA_SIGINFO) != 0 && abortPrevious.sa_sigaction != nullptr) {
    abortPrevious.sa_sigaction(signal, info, context);
  } else if (abortPrevious.sa_handler != SIG_DFL && abortPrevious.sa_handler != SIG_IGN &&
             abortPrevious.sa_handler != nullptr) {
    abortPrevious.sa_handler(signal);
  }
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(SIGABRT, &defaults, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  raise(SIGABRT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Made when the module is loaded, after the objects it needs (function-local statics).
struct LoadTime {
  LoadTime() { CrashDumpInfo::instance(); }
};
LoadTime loadTime;

}  // namespace

VectoredExceptionHandler::~VectoredExceptionHandler() = default;

HeapCorruptionHandler::HeapCorruptionHandler(const CrashDumpInfo& info) {
  if (!info.enabled() || abortInstalled.load()) return;
  struct sigaction action {};
  action.sa_sigaction = onAbort;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGABRT, &action, &abortPrevious) == 0) {
    previous_ = abortPrevious;
    installed_ = true;
    abortInstalled.store(true);
  }
}

HeapCorruptionHandler::~HeapCorruptionHandler() {
  if (!installed_) return;
  struct sigaction current {};
  if (sigaction(SIGABRT, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
      current.sa_sigaction == onAbort) {
    sigaction(SIGABRT, &previous_, nullptr);
  }
  abortInstalled.store(false);
}

CrashDumpInfo::CrashDumpInfo() {
  if (moduleCrashReportProfile != nullptr) {
    enabled_ = false;
    try {
      useProfile(moduleCrashReportProfile());
    } catch (...) {
    }
    return;
  }
  try {
    using namespace registry;
    // Read together: most of them are usually not set, and each alone would list the key.
    const values config(HKEY_LOCAL_MACHINE, kConfigKey, 1);
    std::uint32_t on = 1;
    config.lookup("CrashDumpsEnabled", &on);
    if (on == 0) {
      enabled_ = false;
      return;
    }
    std::string root;
    config.lookup("PRODUCT_ROOT_D", root);
    if (root.empty()) {
      enabled_ = false;
      return;
    }
    directory_ = VFileName::combine(root, "etc/crashdumps");
    std::string location;
    if (config.lookup("CrashDumpsLocation", location) == 0 && !location.empty()) {
      directory_ = VFileName::normalize(location);
    }
    directory_ = VFileName::trimTrailingSeparators(directory_);
    if (directory_.empty()) directory_ = "/";
    if (!VDirectory::exists(directory_)) {
      const std::string parent = VFileName::removeFileSpec(directory_);
      if (!parent.empty() && parent != directory_) VDirectory::createDirectory(parent);
      createSharedDirectory(directory_, kReportFolderMode);
    }
    config.lookup("CrashDumpsMaxCount", &maxCount_);
    // The signal path's copy; a folder too long for it means no reports. The program's name
    // is read when a report is made (reportProgramName) or asked for (name()).
    if (directory_.size() + 32 >= sizeof prepared.directory) {
      enabled_ = false;
      return;
    }
    const int folder = openFolderNoFollow(directory_.c_str());
    if (folder < 0) {
      // A link in the way (or no folder): no reports rather than reports behind a link.
      enabled_ = false;
      return;
    }
    std::memcpy(prepared.directory, directory_.c_str(), directory_.size() + 1);
    const int previous = prepared.directoryFd.exchange(folder);
    if (previous >= 0) ::close(previous);
    crashreport::refreshClock();
    prepared.enabled.store(true);
    handler_ = std::make_unique<HeapCorruptionHandler>(*this);
  } catch (...) {
    enabled_ = false;
    prepared.enabled.store(false);
  }
}

CrashDumpInfo::~CrashDumpInfo() {
  prepared.profile.store(false);
  prepared.enabled.store(false);
  if ((enabled_ || hasProfile()) && !pruned_) {
    try {
      prune();
    } catch (...) {
    }
  }
  handler_.reset();
  const int folder = prepared.directoryFd.exchange(-1);
  if (folder >= 0) ::close(folder);
  directory_.clear();
}

CrashDumpInfo& CrashDumpInfo::instance() {
  static CrashDumpInfo info;
  return info;
}

std::string CrashDumpInfo::getFileName() {
  if (!enabled_) {
    throw vexception("Crash dumping does not enabled",
                     WINUTIL_LOCATION("", "CrashDumpInfo::getFileName"));
  }
  std::string stamp;
  try {
    const VDateTime now = VDateTime::now();
    stamp = formatString("%04d%02d%02d_%02d%02d%02d.dmp", now.year, now.month, now.day, now.hour,
                         now.minute, now.second);
  } catch (...) {
    stamp.clear();
  }
  return directory_ + "/" + name() + stamp;
}

const std::string& CrashDumpInfo::name() const {
  std::call_once(nameRead_, [this] {
    char name[NAME_MAX + 1];
    if (reportProgramName(name, sizeof name)) name_ = name;
  });
  return name_;
}

void CrashDumpInfo::prune() {
  struct Listed {
    std::string name;
    long long written;  // milliseconds
  };
  int folder = -1;
  std::string prefix;
  if (hasProfile()) {
    // A profile's reports only, in the folder the root names now.
    std::string root;
    if (registry::lookup(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, "PRODUCT_ROOT_D", root,
                         registry::REG_SZ, 1) != 0 ||
        root.empty()) {
      return;
    }
    folder = openFolderNoFollow(VFileName::combine(root, "etc/crashdumps").c_str());
    prefix = profile_.prefix;
  } else if (prepared.directoryFd.load() >= 0) {
    folder = ::fcntl(prepared.directoryFd.load(), F_DUPFD_CLOEXEC, 0);
  }
  if (folder < 0) return;
  // Listed and removed through the folder's descriptor: never through a link put in its place.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    ::close(folder);
    return;
  }
  std::vector<Listed> listed;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".dmp") != 0) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    listed.push_back(
        {name, static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000});
  }
  // Newest first; the oldest go, so that the latest crashes are the ones kept.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return b.written < a.written; });
  while (maxCount_ < listed.size()) {
    ::unlinkat(folder, listed.back().name.c_str(), 0);
    listed.pop_back();
  }
  ::closedir(dir);
  ::close(folder);
}

void CrashDumpInfo::pruneInsteadOfAtExit() {
  if (pruned_ || (!enabled_ && !hasProfile())) return;
  pruned_ = true;
  try {
    prune();
  } catch (...) {
  }
}

void CrashDumpInfo::useProfile(const CrashReportProfile& profile) {
  prepared.profile.store(false);
  const std::string key = korvel::registry::keyDirectory(
      korvel::registry::Hive::LocalMachine, registry::kConfigKey, korvel::registry::View::Process);
  const std::string switchFile = key + "/" + profile.switchValue;
  const std::string rootFile = key + "/PRODUCT_ROOT_D";
  if (key.empty() || profile.prefix.empty() || switchFile.size() >= sizeof prepared.switchFile ||
      rootFile.size() >= sizeof prepared.rootFile ||
      profile.prefix.size() + 32 >= sizeof prepared.prefix ||
      profile.switchValue.find('/') != std::string::npos ||
      profile.prefix.find('/') != std::string::npos) {
    return;
  }
  profile_ = profile;
  try {
    registry::lookup(registry::HKEY_LOCAL_MACHINE, registry::kConfigKey, "CrashDumpsMaxCount",
                     &maxCount_, 1);
  } catch (...) {
  }
  // The panel's abort report is not the module's.
  handler_.reset();
  std::memcpy(prepared.switchFile, switchFile.c_str(), switchFile.size() + 1);
  std::memcpy(prepared.rootFile, rootFile.c_str(), rootFile.size() + 1);
  std::memcpy(prepared.prefix, profile.prefix.c_str(), profile.prefix.size() + 1);
  crashreport::refreshClock();
  prepared.profile.store(true);
}

void internalDumpMiniDump(const std::string& path, const ExceptionPointers* pointers,
                          std::uint32_t /*dumpType*/) {
  try {
    char buffer[PATH_MAX];
    if (path.size() + 8 >= sizeof buffer) {
      throwOSException("Unable to generate dump file", win32::ERROR_FILENAME_EXCED_RANGE,
                       WINUTIL_LOCATION("", "internalDumpMiniDump"));
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    const int fd = createReportPath(buffer, sizeof buffer);
    if (fd < 0) {
      throwLastError("Unable to generate dump file", WINUTIL_LOCATION("", "internalDumpMiniDump"));
    }
    char program[NAME_MAX + 1] = {};
    reportProgramName(program, sizeof program);
    writeReportBody(fd, pointers, program);
    ::close(fd);
  } catch (...) {
    try {
      const vexception e = convertCurrentException(
          WINUTIL_LOCATION("Unable to generate dump file", "internalDumpMiniDump"));
      LogManager::getInstance().log(LogLevel::Error, e);
    } catch (...) {
    }
  }
}

void writeCrashDump(const ExceptionPointers* pointers, CrashDumpInfo& info) {
  if (info.hasProfile()) {
    if (pointers != nullptr) crashreport::writeFromSignal(*pointers);
    return;
  }
  if (!info.enabled() || pointers == nullptr) return;
  internalDumpMiniDump(info.getFileName(), pointers, 7);
}

int heapCorruptionFilter(const ExceptionPointers* pointers) {
  if (pointers != nullptr && pointers->code == STATUS_HEAP_CORRUPTION) {
    crashreport::writeFromSignal(*pointers);
  }
  return 0;
}

namespace crashreport {

void prepare() { CrashDumpInfo::instance(); }

__attribute__((hot)) void refreshClock() {
  const time_t now = time(nullptr);
  if (static_cast<long long>(now) < prepared.offsetUntil.load(std::memory_order_relaxed)) return;
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return;
  prepared.utcOffset.store(local.tm_gmtoff);
  // Offsets change on the hour at most.
  prepared.offsetUntil.store((static_cast<long long>(now) / 3600 + 1) * 3600);
}

bool writeFromSignal(const ExceptionPointers& pointers) {
  const bool profile = prepared.profile.load();
  if (!profile && !prepared.enabled.load()) return false;
  const int savedErrno = errno;
  char path[PATH_MAX];
  // A module's profile names its reports by its prefix, and its reports name no program.
  char program[NAME_MAX + 1] = {};
  bool written = false;
  if (profile
          ? profileReportPath(path, sizeof path)
          : reportProgramName(program, sizeof program) && reportPath(path, sizeof path, program)) {
    const int fd = createReportPath(path, sizeof path);
    if (fd >= 0) {
      writeReportBody(fd, &pointers, program);
      ::close(fd);
      written = true;
    }
  }
  errno = savedErrno;
  return written;
}

void writeCrashDumpFor(const ExceptionPointers* pointers) {
  writeCrashDump(pointers, CrashDumpInfo::instance());
}

}  // namespace crashreport
}  // namespace winutil
