#include "korvel/ipc/ProcessLiveness.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace korvel::ipc {

namespace {

// The stat line's third field is the state; its 22nd the start time. The name field before
// them may hold blanks and parentheses, so fields are counted from the last ")".
bool readStat(int32_t pid, char& state, uint64_t& startTime) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  if (!(fields >> state)) return false;
  for (int i = 4; i < 22; ++i)
    if (!(fields >> field)) return false;
  return static_cast<bool>(fields >> startTime);
}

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

uint64_t processStartTime(int32_t pid) {
  if (pid <= 0) return 0;
  char state = 0;
  uint64_t start = 0;
  return readStat(pid, state, start) ? start : 0;
}

}  // namespace korvel::ipc
