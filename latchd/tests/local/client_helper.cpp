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
//   children N NAME           N children forked one after another, each killed with SIGKILL
//                             once it made its client: one in three of them holding a name of
//                             its own, one in three waiting for NAME, the others holding
//                             nothing                                 -> done <refused> [<text>]
//   fill                      clients made until the store refuses one (kept until "release"),
//                             the first of them holding names until it refuses those
//                                                                     -> full <clients> <text>
// Failures answer "error <text>".
#include "SyncExecutorClient.h"
#include "latchd/ClientFactory.h"
#include "latchd/LockManagerConfig.h"
#include "latchd/LockManagerException.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// One child of "children": makes its client (and its hold or wait, by `kind`), tells the
// parent through `tell` ("r", or "e" and the refusal's text), and waits to be killed.
[[noreturn]] void killedChild(int tell, int kind, const std::string& waitedName) {
  std::string said = "r";
  std::shared_ptr<LockManagerClientInterface> client;
  std::shared_ptr<LockQueryInterface> query;
  try {
    client = createLockManagerClient();
    if (kind == 0) {
      query = client->getLockQuery({{"dead/" + std::to_string(::getpid()), EXCLUSIVE}}, 0);
      if (query->lock("") != LOCKED) said = "enot locked";
    } else if (kind == 1) {
      query = client->getLockQuery({{waitedName, EXCLUSIVE}}, 0);
    }
  } catch (const std::exception& e) {
    said = std::string("e") + e.what();
  }
  if (::write(tell, said.data(), said.size()) < 0) ::_exit(3);
  // The waiter's parent gives it time to be queued before the kill.
  if (kind == 1 && query) query->lock("");
  for (;;) ::pause();
}

// "children N NAME": how many children were refused their client, and the first refusal.
std::string killChildren(long count, const std::string& waitedName) {
  long refused = 0;
  std::string first;
  // The configuration, the logging and the factory made once, here: each child starts with
  // them, as a pool's forked worker does.
  try {
    createLockManagerClient();
  } catch (const std::exception&) {
  }
  for (long i = 0; i < count; ++i) {
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("no fork");
    if (child == 0) {
      ::close(pipe[0]);
      killedChild(pipe[1], static_cast<int>(i % 3), waitedName);
    }
    ::close(pipe[1]);
    char said[512] = {};
    // Bounded: a child that never answers counts as refused.
    pollfd answer = {pipe[0], POLLIN, 0};
    const ssize_t got = ::poll(&answer, 1, 60000) == 1 ? ::read(pipe[0], said, sizeof said - 1) : 0;
    if (got <= 0) std::snprintf(said, sizeof said, "eno answer within 60 s");
    ::close(pipe[0]);
    if (got > 0 && said[0] == 'e') {
      if (refused++ == 0) first = said + 1;
    }
    // A waiter gets into its queue first.
    if (i % 3 == 1) ::usleep(20000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  return "done " + std::to_string(refused) + (first.empty() ? "" : " " + first);
}

// "fill": names held by the first client until the store refuses them, then clients until it
// refuses one.
std::string fill(std::vector<std::shared_ptr<LockManagerClientInterface>>& clients,
                 std::vector<std::shared_ptr<LockQueryInterface>>& held) {
  LockManagerConfig().set("local.max_client_locks", "0");
  clients.push_back(createLockManagerClient());
  try {
    for (long batch = 0;; ++batch) {
      LockManagerClientInterface::Requests names;
      for (int i = 0; i < 500; ++i)
        names.emplace("fill/" + std::to_string(batch) + "/" + std::to_string(i), EXCLUSIVE);
      held.push_back(clients.front()->getLockQuery(names, 0));
      if (held.back()->lock("") != LOCKED) break;
    }
  } catch (const LockManagerException&) {
  }
  try {
    for (;;) clients.push_back(createLockManagerClient());
  } catch (const std::exception& e) {
    return "full " + std::to_string(clients.size()) + " " + e.what();
  }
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
  std::vector<std::shared_ptr<LockManagerClientInterface>> filled;
  std::vector<std::shared_ptr<LockQueryInterface>> fillHeld;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    try {
      const bool needsClient = command != "set" && command != "client" && command != "exit" &&
                               command != "children" && command != "fill" && command != "release";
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
        fillHeld.clear();
        filled.clear();
      } else if (command == "children") {
        long count = 0;
        std::string name;
        in >> count >> name;
        answer = killChildren(count, name);
      } else if (command == "fill") {
        answer = fill(filled, fillHeld);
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
