#include "korvel/process/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

extern char** environ;

namespace korvel::process {

namespace {

std::string withError(const std::string& text, int error) {
  return text + ": " + std::strerror(error);
}

void requireNoNul(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos)
    throw SpawnError(std::string(what) + " holds a NUL character", EINVAL);
}

// Binds the calling thread to the processor it runs on for one start; release() gives the
// thread, and the child that inherited the binding, the thread's own set again.
class StartHere {
 public:
  explicit StartHere(bool wanted) {
    if (!wanted || ::sched_getaffinity(0, sizeof own_, &own_) != 0) return;
    const int cpu = ::sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    bound_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  StartHere(const StartHere&) = delete;
  StartHere& operator=(const StartHere&) = delete;
  ~StartHere() { release(-1); }

  void release(pid_t child) {
    if (!bound_) return;
    bound_ = false;
    ::sched_setaffinity(0, sizeof own_, &own_);
    if (child > 0) ::sched_setaffinity(child, sizeof own_, &own_);
  }

 private:
  cpu_set_t own_{};
  bool bound_ = false;
};

// Owners of what one start makes, released on every way out.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct Attributes {
  posix_spawnattr_t attr;
  Attributes() { posix_spawnattr_init(&attr); }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() {
    for (const int fd : fds) ::close(fd);
  }
};

void check(int result, const char* what) {
  if (result != 0) throw SpawnError(withError(what, result), result);
}

// Through syscall: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int fd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

// The texts as the argv and envp arrays of an exec, which reads them only.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

ExitStatus decode(const siginfo_t& info) {
  ExitStatus s;
  if (info.si_code == CLD_EXITED) {
    s.code = info.si_status;
  } else {
    s.signaled = true;
    s.signal = info.si_status;
    s.coreDumped = info.si_code == CLD_DUMPED;
  }
  return s;
}

}  // namespace

SpawnError::SpawnError(const std::string& text, int error)
    : std::runtime_error(text), error_(error) {}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::vector<std::pair<int, int>> standardDescriptors() { return {{0, 0}, {1, 1}, {2, 2}}; }

// Everything the child needs, prepared before the fork: the child itself allocates nothing.
struct ForkPlan {
  const SpawnOptions* options;
  const char* program;
  char* const* argv;
  char* const* envp;
  std::vector<std::pair<int, int>> moves;  // (copy above every target, child descriptor)
  std::vector<char> keep;                  // [fd] for fd <= highest: a target
  int highest;
};

