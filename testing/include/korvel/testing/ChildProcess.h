// ChildProcess: a helper executable started for a multi-process test, with pipes on its
// standard input and output. The child is started with posix_spawn (no shell), inherits the
// environment, and is killed and reaped when the object goes, so no test leaves a process
// behind. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvel::testing {

class ChildProcess {
 public:
  // Starts `program` with `args` (argv[0] is the program). A failed start is reported to the
  // running test and leaves pid() at -1.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next line the child prints, without its newline; "<timeout>" when none comes within
  // `timeoutMs`, "<eof>" when the child closed its output. The default only bounds a hang: a
  // loaded machine (a whole ctest run beside other work) can take many seconds to start a
  // sanitized helper.
  std::string readLine(int timeoutMs = 60000);
  // Writes one line to the child's input; false when the child no longer reads.
  bool writeLine(const std::string& line);
  void closeInput();

  // SIGKILL; reaped unless `reap` is false, in which case this waits (bounded) until the child
  // is a zombie and leaves it for the destructor to reap.
  void kill9(bool reap = true);
  // Closes the input, waits up to `timeoutMs` for the child to end (killing it after that) and
  // returns its exit code, 128 + the signal when a signal ended it, or -1 when not started.
  int finish(int timeoutMs = 60000);

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

}  // namespace korvel::testing
