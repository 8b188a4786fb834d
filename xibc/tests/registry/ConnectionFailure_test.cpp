// The registry when its connection fails under it: a kept connection that the server closed,
// and a server that stops answering. Each case checks what the caller sees and that the
// registry works again afterwards.
#include "HostileRows.h"
#include "RegistryRelay.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "rdbms/Errors.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Controller::Transaction;
using Xib::Registry::Resource;
using Xib::Registry::ResourceBrowser;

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
  xibtest::RegistryRelay relay(std::stoi(parameters.at("Port")));
  ASSERT_NE(0, relay.port()) << "the relay cannot listen";
  RegistryConfiguration config;
  config.setDBConnectionInfo("", parameters.at("DriverLibrary"), "127.0.0.1",
                             std::to_string(relay.port()), parameters.at("Database"));
  config.setDBAuthInfo(parameters.at("UserName"), parameters.at("Password"));
  config.setDBTimeout(2);
  EXPECT_EQ(1, stored(save(config, application, "before")));

  relay.freeze();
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
  relay.thaw();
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
