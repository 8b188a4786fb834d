// Runs one program as a real process for the test hosting (the process layer's start) with
// exactly the given environment, the given working directory, stdin on /dev/null, stdout and
// stderr captured (each capped), every other descriptor closed, no signal blocked, and a process
// group of its own. Its end is seen when it comes, also when it closed its output earlier. Past
// the time limit the whole group gets TERM, then KILL; whatever the program left running in its
// group is killed once it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace korvel::hosting {

struct RunLimits {
  std::chrono::milliseconds timeLimit{std::chrono::seconds(60)};
  std::chrono::milliseconds termGrace{std::chrono::seconds(2)};
  std::size_t outputCap = 1 << 20;
};

struct RunResult {
  bool exited = false;  // ended by exit (not by a signal)
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
  std::string output;
  std::string error;
  bool outputTruncated = false;
  bool errorTruncated = false;
};

// `argv[0]` is a path, not searched. Throws std::runtime_error when the process cannot start.
RunResult runProgram(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment,
                     const std::string& workingDirectory, const RunLimits& limits);

}  // namespace korvel::hosting
