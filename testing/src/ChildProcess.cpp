/*
 * Runs a program with its standard input and output on pipes, so a test can talk to it line by
 * line and then end it or wait for it. The constructor starts the child; a positive pid_ means
 * there is still a process to collect, and whatever collects it sets pid_ to -1. The destructor
 * kills and collects a child that is left.
 */
#include "korvel/testing/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace korvel::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // Close-on-exec: a child must not keep another child's pipe open.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0 and 1 lose the close-on-exec flag, so these are the only pipe ends the
  // child keeps.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, which must not change from here until the spawn.
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "posix_spawn failed: " << program;
    pid_ = -1;
  }
  // The child's ends are closed next: while the parent held the output's write end, readLine would
  // never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  // A child that stopped reading must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdout_ >= 0) ::close(stdout_);
}

std::string ChildProcess::readLine(int timeoutMs) {
  std::string line;
  for (;;) {
    struct pollfd p = {stdout_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return "<timeout>";
    char c;
    // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
    if (::read(stdout_, &c, 1) != 1) return line.empty() ? "<eof>" : line;
    if (c == '\n') return line;
    line += c;
  }
}

bool ChildProcess::writeLine(const std::string& line) {
  if (stdin_ < 0) return false;
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(stdin_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
}

// Without reaping, the ended child stays a zombie and pid_ stays set, so finish() can still
// collect it and return 137.
void ChildProcess::kill9(bool reap) {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  if (reap) {
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  for (int i = 0; i < 1000; ++i) {
    siginfo_t info = {};
    // WNOWAIT looks without collecting. Since waitid also returns 0 when nothing has ended, the
    // zeroed si_pid tells the cases apart.
    if (::waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ChildProcess::finish(int timeoutMs) {
  // A child that reads to end of input can end only once this is closed.
  closeInput();
  if (pid_ <= 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "child " << pid_ << " did not end within " << timeoutMs << " ms";
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  // Death by signal 15, for example, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace korvel::testing
