// Starting a child process with its standard streams wired to pipes, files or the caller's own,
// and reading what it writes.
//
// The start goes through platform/process: posix_spawn with an argv made from the command line
// by the library's command-line rule (no shell), the three standard descriptors and nothing
// else, the working directory applied in the child (a directory that cannot be entered fails
// the start). A start that redirects nothing gives the child /dev/null for all three streams
// (the counterpart of a new hidden console). The child runs as the process's own account,
// unless the calling thread acts as an account (SIDClient.h) whose standing differs from the
// process's (one of the two is the administrator, uid 0, the other not): then the child is
// started as that account, its supplementary groups included (platform/process forks for it).
// The pipes are ordinary pipes (pipe2, close-on-exec on the parent's ends).
#pragma once

#include "korvel/process/Process.h"
#include "winutil/SyncObjects.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace winutil {
namespace RunTime {

// A new pipe: readEnd for the parent, writeEnd for a child; both close-on-exec (the start hands
// the child its end explicitly). "Unable to create pipe" with the error.
void createUniquePipePair(int& readEnd, int& writeEnd);

// Reads a child's output and error (either may be -1: already ended) in one poll loop until
// both end, and meanwhile writes input to inputFd when given (closing inputFd once all of it is
// written or the child stopped reading, and in any case before it returns or raises), so a child
// that fills one stream while the other stays idle, or that waits for its input, never blocks the
// loop. True when both streams ended; false on the time-out (timeoutMs < 0: none) or when stopEvent
// (reset on entry) is set. Text is kept in 1024-byte pieces while the two texts together hold fewer
// than sizeLimit bytes; the rest is read and dropped. progress, when given, sees the text that just
// grew. A cancel of the thread's point raises ThreadCancelation::Canceled; read failures raise
// "Unable to read pipe".
bool readPipesUntilEnd(std::string& output, std::string& error, int outputFd, int errorFd,
                       VEvent* stopEvent, std::int64_t timeoutMs, std::size_t sizeLimit,
                       const std::function<void(const std::string&)>& progress = nullptr,
                       int inputFd = -1, const std::string* input = nullptr);

}  // namespace RunTime

// One child to be started, and once started its process and the parent's pipe ends.
class vexecutil {
 public:
  vexecutil() = default;
  // Closes the pipe ends. A child still running is left running; once it ends it is reaped by
  // a thread that waits for just that child, so none is left as a zombie.
  ~vexecutil();
  vexecutil(const vexecutil&) = delete;
  vexecutil& operator=(const vexecutil&) = delete;

  // With an empty program the whole command line, else what follows the quoted program.
  std::string arguments;
  bool noWindow = false;  // no windows here: accepted
  // "NAME=value" entries for the child; null: the caller's environment.
  const std::vector<std::string>* environment = nullptr;
  std::string program;
  bool stderrPipe = false;
  bool stderrToStdout = false;
  bool stdinPipe = false;
  bool stdoutPipe = false;
  bool useStdHandles = false;
  std::string workingDirectory;
  std::string stdinFile;
  std::string stdoutFile;
  bool inheritDesktop = false;  // no desktops here: accepted
  // The child stops before its program runs; process.resume() lets it go on. A suspended
  // child is not reaped until it has been resumed (or killed) and has ended.
  bool suspended = false;
  bool overlappedPipes = true;  // every pipe end here can be polled
  // The parent's ends, owned (closed by the destructor); -1 when not asked for.
  int stdinWriter = -1;
  int stdoutReader = -1;
  int stderrReader = -1;
  korvel::process::Process process;

  // The command line it runs: "\"<program>\" <arguments>", or arguments.
  std::string commandLine() const;
  // Starts the child. Raises "Unable to create file '<path>'" for a redirection file,
  // "Unable to create pipe", or vosexception "CreateProcess '<command line>'" (as another
  // account "CreateProcessAsUser '<command line>'") with the error (a program that is not found
  // or not executable for the account, a working directory that cannot be entered, ...),
  // located at vexecutil::start. Pipe ends made before a failure stay in the record.
  void start();
};

}  // namespace winutil
