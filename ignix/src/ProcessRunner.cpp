#include "ProcessRunner.h"

#include "winutil/CommandLine.h"
#include "winutil/ErrorCodes.h"
#include "winutil/Logging.h"
#include "winutil/RunTime.h"
#include "winutil/SyncObjects.h"

#include <fcntl.h>
#include <unistd.h>

namespace ignix {

namespace {

using korvel::process::Process;
using korvel::process::SpawnError;
using korvel::process::SpawnOptions;
using winutil::RunTime::throwException;

// The child's end of one pipe, closed once the child holds its own copy.
struct ChildEnd {
  int fd = -1;
  ~ChildEnd() {
    if (fd >= 0) ::close(fd);
  }
};

void closeEnd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Makes a pipe; the parent keeps `parentEnd` (0: read, 1: write), the child gets the other.
void makePipe(int parentEnd, int& parentFd, ChildEnd& child) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throwException("Unable to create pipe", winutil::lastError());
  closeEnd(parentFd);
  parentFd = fds[parentEnd];
  child.fd = fds[1 - parentEnd];
}

// The started child as a waitable object: signalled once it has ended (before it is reaped).
class ProcessObject : public winutil::VSyncObject {
 public:
  explicit ProcessObject(const Process& process) : process_(process) {}
  bool unlock() override { return true; }

 protected:
  Taken tryAcquire() override { return process_.running() ? Taken::No : Taken::Yes; }
  void giveBack() override {}
  int pollFd() const override { return process_.pidfd(); }

 private:
  const Process& process_;
};

// Whether an Info line would go anywhere; when that cannot be told, it is made (logMessage then
// swallows what fails, as it always has).
bool infoIsTaken() {
  try {
    return winutil::LogManager::getInstance().takes(winutil::LogLevel::Info);
  } catch (...) {
    return true;
  }
}

}  // namespace

ProcessRunner::~ProcessRunner() {
  closeEnd(stderrRead_);
  closeEnd(stdoutRead_);
  closeEnd(stdinWrite_);
}

std::string ProcessRunner::start(const std::string& command, const std::string& arguments,
                                 bool usePanelPhp) {
  return start(command, arguments, false, usePanelPhp, false);
}

std::string ProcessRunner::start(const std::string& command, const std::string& arguments,
                                 bool runAsIs, bool usePanelPhp, bool /*interactiveDesktop*/) {
  return start(command, arguments, {}, "", runAsIs, usePanelPhp);
}

std::string ProcessRunner::start(const std::string& command, const std::string& arguments,
                                 const std::vector<std::string>& environment,
                                 const std::string& currentDirectory, bool runAsIs,
                                 bool usePanelPhp) {
  ChildEnd in;
  ChildEnd out;
  ChildEnd err;
  if (!passStdin_) makePipe(1, stdinWrite_, in);
  if (!passStdout_) makePipe(0, stdoutRead_, out);
  if (!passStderr_) makePipe(0, stderrRead_, err);

  const CommandLine line = resolveCommand(command, arguments, environment, runAsIs, usePanelPhp);

  SpawnOptions options;
  options.program = line.argv.at(0);
  options.argv = line.argv;
  options.environment = environment.empty() ? korvel::process::currentEnvironment() : environment;
  // The standard handles and nothing else: what the launcher holds (the service connection
  // above all) stays with it.
  const std::pair<int, int> handles[] = {
      {0, passStdin_ ? 0 : in.fd}, {1, passStdout_ ? 1 : out.fd}, {2, passStderr_ ? 2 : err.fd}};
  for (const auto& handle : handles) {
    if (::fcntl(handle.second, F_GETFD) >= 0) options.descriptors.push_back(handle);
  }
  options.workingDirectory = currentDirectory;
  options.newProcessGroup = noWindow_;
  // The launcher only waits from here on: the engine may as well start where its caches are.
  options.startOnThisProcessor = true;

  int error = 0;
  try {
    process_ = Process::spawn(options);
  } catch (const SpawnError& e) {
    error = e.systemError();
  }
  // The Info line is made only where it goes somewhere (the Debug switch is off on most starts):
  // the engine has just started on this processor and waits for it.
  const bool logged = infoIsTaken();
  const std::string masked =
      logged || error != 0 ? winutil::maskCommandLinePasswords(line.text) : std::string();
  if (logged) {
    winutil::logMessage(winutil::LogLevel::Info, "path: %s, args: %s, cmdLine %s", command.c_str(),
                        winutil::maskCommandLinePasswords(arguments).c_str(), masked.c_str());
  }
  if (error != 0)
    throwException("Unable to start (%s)", winutil::win32FromErrno(error), masked.c_str());
  return line.text;
}

std::uint32_t ProcessRunner::waitExitCode() {
  ProcessObject object(process_);
  const std::uint32_t result = winutil::VSyncObject::waitForSingleObject(object, winutil::INFINITE);
  if (result == winutil::WAIT_OBJECT_0 || result == winutil::WAIT_ABANDONED ||
      result == winutil::WAIT_TIMEOUT) {
    try {
      return static_cast<std::uint32_t>(process_.wait().shellCode());
    } catch (const SpawnError& e) {
      throwException("Unable to get process exit code", winutil::win32FromErrno(e.systemError()));
    }
  }
  if (result == winutil::WAIT_FAILED)
    throwException("Unable to wait process", winutil::lastError());
  throwException("Unable to wait process: Unknown state %X", 0, result);
}

}  // namespace ignix