namespace {

// What the forked child of forkSpawn reports before it dies: the step that failed and errno.
struct ChildFailure {
  int step;
  int error;
};
enum ChildStep { kStepGroups = 1, kStepGid, kStepUid, kStepDescriptors, kStepDirectory, kStepExec };

[[noreturn]] void childFails(int report, int step, int error) {
  const ChildFailure failure{step, error};
  ssize_t n;
  do {
    n = ::write(report, &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

const char* stepText(int step) {
  switch (step) {
    case kStepGroups:
      return "Unable to set the supplementary groups of ";
    case kStepGid:
      return "Unable to set the group of ";
    case kStepUid:
      return "Unable to set the user of ";
    case kStepDescriptors:
      return "Unable to hand the descriptors to ";
    case kStepDirectory:
      return "Unable to enter the working directory of ";
    default:
      return "Unable to start ";
  }
}

// The forked child: account, descriptors, directory, signals, then the program. Only
// async-signal-safe calls; the ids through raw system calls (glibc's wrappers would signal
// the parent's other threads, which do not exist here).
[[noreturn]] void runChild(const ForkPlan& plan, int report) {
  const SpawnOptions& o = *plan.options;
  if (o.newProcessGroup) ::setpgid(0, 0);
  if (o.account) {
    const SpawnOptions::Account& a = *o.account;
    if (::syscall(SYS_setgroups, a.groups.size(), a.groups.data()) != 0)
      childFails(report, kStepGroups, errno);
    if (::syscall(SYS_setresgid, a.gid, a.gid, a.gid) != 0) childFails(report, kStepGid, errno);
    if (::syscall(SYS_setresuid, a.uid, a.uid, a.uid) != 0) childFails(report, kStepUid, errno);
  }
  for (const auto& [copy, target] : plan.moves) {
    if (::dup2(copy, target) < 0) childFails(report, kStepDescriptors, errno);
  }
  for (int fd = 0; fd <= plan.highest; ++fd) {
    if (!plan.keep[static_cast<std::size_t>(fd)]) ::close(fd);
  }
  // Everything above the targets but the report (which closes itself on exec).
  if (report > plan.highest + 1) ::syscall(SYS_close_range, plan.highest + 1, report - 1, 0);
  ::syscall(SYS_close_range, report + 1, ~0U, 0);
  if (!o.workingDirectory.empty() && ::chdir(o.workingDirectory.c_str()) != 0)
    childFails(report, kStepDirectory, errno);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction current;
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    if (ignored && sig != SIGPIPE && sig != SIGXFSZ) continue;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(sig, &byDefault, nullptr);
  }
  if (o.suspended) {
    // What can be known before the stop is told now; the caller resumes a child that can run.
    if (::access(plan.program, X_OK) != 0) childFails(report, kStepExec, errno);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (o.suspended) ::kill(::getpid(), SIGSTOP);
  ::execve(plan.program, plan.argv, plan.envp);
  // After a resume nobody reads the report any more.
  if (o.suspended) ::_exit(127);
  childFails(report, kStepExec, errno);
}

}  // namespace

SpawnOptions::Account accountOf(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr)
    throw SpawnError("No account has the user id " + std::to_string(uid), rc != 0 ? rc : ENOENT);
  SpawnOptions::Account account;
  account.uid = uid;
  account.gid = pw.pw_gid;
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0 && count < 65536) {
    groups.resize(static_cast<std::size_t>(count) * 2);
    count = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  account.groups = groups;
  return account;
}

Process Process::spawn(const SpawnOptions& options) {
  requireNoNul(options.program, "The program path");
  if (options.program.empty()) throw SpawnError("The program path is empty", ENOENT);
  requireNoNul(options.workingDirectory, "The working directory");
  const std::vector<std::string> programOnly{options.program};
  const std::vector<std::string>& argv = options.argv.empty() ? programOnly : options.argv;
  for (const std::string& a : argv) requireNoNul(a, "An argument");
  for (const std::string& e : options.environment) requireNoNul(e, "An environment entry");

  int highest = -1;
  std::set<int> targets;
  // Descriptors the child inherits as they are: its own number, open across exec.
  std::set<int> inherited;
  for (const auto& [child, parent] : options.descriptors) {
    if (child < 0 || !targets.insert(child).second)
      throw SpawnError("Child descriptor " + std::to_string(child) + " is invalid or given twice",
                       EINVAL);
    const int flags = parent < 0 ? -1 : ::fcntl(parent, F_GETFD);
    if (flags < 0) throw SpawnError("Descriptor " + std::to_string(parent) + " is not open", EBADF);
    if (child == parent && (flags & FD_CLOEXEC) == 0) inherited.insert(child);
    highest = std::max(highest, child);
  }

  // Each other source first gets a private copy above every target, so that one mapping cannot
  // overwrite the source of another (0<-1 with 1<-0); the copies are close-on-exec here and
  // closed with the rest in the child. A descriptor inherited as it is needs none: no other
  // mapping targets its number.
  Descriptors copies;
  std::vector<std::pair<int, int>> moves;
  for (const auto& [child, parent] : options.descriptors) {
    if (inherited.count(child)) continue;
    const int copy = ::fcntl(parent, F_DUPFD_CLOEXEC, highest + 1);
    if (copy < 0) throw SpawnError(withError("Unable to duplicate a descriptor", errno), errno);
    copies.fds.push_back(copy);
    moves.emplace_back(copy, child);
  }
  std::vector<char*> argp = pointers(argv);
  std::vector<char*> envp = pointers(options.environment);
  if (options.account || options.suspended) {
    std::vector<char> keep(static_cast<std::size_t>(highest + 1), 0);
    for (const int t : targets) keep[static_cast<std::size_t>(t)] = 1;
    const ForkPlan plan{&options, options.program.c_str(), argp.data(), envp.data(), moves, keep,
                        highest};
    return forkSpawn(plan);
  }

  FileActions fa;
  Attributes at;
  for (const auto& [copy, child] : moves) {
    check(posix_spawn_file_actions_adddup2(&fa.actions, copy, child), "posix_spawn_file_actions");
  }
  for (int fd = 0; fd <= highest; ++fd) {
    if (!targets.count(fd))
      check(posix_spawn_file_actions_addclose(&fa.actions, fd), "posix_spawn_file_actions");
  }
  check(posix_spawn_file_actions_addclosefrom_np(&fa.actions, highest + 1),
        "posix_spawn_file_actions");
  if (!options.workingDirectory.empty())
    check(posix_spawn_file_actions_addchdir_np(&fa.actions, options.workingDirectory.c_str()),
          "posix_spawn_file_actions");

  // What runtimes ignore for their own sake goes back to its default; what a user chose to
  // ignore for the whole job (nohup's SIGHUP, a background job's SIGINT) stays ignored.
  sigset_t none;
  sigset_t restored;
  sigemptyset(&none);
  sigemptyset(&restored);
  sigaddset(&restored, SIGPIPE);
  sigaddset(&restored, SIGXFSZ);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  check(posix_spawnattr_setsigmask(&at.attr, &none), "posix_spawnattr");
  check(posix_spawnattr_setsigdefault(&at.attr, &restored), "posix_spawnattr");
  if (options.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    check(posix_spawnattr_setpgroup(&at.attr, 0), "posix_spawnattr");
  }
  check(posix_spawnattr_setflags(&at.attr, flags), "posix_spawnattr");

  pid_t pid = -1;
  StartHere here(options.startOnThisProcessor);
  // The parent goes on only once the child has executed the program (or failed to).
  const int rc =
      ::posix_spawn(&pid, options.program.c_str(), &fa.actions, &at.attr, argp.data(), envp.data());
  here.release(rc == 0 ? pid : -1);
  if (rc != 0) throw SpawnError(withError("Unable to start " + options.program, rc), rc);
  return adopt(pid);
}

Process Process::adopt(pid_t pid) {
  Process p;
  p.pid_ = pid;
  // The child cannot be reaped by us before this, so its pid still names it here.
  p.pidfd_ = pidfdOpen(pid);
  if (p.pidfd_ < 0 && errno != ENOSYS) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    p.pid_ = -1;
    throw SpawnError(withError("Unable to open a handle of the started process", error), error);
  }
  return p;
}

Process Process::forkSpawn(const ForkPlan& plan) {
  // The report pipe's write end lies above every target, so the child's clean-up keeps it;
  // it closes itself when the program is executed.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    throw SpawnError(withError("Unable to create a pipe", errno), errno);
  Descriptors reportEnds;
  reportEnds.fds = {pipeFds[0], pipeFds[1]};
  const int report = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, plan.highest + 1);
  if (report < 0) throw SpawnError(withError("Unable to duplicate a descriptor", errno), errno);
  reportEnds.fds.push_back(report);

