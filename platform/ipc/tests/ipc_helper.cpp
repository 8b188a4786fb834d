// Helper process of the ipc tests.
//   helper hold POSIX_NAME   locks the named mutex, prints "locked", waits for its input to close.
#include "korvel/ipc/RobustMutex.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "hold") {
    auto mutex = korvel::ipc::NamedRobustMutex::open(argv[2]);
    mutex->mutex().lock();
    std::printf("locked\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    mutex->mutex().unlock();
    return 0;
  }
  return 2;
}
