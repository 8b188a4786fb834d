// Helper process of the lock-client tests and of the hand-off benchmark. Arguments: the lock
// directory and the segment name to use. Then one command per input line, one answer line
// each:
//   set KEY VALUE             configuration value                     -> ok
//   client                    makes the client through the factory    -> <id> <token>
//   release                   releases the client                     -> ok
//   query Q NAME:TYPE,... M   makes query Q (mode M)                  -> ok
//   lock Q                    blocking lock; "waiting" first, then    -> locked <monotonic ns> <cpu
//   us> trylock Q | unlock Q      the query's result text unlockall | token | settoken T |
//   createtoken exit
// Failures answer "error <text>".
#include "SyncExecutorClient.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace latchd;

namespace {

long long monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long cpuUs() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

LockManagerClientInterface::Requests parseRequests(const std::string& text) {
  LockManagerClientInterface::Requests requests;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto colon = item.rfind(':');
    if (colon == std::string::npos) continue;
    requests[item.substr(0, colon)] =
        static_cast<MultiLockTypes>(std::stoi(item.substr(colon + 1)));
  }
  return requests;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  LockManagerConfig config;
  config.set("shm.flock_dir", argv[1]);
  config.set("shm.mmap_name", argv[2]);
  config.set("shm.startSize", "4194304");
  std::shared_ptr<LockManagerClientInterface> client;
  std::map<std::string, std::shared_ptr<LockQueryInterface>> queries;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    try {
      const bool needsClient = command != "set" && command != "client" && command != "exit";
      if (needsClient && !client) throw std::runtime_error("no client");
      if (command == "set") {
        std::string key, value;
        in >> key >> value;
        config.set(key, value);
      } else if (command == "client") {
        client = createLockManagerClient();
        answer = static_cast<SyncExecutorClient&>(*client).id() + " " + client->getToken();
      } else if (command == "release") {
        queries.clear();
        client.reset();
      } else if (command == "query") {
        std::string name, requests;
        int mode = 0;
        in >> name >> requests >> mode;
        queries[name] = client->getLockQuery(parseRequests(requests), mode);
      } else if (command == "lock") {
        std::string name;
        in >> name;
        std::cout << "waiting" << std::endl;
        const long long cpuBefore = cpuUs();
        const LockManagerResult result = queries.at(name)->lock("");
        const long long at = monotonicNs();
        answer = std::string(resultToString(result)) + " " + std::to_string(at) + " " +
                 std::to_string(cpuUs() - cpuBefore);
      } else if (command == "trylock") {
        std::string name;
        in >> name;
        answer = resultToString(queries.at(name)->tryLock(""));
      } else if (command == "unlock") {
        std::string name;
        in >> name;
        answer = resultToString(queries.at(name)->unlock());
      } else if (command == "unlockall") {
        client->unlockAll();
      } else if (command == "token") {
        answer = client->getToken();
      } else if (command == "settoken") {
        std::string token;
        in >> token;
        client->setToken(token);
      } else if (command == "createtoken") {
        answer = client->createToken();
      } else if (command == "forkrelease") {
        // A forked child drops its copy of the client; the client must stay this process's.
        const pid_t child = ::fork();
        if (child == 0) {
          queries.clear();
          client.reset();
          ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string id = static_cast<SyncExecutorClient&>(*client).id();
        answer = client->clientsDump(true).count(id) ? "registered" : "gone";
      } else if (command == "exit") {
        return 0;
      } else {
        answer = "error unknown command";
      }
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