  // No handler of the parent may run in the child before its signals are reset.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) runChild(plan, report);
  const int forkError = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0)
    throw SpawnError(withError("Unable to start " + plan.options->program, forkError), forkError);
  ::close(report);
  ::close(pipeFds[1]);
  reportEnds.fds = {pipeFds[0]};
  Process p = adopt(pid);

  const auto failed = [&](const ChildFailure& f) {
    p.wait();
    p.close();
    throw SpawnError(withError(stepText(f.step) + plan.options->program, f.error), f.error);
  };
  if (plan.options->suspended) {
    // Stopped before its program, or ended on a failure that it reported first.
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && info.si_code == CLD_STOPPED) return p;
  }
  ChildFailure failure{};
  std::size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n =
        ::read(pipeFds[0], reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == sizeof failure) failed(failure);
  if (got != 0) failed(ChildFailure{kStepExec, EIO});
  if (plan.options->suspended) failed(ChildFailure{kStepExec, ECHILD});
  return p;
}

Process::~Process() { close(); }

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      status_(std::move(other.status_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    status_ = std::move(other.status_);
  }
  return *this;
}

void Process::close() noexcept {
  if (valid() && !status_) {
    try {
      tryWait();
    } catch (...) {
      // Reaped elsewhere: nothing is left to release.
    }
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
  status_.reset();
}

bool Process::running() const {
  if (!valid() || status_) return false;
  if (pidfd_ >= 0) {
    struct pollfd p = {pidfd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == 0;
}

std::optional<ExitStatus> Process::tryWait() {
  if (status_) return status_;
  if (!valid()) throw SpawnError("No process is held", ECHILD);
  siginfo_t info{};
  int rc;
  do {
    rc = pidfd_ >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG)
                     : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw SpawnError(withError("Unable to wait for the process", errno), errno);
  if (info.si_pid == 0) return std::nullopt;
  status_ = decode(info);
  return status_;
}

ExitStatus Process::wait() {
  if (status_) return *status_;
  if (!valid()) throw SpawnError("No process is held", ECHILD);
  siginfo_t info{};
  int rc;
  do {
    rc = pidfd_ >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED)
                     : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw SpawnError(withError("Unable to wait for the process", errno), errno);
  status_ = decode(info);
  return *status_;
}

std::optional<ExitStatus> Process::waitFor(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto s = tryWait()) return s;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    if (pidfd_ >= 0) {
      struct pollfd p = {pidfd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000 * 1000)));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<long long>(left, 5)) * 1000);
    }
  }
}

bool Process::resume() { return kill(SIGCONT); }

bool Process::kill(int signal) {
  if (!valid() || status_) return false;
  const int rc = pidfd_ >= 0 ? pidfdSendSignal(pidfd_, signal) : ::kill(pid_, signal);
  if (rc == 0) return true;
  if (errno == ESRCH) return false;
  throw SpawnError(withError("Unable to signal the process", errno), errno);
}

}  // namespace korvel::process
