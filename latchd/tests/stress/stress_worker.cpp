// One C++ worker of the latchd stress test; the PHP workers (stress_worker.php) do the same
// through the PHP module. Arguments: SLOTS_FILE SLOT LOG_FILE STOP_FILE SEED.
//
// Once GO_FILE exists and until STOP_FILE exists (or 60 s pass), it locks a random set of one or
// two nodes of a small tree ("t", "t/a", "t/b", "t/a/x", ...), each READ or WRITE, through a client
// of its own (HIERARCHY mode, the PHP default), holds it a moment and unlocks it. Each hold goes to
// LOG_FILE as "E <enter ns> <wait ns> <name>:<type>,..." once held and "X <exit ns>" before it
// is given back (CLOCK_MONOTONIC). While it holds, its slot (an int in SLOTS_FILE) reads 1; a
// test that turns it to 2 kills the process there, which then waits to be killed.
// Prints "ready <token>" once it has its client, "done <holds> <longest wait ns> <waits that ran
// out> <lost wake-ups>" at the end (a lost wake-up: a wait that ran out while the store showed
// the waiter's grant possible and no release had named it); exits 1 on a failed lock or unlock.
#include "SyncLockQuery.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerResult.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <random>
#include <string>

using namespace latchd;

namespace {

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const char* const kNodes[] = {"t", "t/a", "t/b", "t/a/x", "t/a/y", "t/b/x", "t/b/y"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return 2;
  auto& state = static_cast<std::atomic<int32_t>*>(map)[std::atoi(argv[2]) * 16];
  const int log = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return 2;
  auto record = [log](const std::string& line) {
    return ::write(log, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  };
  const std::string goFile = argv[4];
  const std::string stopFile = argv[5];
  std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[6], nullptr, 10)));
  long holds = 0;
  int64_t longest = 0;
  try {
    auto client = createLockManagerClient();
    std::cout << "ready " << client->getToken() << std::endl;
    struct stat st {};
    for (int i = 0; i < 6000 && ::stat(goFile.c_str(), &st) != 0; ++i) ::usleep(5000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end && ::stat(stopFile.c_str(), &st) != 0) {
      LockManagerClientInterface::Requests requests;
      const int count = 1 + static_cast<int>(random() % 2);
      while (static_cast<int>(requests.size()) < count) {
        requests[kNodes[random() % 7]] = random() % 3 == 0 ? EXCLUSIVE : PROTECTED_READ;
      }
      std::string text;
      for (const auto& [name, type] : requests)
        text += (text.empty() ? "" : ",") + name + ":" + std::to_string(type);
      auto query = client->getLockQuery(requests, 1);
      const int64_t asked = monotonicNs();
      if (query->lock("") != LOCKED) return 1;
      const int64_t entered = monotonicNs();
      longest = std::max(longest, entered - asked);
      if (!record("E " + std::to_string(entered) + " " + std::to_string(entered - asked) + " " +
                  text + "\n")) {
        return 2;
      }
      state.store(1);
      ::usleep(100 + random() % 500);
      int32_t holding = 1;
      if (!state.compare_exchange_strong(holding, 0)) {
        // Doomed: the test kills this process here, while it holds the set.
        for (int i = 0; i < 2000; ++i) ::usleep(10000);
        return 4;
      }
      if (!record("X " + std::to_string(monotonicNs()) + "\n")) return 2;
      if (query->unlock() != UNLOCKED) return 1;
      ++holds;
      ::usleep(3000 + random() % 7000);
    }
  } catch (const std::exception& e) {
    std::cout << "error " << e.what() << std::endl;
    return 1;
  }
  std::cout << "done " << holds << " " << longest << " " << SyncLockQuery::TEST_expiredWaits()
            << " " << SyncLockQuery::TEST_lostWakeUps() << std::endl;
  return 0;
}
