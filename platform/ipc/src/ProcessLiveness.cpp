#include "korvel/ipc/ProcessLiveness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvel::ipc {

namespace {

// The boot-time offset of this process's time namespace, in clock ticks: the kernel shows
// every process's start time in the reader's boot-time clock, which a time namespace may move.
// Read from /proc/self/timens_offsets, which shows the offsets of the namespace the process's
// children get: when that is not the process's own (it left its namespace without an exec),
// the offset is not known. The system's own namespace, or a kernel without time namespaces,
// has none. An offset that is not a whole number of ticks is not known either: the kernel
// shows the start rounded down after the offset is added, so the start in the system's clock
// could be either of two ticks, and a start one tick off would judge a live process ended.
bool readBoottimeOffset(int64_t& ticks) {
  struct stat own = {};
  struct stat children = {};
  const bool hasOwn = ::stat("/proc/self/ns/time", &own) == 0;
  if (hasOwn != (::stat("/proc/self/ns/time_for_children", &children) == 0)) return false;
  if (!hasOwn) {
    ticks = 0;
    return true;
  }
  if (own.st_ino != children.st_ino || own.st_dev != children.st_dev) return false;
  FILE* offsets = std::fopen("/proc/self/timens_offsets", "re");
  if (offsets == nullptr) return false;
  char line[128];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, offsets) != nullptr) {
    long long seconds = 0;
    long long nanoseconds = 0;
    if (std::sscanf(line, "boottime %lld %lld", &seconds, &nanoseconds) != 2) continue;
    const int64_t hz = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    const int64_t tick = 1000000000 / hz;
    const int64_t total = seconds * 1000000000 + nanoseconds;
    if (total % tick != 0) break;
    ticks = total / tick;
    found = true;
  }
  std::fclose(offsets);
  return found;
}

// readBoottimeOffset, read once per process id (a child of another time namespace is another
// process); false while it cannot be read (read again at the next call).
std::atomic<int32_t> offsetPid{0};
std::atomic<int64_t> offsetTicks{0};

bool boottimeOffset(int64_t& ticks) {
  const int32_t pid = static_cast<int32_t>(::getpid());
  if (offsetPid.load(std::memory_order_acquire) == pid) {
    ticks = offsetTicks.load(std::memory_order_relaxed);
    return true;
  }
  if (!readBoottimeOffset(ticks)) return false;
  offsetTicks.store(ticks, std::memory_order_relaxed);
  offsetPid.store(pid, std::memory_order_release);
  return true;
}

// A start time as read in this process's boot-time clock, in the system's own (that of the
// first time namespace), so that every reader in every namespace reads one value for one
// process; 0 when that cannot be known.
uint64_t inSystemClock(uint64_t readTicks) {
  int64_t offset = 0;
  if (!boottimeOffset(offset)) return 0;
  const int64_t system = static_cast<int64_t>(readTicks) - offset;
  return system > 0 ? static_cast<uint64_t>(system) : 0;
}

// The stat line's third field is the state; its 22nd the start time. The name field before
// them may hold blanks and parentheses, so fields are counted from the last ")". Read with one
// read call into a buffer of its own: the line is a few hundred bytes.
bool readStat(int32_t pid, char& state, uint64_t& startTime) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[1024];
  ssize_t size;
  do {
    size = ::read(fd, line, sizeof line - 1);
  } while (size < 0 && errno == EINTR);
  ::close(fd);
  if (size <= 0) return false;
  line[size] = '\0';
  const char* close = std::strrchr(line, ')');
  if (close == nullptr) return false;
  // Fields after the name, each followed by one blank: the state (3rd) first.
  const char* at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (*at == '\0' || *at == '\n') return false;
    const char* end = at;
    while (*end != ' ' && *end != '\0' && *end != '\n') ++end;
    if (field == 3) {
      if (end - at != 1) return false;
      state = *at;
    } else if (field == 22) {
      uint64_t value = 0;
      for (const char* digit = at; digit < end; ++digit) {
        if (*digit < '0' || *digit > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*digit - '0');
      }
      startTime = inSystemClock(value);
      return true;
    }
    at = end;
  }
  return false;
}

// This process's start time, read once per process id (a forked child reads its own).
std::atomic<int32_t> ownPid{0};
std::atomic<uint64_t> ownStart{0};

}  // namespace

bool isProcessAlive(int32_t pid) {
  if (pid <= 0) return false;
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    struct pollfd probe = {fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&probe, 1, 0);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    // Readable means the process has ended; a failed poll says nothing either way.
    if (ready == 0) return true;
    if (ready > 0) return false;
    return processAliveBySignal(pid);
  }
  if (errno == ESRCH) return false;
  if (errno == EPERM) return true;
#endif
  return processAliveBySignal(pid);
}

bool processAliveBySignal(int32_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0) return errno == EPERM;
  char state = 0;
  uint64_t start = 0;
  if (readStat(pid, state, start)) return state != 'Z' && state != 'X';
  return true;
}

uint64_t ownProcessStartTime() {
  const int32_t pid = static_cast<int32_t>(::getpid());
  // The start is stored before the pid that vouches for it.
  if (ownPid.load(std::memory_order_acquire) == pid) {
    return ownStart.load(std::memory_order_relaxed);
  }
  const uint64_t start = processStartTime(pid);
  if (start != 0) {
    ownStart.store(start, std::memory_order_relaxed);
    ownPid.store(pid, std::memory_order_release);
  }
  return start;
}

uint64_t ownPidNamespace() {
  struct stat status {};
  if (::stat("/proc/self/ns/pid", &status) != 0) return kUnknownPidNamespace;
  return static_cast<uint64_t>(status.st_ino);
}

uint64_t processStartTime(int32_t pid) {
  if (pid <= 0) return 0;
  char state = 0;
  uint64_t start = 0;
  return readStat(pid, state, start) ? start : 0;
}

}  // namespace korvel::ipc
