// Ignix: stands in for a PHP interpreter. It runs the panel's own engine,
// <product root>/admin/engine/php (the root comes from the panel service), with every argument
// it was given, on its own standard handles and terminal, and returns the engine's exit code
// (128 + N when signal N ended the engine); 1 when anything on the way fails, with the failure
// logged at Error (on standard output, in the system log and the "debug" log file).
//
// It has no options of its own: --help and --version belong to the engine ("ignix --version"
// prints the engine's version), so every argument is handed on unchanged. Only when the engine
// cannot be started does a lone --help or --version get the launcher's own answer, so that the
// two questions are still answered (exit status 0, nothing on standard error).
// While the engine runs, SIGINT and SIGQUIT (which the terminal sends to both) are left to the
// engine, and SIGTERM and SIGHUP sent to the launcher are passed on to it; the launcher then
// ends with the engine.
#include "ProcessRunner.h"
#include "winutil/CommandLine.h"
#include "winutil/CrashDump.h"
#include "winutil/KorvelSrvClient.h"
#include "winutil/Logging.h"
#include "winutil/PublicOperation.h"
#include "winutil/Registry.h"
#include "winutil/StructuredException.h"
#include "winutil/ThreadCancelation.h"
#include "winutil/VFileName.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using winutil::LogLevel::Error;

// The launcher reads its settings as it starts and ends with the engine: the panel's key is
// opened and listed once for all of them, and each value read once. The crash-report settings
// are read while the program is loaded, hence the priority: ahead of every other static object.
struct ReadSettingsOnce {
  ReadSettingsOnce() { winutil::registry::readPanelKeyOnce(true); }
};
ReadSettingsOnce readSettingsOnce __attribute__((init_priority(101)));

// The engine's pidfd, for the relay's handler.
std::atomic<int> gEngine{-1};

void relay(int signal) {
  const int saved = errno;
  const int fd = gEngine.load();
  if (fd >= 0) ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
  errno = saved;
}

// Blocks the relayed signals from before the start until the engine is held, so that none is
// lost in between, and restores everything when the run ends.
class SignalRelay {
 public:
  SignalRelay() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &oldMask_);
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], nullptr, &old_[i]);
  }
  ~SignalRelay() {
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    gEngine.store(-1);
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
  }
  SignalRelay(const SignalRelay&) = delete;
  SignalRelay& operator=(const SignalRelay&) = delete;

  // Once the engine runs. Signals the launcher ignored when it started (nohup) stay ignored.
  void attach(int pidfd) {
    gEngine.store(pidfd);
    for (std::size_t i = 0; i < kCount; ++i) {
      if (old_[i].sa_handler != SIG_DFL) continue;
      struct sigaction sa {};
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      const bool fromTerminal = kSignals[i] == SIGINT || kSignals[i] == SIGQUIT;
      sa.sa_handler = fromTerminal ? SIG_IGN : relay;
      sigaction(kSignals[i], &sa, nullptr);
    }
    sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  static constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];
  sigset_t oldMask_;
  struct sigaction old_[kCount];
};

// Descriptors 0-2 open: a launcher started with one closed would otherwise hand whatever it
// opens first (the service connection) to the engine as a standard handle.
void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) ::close(null);
    }
  }
}

std::uint32_t runEngine(int argc, char** argv) {
  std::vector<std::string> quoted;
  for (int i = 1; i < argc; ++i) quoted.push_back(winutil::quoteCommandLineArgument(argv[i]));

  ignix::ProcessRunner runner;
  runner.passStdInput();
  runner.passStdOutput();
  runner.passStdError();
  runner.clearNoWindow();

  std::string arguments;
  for (const std::string& q : quoted) {
    if (!arguments.empty()) arguments += ' ';
    arguments += q;
  }

  winutil::KorvelSrvClient* const service = winutil::KorvelSrvClient::getInstance();
  const std::string root = service->getString("PRODUCT_ROOT_D");
  const std::string engine = winutil::VFileName::combine(root, "admin/engine/php");

  SignalRelay signals;
  runner.start(engine, arguments, false);
  signals.attach(runner.process().pidfd());
  // Nothing more is asked of the service: the connection ends while the engine runs, rather
  // than at the launcher's exit, where the service's handling of it would hold up the caller.
  service->disconnect();
  // The crash reports' folder is pruned now rather than at exit, after the engine.
  winutil::CrashDumpInfo::instance().pruneInsteadOfAtExit();
  const std::uint32_t code = runner.waitExitCode();
  if (code != 0)
    winutil::logMessage(winutil::LogLevel::Warning,
                        "PHP compatibility wrapper returned exit code: %d", static_cast<int>(code));
  return code;
}

// Ends the launcher at once with the engine's code, once the engine has ended. What its static
// objects would do at exit only holds up the caller, who waits for this process: the signal
// handlers put back, the alternate signal stack unmapped, the crash reports' folder closed (a
// score of system calls after the engine's end); the kernel releases what they hold, and the
// folder was pruned while the engine ran. The standard streams are flushed first; when that
// fails, the launcher ends the ordinary way. A sanitizer build always does, for its leak check.
void endWithTheEngine(int code) {
#ifdef IGNIX_END_WITHOUT_TEARDOWN
  if (std::fflush(nullptr) == 0) ::_exit(code);
#else
  static_cast<void>(code);
#endif
}

// The launcher's own answer to a lone --help or --version; false for any other command line.
bool answerOwnQuestion(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string option = argv[1];
  if (option == "--version") {
    std::fputs("ignix " KORVEL_VERSION " (the panel's PHP engine could not be started)\n", stdout);
  } else if (option == "--help") {
    std::fputs(
        "Usage: ignix [argument ...]\n"
        "Runs the panel's PHP engine, <product root>/admin/engine/php, with every argument given\n"
        "and returns its exit status (1 when it cannot be started). --help and --version go to\n"
        "the engine; this text appears because the engine could not be started.\n",
        stdout);
  } else {
    return false;
  }
  return std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  openStandardDescriptors();
  try {
    // The point stays outside the guard, so that a fault never skips its destructor.
    winutil::ThreadCancelation::CancelationPoint point(1);
    const int code =
        static_cast<int>(winutil::structuredGuard([&] { return runEngine(argc, argv); }));
    endWithTheEngine(code);
    return code;
  } catch (...) {
    if (answerOwnQuestion(argc, argv)) return 0;
    const winutil::vexception e = winutil::convertCurrentException(
        winutil::vexception::location("Unable to execute Korvel engine PHP", "wmain", 31));
    try {
      winutil::LogManager::getInstance().log(Error, e);
    } catch (...) {
      // Nothing is left to report it with.
    }
    return 1;
  }
}
