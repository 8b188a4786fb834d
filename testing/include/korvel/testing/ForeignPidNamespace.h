// ForeignHolder: a process of another pid namespace (a container sharing a store or a mutex
// with the host) whose pid is nobody's here. It runs `hold`, says what that answered and keeps
// what it took until told to end. For tests that what such a process holds is never taken for
// a dead process's.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace korvel::testing {

class ForeignHolder {
 public:
  // Starts the process and waits until it said what `hold` answered (as a word, "held" for
  // instance). `withoutProc`: it also has a mount namespace of its own with /proc unmounted
  // before `hold`, so it cannot read its own namespace. Where a namespace cannot be made,
  // unavailable() is true.
  explicit ForeignHolder(const std::function<std::string()>& hold, bool withoutProc = false);
  ~ForeignHolder();
  ForeignHolder(const ForeignHolder&) = delete;
  ForeignHolder& operator=(const ForeignHolder&) = delete;

  bool unavailable() const { return unavailable_; }
  // The pid the process has in its namespace (one nobody has here).
  pid_t pid() const { return pid_; }
  // "<pid> <word>" as the process said it, empty when it said nothing.
  const std::string& said() const { return said_; }
  // Tells the process to end and returns its exit code (1 when it ended otherwise).
  int end();

 private:
  pid_t child_ = -1;
  pid_t pid_ = -1;
  int stop_ = -1;
  bool unavailable_ = false;
  std::string said_;
};

}  // namespace korvel::testing
