// Starting a child process and holding it.
//
// A start executes one program file with an argv vector, never through a shell and without a
// PATH search; the caller gives the child's whole environment, the descriptors it receives
// (every other descriptor is closed in the child, whatever its close-on-exec flag says), its
// working directory and, on request, a process group of its own. In the child no signal is
// blocked, handled signals have their default action (as after any exec), and so have SIGPIPE and
// SIGXFSZ, which runtimes ignore for themselves; other ignored signals stay ignored (nohup's
// SIGHUP, a background job's SIGINT). The scheduling priority (nice), resource limits, umask,
// session and controlling terminal are the parent's; so are the user and group ids unless an
// account is given.
//
// The start is posix_spawn (a vfork-style clone: cheap from a large process, safe from a
// threaded one). A start as another account or a suspended start forks instead (posix_spawn
// can neither change credentials nor stop the child before its program runs); that child
// makes only async-signal-safe calls and takes the account through the raw system calls, so
// nothing of the parent's other threads is touched. Either way a program that cannot be
// executed fails the start itself with the exec's error, and no child is left behind. The child is
// then held through a pidfd, which cannot be confused with a later process that reuses the pid:
// liveness, signals and the wait all go through it. The pidfd is readable once the child has ended,
// so a caller can poll it beside its own descriptors (a cancelable wait) and then reap with
// tryWait.
//
// A Process is used by one thread at a time. Whoever else reaps children of this process
// (waitpid(-1), SIGCHLD set to SIG_IGN) takes the exit status away from it: wait then fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvel::process {

struct ForkPlan;

// The layer's one exception: a start or a wait that failed, with the system error number.
class SpawnError : public std::runtime_error {
 public:
  SpawnError(const std::string& text, int error);
  int systemError() const noexcept { return error_; }

 private:
  int error_;
};

// How a child ended.
struct ExitStatus {
  bool signaled = false;    // ended by a signal
  int code = 0;             // its exit code (0-255) when it exited
  int signal = 0;           // the signal's number when one ended it
  bool coreDumped = false;  // the signal left a core dump
  // The shell's convention: the exit code, or 128 + the signal's number.
  int shellCode() const { return signaled ? 128 + signal : code; }
};

struct SpawnOptions {
  // The file executed, as it is (relative to the working directory of the parent).
  std::string program;
  // The child's argv, argv[0] included; empty gives {program}.
  std::vector<std::string> argv;
  // "NAME=value" entries: exactly the child's environment (currentEnvironment() for the
  // parent's own).
  std::vector<std::string> environment;
  // (descriptor in the child, descriptor of the parent that it becomes). Child descriptors must
  // be distinct; one parent descriptor may serve several. Nothing else reaches the child.
  std::vector<std::pair<int, int>> descriptors;
  // The child's working directory; empty keeps the parent's.
  std::string workingDirectory;
  // The child leads a new process group (so terminal signals to the parent's group skip it).
  bool newProcessGroup = false;
  // The account the child runs as: real, effective and saved ids and exactly these
  // supplementary groups, set before the working directory is entered and the program is
  // executed (so both are reached with the account's rights). Needs CAP_SETUID/CAP_SETGID;
  // without them the start fails with EPERM.
  struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
  };
  std::optional<Account> account;
  // The child stops (SIGSTOP) just before it executes the program; Process::resume lets it go
  // on. A program that is missing or not executable for the child's account fails the start;
  // an exec that fails only after the resume ends the child with code 127.
  bool suspended = false;
  // The program starts on the processor the calling thread runs on, whose caches are warm,
  // rather than on whichever idle one the kernel's balancing at exec would pick (the caller
  // then only waits). For the start the calling thread is bound to that processor, which the
  // child inherits; once the program runs, both have the thread's own processor set again (a
  // caller killed in between leaves the child bound). Not with `account` or `suspended`.
  bool startOnThisProcessor = false;
};

// The account of a user: its uid, primary gid and every group it is a member of. Raises
// SpawnError (ENOENT) for an unknown uid.
SpawnOptions::Account accountOf(uid_t uid);

// The calling process's environment, as entries.
std::vector<std::string> currentEnvironment();
// Descriptors 0, 1 and 2 handed on as they are.
std::vector<std::pair<int, int>> standardDescriptors();

class Process {
 public:
  // Holds no child.
  Process() = default;
  // Starts the child. Raises SpawnError: a text or path holding a NUL, a descriptor that is not
  // open in the parent or named twice in the child (EBADF, EINVAL), or the system error of the
  // start (ENOENT, EACCES, ENOEXEC for a file the kernel cannot execute, a bad directory ...).
  static Process spawn(const SpawnOptions& options);

  // Closes the pidfd. A child that has ended is reaped; one still running is left running.
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool valid() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Readable (POLLIN) once the child has ended; -1 when no child is held.
  int pidfd() const { return pidfd_; }

  // Whether the child still runs (an ended, unreaped child does not). Does not reap.
  bool running() const;
  // The exit status when the child has ended (reaping it), nothing while it runs.
  std::optional<ExitStatus> tryWait();
  // Waits without a limit; interrupted waits go on. Raises SpawnError when no child is held or
  // someone else reaped it.
  ExitStatus wait();
  // Waits up to the time given; nothing when the child still runs then.
  std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
  // Lets a child started suspended go on (SIGCONT); false as for kill.
  bool resume();
  // Sends the signal; false once the child has been reaped (a later process with its pid is
  // never hit) or when no child is held. Raises SpawnError for other failures.
  bool kill(int signal);
  // The status, once a wait has reaped the child.
  const std::optional<ExitStatus>& status() const { return status_; }

 private:
  static Process adopt(pid_t pid);
  static Process forkSpawn(const ForkPlan& plan);
  void close() noexcept;

  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
};

}  // namespace korvel::process
