// Helper of the panel-service client tests: "fork" opens a client, then forks twice: a child that
// asks alone while the parent waits, then a child that asks while the parent does, each for its
// own setting, 300 times, on the client object they share. Prints
// "parent <wrong answers> child <exit status> pid <first child>".
// "fork-busy" forks while another thread is in the middle of an exchange (the service answers
// slowly) and prints "busy child <exit status>": the child must get its own answer, not wait
// for ever on a lock that the parent's thread held at the fork.
// "as-nobody NAME" becomes uid/gid 65534 (no supplementary groups), asks getPassword(NAME) and
// prints "got <password>" or "refused <error text>".
#include "winutil/KorvelSrvClient.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

int ask(winutil::KorvelSrvClient& client, const std::string& name, const std::string& expected) {
  int wrong = 0;
  for (int i = 0; i < 300; ++i) {
    try {
      if (client.getString(name) != expected) ++wrong;
    } catch (const winutil::vexception&) {
      ++wrong;
    }
  }
  return wrong;
}

bool ask1(winutil::KorvelSrvClient& client) {
  try {
    return client.getString("k0") == "answer for thread 0";
  } catch (const winutil::vexception&) {
    return false;
  }
}

}  // namespace

int forkBusy() {
  winutil::KorvelSrvClient client;
  std::thread slow([&] { (void)ask1(client); });
  // Let the thread enter its exchange; the service holds each answer back.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const pid_t child = fork();
  if (child < 0) return 4;
  if (child == 0) {
    alarm(20);  // a child stuck on the lock dies instead of hanging the test
    bool right = false;
    try {
      right = client.getString("k1") == "answer for thread 1";
    } catch (const winutil::vexception&) {
    }
    _exit(right ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  slow.join();
  std::printf("busy child %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}

int asNobody(const std::string& name) {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 5;
  try {
    winutil::KorvelSrvClient client;
    std::printf("got %s\n", client.getPassword(name).c_str());
  } catch (const winutil::vexception& e) {
    std::printf("refused %s\n", e.text().c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "fork-busy") return forkBusy();
  if (argc == 3 && std::string(argv[1]) == "as-nobody") return asNobody(argv[2]);
  if (argc != 2 || std::string(argv[1]) != "fork") return 2;
  winutil::KorvelSrvClient client;  // connected before the fork
  if (client.getString("k0") != "answer for thread 0") return 3;
  std::fflush(stdout);
  const pid_t first = fork();
  if (first < 0) return 4;
  if (first == 0) _exit(ask(client, "k1", "answer for thread 1") > 0 ? 1 : 0);
  int status = 0;
  waitpid(first, &status, 0);
  int wrong = ask(client, "k0", "answer for thread 0");
  int worst = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  const pid_t second = fork();
  if (second < 0) return 4;
  if (second == 0) _exit(ask(client, "k1", "answer for thread 1") > 0 ? 1 : 0);
  wrong += ask(client, "k0", "answer for thread 0");
  waitpid(second, &status, 0);
  if (worst == 0) worst = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  std::printf("parent %d child %d pid %d\n", wrong, worst, static_cast<int>(first));
  return 0;
}
