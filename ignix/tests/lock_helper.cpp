// Holds an exclusive whole-file lock (flock) on argv[1]: prints "locked" once it has it, and
// releases it when a line (or the end) arrives on standard input.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
  std::printf("locked\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) == 1 && c != '\n') {
  }
  ::flock(fd, LOCK_UN);
  return 0;
}
