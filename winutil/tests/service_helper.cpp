// Helper of the panel-service client tests: "fork" opens a client, then forks twice: a child that
// asks alone while the parent waits, then a child that asks while the parent does, each for its
// own setting, 300 times, on the client object they share. Prints
// "parent <wrong answers> child <exit status> pid <first child>".
#include "winutil/KorvelSrvClient.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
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
