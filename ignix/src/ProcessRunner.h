// ProcessRunner: starts one child for the launcher and owns it until it has ended.
//
// For each standard handle the child either gets the parent's own descriptor (the pass
// settings) or a pipe whose parent end the runner keeps; it receives no other descriptor. The
// command is resolved first (CommandResolution.h) and the start is logged at Info with
// passwords masked. A child started with "no window" (the default) leads a process group of
// its own, so signals from the launcher's terminal do not reach it; clearNoWindow lets it share
// the launcher's group and terminal. The scheduling priority is inherited.
#pragma once

#include "CommandResolution.h"
#include "korvel/process/Process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ignix {

class ProcessRunner {
 public:
  ProcessRunner() = default;
  // Closes the pipe ends it holds; a child still running is left running.
  ~ProcessRunner();
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;

  void passStdInput() { passStdin_ = true; }
  void passStdOutput() { passStdout_ = true; }
  void passStdError() { passStderr_ = true; }
  void clearNoWindow() { noWindow_ = false; }

  // The started command line. `arguments` is the already quoted argument text.
  std::string start(const std::string& command, const std::string& arguments, bool usePanelPhp);
  // The interactive desktop has no counterpart here: the flag is accepted and changes nothing.
  std::string start(const std::string& command, const std::string& arguments, bool runAsIs,
                    bool usePanelPhp, bool interactiveDesktop);
  // environment: "NAME=value" entries, empty for the parent's environment (and then no PATH
  // directories are searched); currentDirectory: empty for the parent's.
  std::string start(const std::string& command, const std::string& arguments,
                    const std::vector<std::string>& environment,
                    const std::string& currentDirectory, bool runAsIs, bool usePanelPhp);

  // Waits without a time limit (cancelable through the thread's cancelation point) and returns
  // the child's exit code, or 128 + N when signal N ended it. Raises "Unable to wait process"
  // with the system error.
  std::uint32_t waitExitCode();

  // The parent ends of the pipes made by start, -1 for a handle that was passed on.
  int stdinWrite() const { return stdinWrite_; }
  int stdoutRead() const { return stdoutRead_; }
  int stderrRead() const { return stderrRead_; }
  // The child, once started.
  korvel::process::Process& process() { return process_; }

 private:
  bool passStdin_ = false;
  bool passStdout_ = false;
  bool passStderr_ = false;
  bool noWindow_ = true;
  int stdinWrite_ = -1;
  int stdoutRead_ = -1;
  int stderrRead_ = -1;
  korvel::process::Process process_;
};

}  // namespace ignix
