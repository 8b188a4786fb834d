#include "korvel/testing/ForeignPidNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace korvel::testing {

namespace {

bool taken(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

int exitOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

constexpr int kNoNamespace = 77;

}  // namespace

ForeignHolder::ForeignHolder(const std::function<std::string()>& hold, bool withoutProc) {
  // A pid nobody has here: the new namespace's processes are numbered from 1 on.
  pid_t free = 40;
  while (free < 400 && taken(free)) ++free;
  pid_ = free;
  int said[2];
  int stop[2];
  // Not inherited by the processes a test starts (one would keep `stop` open).
  if (free >= 400 || ::pipe2(said, O_CLOEXEC) != 0) return;
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    ::close(said[0]);
    ::close(said[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    ::close(said[0]);
    ::close(stop[1]);
    if (::unshare(CLONE_NEWPID | (withoutProc ? CLONE_NEWNS : 0)) != 0) ::_exit(kNoNamespace);
    if (withoutProc && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(kNoNamespace);
    // The namespace's first process numbers its children up to `free`; that one holds, and
    // ends holding when told.
    const pid_t first = ::fork();
    if (first == 0) {
      for (pid_t pid = 2; pid < free; ++pid) {
        const pid_t spent = ::fork();
        if (spent == 0) ::_exit(0);
        ::waitpid(spent, nullptr, 0);
      }
      const pid_t holder = ::fork();
      if (holder == 0) {
        if (withoutProc && ::umount2("/proc", MNT_DETACH) != 0) ::_exit(kNoNamespace);
        const std::string line = std::to_string(::getpid()) + " " + hold() + "\n";
        if (::write(said[1], line.data(), line.size()) < 0) ::_exit(1);
        char byte;
        while (::read(stop[0], &byte, 1) > 0) {
        }
        ::_exit(0);
      }
      ::_exit(exitOf(holder));
    }
    ::_exit(exitOf(first));
  }
  ::close(said[1]);
  ::close(stop[0]);
  stop_ = stop[1];
  if (child_ < 0) {
    ::close(said[0]);
    return;
  }
  // One line; the namespace's other processes keep the pipe open, so no end of file comes.
  char byte;
  while (::read(said[0], &byte, 1) == 1 && byte != '\n') said_ += byte;
  ::close(said[0]);
  if (said_.empty() && end() == kNoNamespace) unavailable_ = true;
}

int ForeignHolder::end() {
  if (stop_ >= 0) ::close(stop_);
  stop_ = -1;
  if (child_ <= 0) return 1;
  const int code = exitOf(child_);
  child_ = -1;
  return code;
}

ForeignHolder::~ForeignHolder() { end(); }

}  // namespace korvel::testing
