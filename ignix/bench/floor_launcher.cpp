// The least a launcher that starts the engine as its child and waits for it can do: one
// process start of its own, the engine's start and the wait, nothing else (no service, no
// command resolution, no log). `floor_launcher <program> [argument ...]` runs the program with
// the arguments and ends with its exit status (128 + N when signal N ended it). The start
// benchmark runs it beside the launcher, to tell the launcher's own work from what any
// launcher of this kind costs on the machine.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t child = 0;
  if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
