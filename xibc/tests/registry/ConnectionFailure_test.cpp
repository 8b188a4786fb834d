// The registry when its connection fails under it: a kept connection that the server closed,
// and a server that stops answering. Each case checks what the caller sees and that the
// registry works again afterwards.
#include "HostileRows.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "rdbms/Errors.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Util/Exception.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Controller::Transaction;
using Xib::Registry::Resource;
using Xib::Registry::ResourceBrowser;

// A TCP relay to the server that can stop passing bytes either way, as a server stopped by
// SIGSTOP does (its kernel still accepts connections). The harness's server serves other tests
// at the same time and is never stopped itself.
class FreezingRelay {
 public:
  explicit FreezingRelay(int serverPort) : serverPort_(serverPort) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "the relay cannot listen";
      return;
    }
    port_ = ntohs(address.sin_port);
    worker_ = std::thread([this] { run(); });
  }
  ~FreezingRelay() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    for (const auto& pair : pairs_) {
      close(pair.first);
      close(pair.second);
    }
    if (listener_ >= 0) close(listener_);
  }
  FreezingRelay(const FreezingRelay&) = delete;
  FreezingRelay& operator=(const FreezingRelay&) = delete;

  int port() const { return port_; }
  void freeze(bool frozen) { frozen_ = frozen; }

 private:
  int connectToServer() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
  }

  // Passes what `from` has to `to`; false when either side is gone.
  static bool pass(int from, int to) {
    char buffer[16384];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t w = write(to, buffer + sent, static_cast<std::size_t>(n - sent));
      if (w <= 0) return false;
      sent += w;
    }
    return true;
  }

  void run() {
    while (!stop_) {
      if (frozen_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const auto& pair : pairs_) {
        fds.push_back({pair.first, POLLIN, 0});
        fds.push_back({pair.second, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0 || frozen_) continue;
      if (fds[0].revents & POLLIN) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = client >= 0 ? connectToServer() : -1;
        if (server >= 0) {
          pairs_.emplace_back(client, server);
        } else if (client >= 0) {
          close(client);
        }
      }
      std::vector<std::pair<int, int>> kept;
      for (std::size_t i = 0; i < (fds.size() - 1) / 2; ++i) {
        const auto& pair = pairs_[i];
        bool alive = true;
        if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
          alive = pass(pair.first, pair.second);
        }
        if (alive && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
          alive = pass(pair.second, pair.first);
        }
        if (alive) {
          kept.push_back(pair);
        } else {
          close(pair.first);
          close(pair.second);
        }
      }
      for (std::size_t i = (fds.size() - 1) / 2; i < pairs_.size(); ++i) kept.push_back(pairs_[i]);
      pairs_ = std::move(kept);
    }
  }

  int serverPort_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> frozen_{false};
  std::atomic<bool> stop_{false};
  std::vector<std::pair<int, int>> pairs_;
  std::thread worker_;
};

class ConnectionFailureTest : public xibtest::HostileRegistryFixture {
 protected:
  // The id of the connection the calling thread keeps for `config`'s registry.
  long long keptConnection(const RegistryConfiguration& config) {
    Transaction transaction(config.getStorageDescriptor());
    const long long id =
        xibtest::connectionId(Xib::Controller::getTransactionContext(config.getStorageDescriptor())
                                  .getSession()
                                  .asSession());
    transaction.commit();
    return id;
  }

  std::string save(const RegistryConfiguration& config, const std::string& application,
                   const std::string& site) {
    Resource resource(config);
    resource.setApplicationUID(application);
    resource.setServiceID("web");
    resource.setTags({{"site", site}});
    return resource.save();
  }

  long long stored(const std::string& uid) {
    return registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + uid + "'");
  }
};

