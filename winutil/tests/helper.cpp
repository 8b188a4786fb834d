// Helper process of the multi-process tests.
//   file <component> <threads> <records> [locked] [padded]
//        records "p<pid> t<k> n<i>" from each thread; "locked": each under the file's lock, as
//        on a network file system; "padded": each followed by " " and 0 to 5,999 "x"
//   message <level> <text> [<level> <text> ...]   through logMessage, then "|END" and a line end
//   source <level> <text>   prints the log manager's source name, then logs the text
//   hold <mutex name>   takes the named mutex, prints "locked" and waits for its input to end
#include "winutil/Logging.h"
#include "winutil/SyncObjects.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "file") {
    const std::string component = argv[2];
    const int threads = std::atoi(argv[3]);
    const int records = std::atoi(argv[4]);
    bool padded = false;
    for (int k = 5; k < argc; ++k) {
      if (std::string(argv[k]) == "locked") winutil::detail::TEST_alwaysLockLogFiles(true);
      if (std::string(argv[k]) == "padded") padded = true;
    }
    std::vector<std::thread> workers;
    bool failed = false;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        try {
          winutil::LogFile file(component, true);
          for (int i = 0; i < records; ++i) {
            std::string text = "p" + std::to_string(getpid()) + " t" + std::to_string(t) + " n" +
                               std::to_string(i);
            if (padded) text += " " + std::string((getpid() * 7919u + i * 104729u) % 6000, 'x');
            file.write(text);
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "log_helper: %s\n", e.what());
          failed = true;
        }
      });
    }
    for (std::thread& w : workers) w.join();
    return failed ? 1 : 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "message") {
    for (int k = 2; k + 1 < argc; k += 2) {
      winutil::logMessage(std::atoi(argv[k]), "%s", argv[k + 1]);
    }
    // Shows whether the last record was left unterminated.
    std::printf("|END\n");
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "takes") {
    // "takes [listener]": whether each level, Info to Crash, would go anywhere, as "0:1 1:0 ...".
    struct Ignored : winutil::LogListener {
      void onException(int, const winutil::vexception&) override {}
      void onMessage(int, const std::string&) override {}
    };
    winutil::LogManager& manager = winutil::LogManager::getInstance();
    if (argc == 3 && std::string(argv[2]) == "listener")
      manager.addListener(std::make_unique<Ignored>());
    std::string shown;
    for (int level = winutil::LogLevel::Info; level <= winutil::LogLevel::Crash; ++level) {
      if (!shown.empty()) shown += ' ';
      shown += std::to_string(level) + ':' + (manager.takes(level) ? '1' : '0');
    }
    std::printf("%s\n", shown.c_str());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "source") {
    std::printf("%s\n", winutil::LogManager::getInstance().sourceName().c_str());
    std::fflush(stdout);
    winutil::logMessage(std::atoi(argv[2]), "%s", argv[3]);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "hold") {
    winutil::VMutex mutex(false, argv[2]);
    if (!mutex.lock(winutil::INFINITE)) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    char buffer[64];
    while (std::fgets(buffer, sizeof buffer, stdin) != nullptr) {
    }
    mutex.unlock();
    return 0;
  }
  std::fprintf(stderr, "usage: winutil_helper file|message|takes|hold ...\n");
  return 2;
}