// The server ends the kept connection (a restart, an administrator's KILL) right after its
// last use: the next save makes a new connection and succeeds, every time.
TEST_F(ConnectionFailureTest, ASaveRightAfterTheKeptConnectionWasKilledSucceeds) {
  const std::string application = makeApplication();
  save(configuration, application, "first");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const long long before = keptConnection(configuration);
    registry.execute("KILL " + std::to_string(before));
    std::string uid;
    try {
      uid = save(configuration, application, "after-kill-" + std::to_string(round));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "save after KILL: " << e.what();
    }
    if (!uid.empty()) {
      EXPECT_EQ(1, stored(uid));
    }
    EXPECT_NE(before, keptConnection(configuration));
  }
}

// A browse outside a transaction reads on the thread's kept connection: killed right after its
// last use, the browse makes a new one and lists every resource, every time.
TEST_F(ConnectionFailureTest, ABrowseRightAfterTheKeptConnectionWasKilledListsEverything) {
  const std::string application = makeApplication();
  const std::string first = save(configuration, application, "one");
  const std::string second = save(configuration, application, "two");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const long long before = keptConnection(configuration);
    registry.execute("KILL " + std::to_string(before));
    ResourceBrowser::Filter filter;
    filter.appUID(application);
    ResourceBrowser browser(configuration, filter);
    try {
      browser.browse();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "browse after KILL: " << e.what();
    }
    std::vector<std::string> uids = browser.getUIDs();
    std::sort(uids.begin(), uids.end());
    std::vector<std::string> expected{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, uids);
    EXPECT_NE(before, keptConnection(configuration));
  }
}

// Once a statement of a transaction reached the server, a lost connection fails the
// transaction: its work is gone and nothing is run twice.
TEST_F(ConnectionFailureTest, AConnectionLostWithinATransactionFailsIt) {
  const std::string application = makeApplication();
  const long long id = keptConnection(configuration);
  std::string first;
  bool failed = false;
  {
    Transaction transaction(configuration.getStorageDescriptor());
    first = save(configuration, application, "inside");
    registry.execute("KILL " + std::to_string(id));
    try {
      save(configuration, application, "after-kill");
    } catch (const std::exception&) {
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(0, stored(first));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_tag WHERE value = "
                                 "'after-kill'"));
  // The next transaction works on a new connection.
  EXPECT_EQ(1, stored(save(configuration, application, "later")));
}

// A server that stops answering fails each call within the configured time-out (loosely: a
// call may wait for a read and a new connection), as a lost connection; once the server
// answers again, the registry works again.
TEST_F(ConnectionFailureTest, AFrozenServerFailsTheCallWithinTheTimeout) {
  const std::string application = makeApplication();
  const auto parameters = registry.parameters();
  FreezingRelay relay(std::stoi(parameters.at("Port")));
  RegistryConfiguration config;
  config.setDBConnectionInfo("", parameters.at("DriverLibrary"), "127.0.0.1",
                             std::to_string(relay.port()), parameters.at("Database"));
  config.setDBAuthInfo(parameters.at("UserName"), parameters.at("Password"));
  config.setDBTimeout(2);
  EXPECT_EQ(1, stored(save(config, application, "before")));

  relay.freeze(true);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    const auto start = std::chrono::steady_clock::now();
    int code = 0;
    try {
      save(config, application, "frozen");
      ADD_FAILURE() << "a save on a frozen server returned";
    } catch (const rdbms::Error& e) {
      code = e.code();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a database failure: " << e.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rdbms::kErrorConnectionLost, code);
    EXPECT_LT(waited, std::chrono::seconds(30));
  }
  relay.freeze(false);
  EXPECT_EQ(1, stored(save(config, application, "after")));
}

// The time-out is a whole number of seconds; anything else is refused when it is set.
TEST_F(ConnectionFailureTest, ATimeoutOutOfRangeIsRefused) {
  RegistryConfiguration config = xibtest::configurationFor(registry);
  for (std::uint32_t seconds : {0u, 86401u}) {
    EXPECT_THROW(config.setDBTimeout(seconds), Xib::Util::Exception) << seconds;
  }
  config.setDBTimeout(86400);
  EXPECT_EQ("86400", config.getDBParams().at("Timeout"));
}

}  // namespace
