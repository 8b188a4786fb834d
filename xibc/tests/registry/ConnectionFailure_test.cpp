// The registry when its connection fails under it: a kept connection that the server closed,
// and a server that stops answering. Each case checks what the caller sees and that the
// registry works again afterwards.
#include "HostileRows.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Controller::Transaction;
using Xib::Registry::Resource;

class ConnectionFailureTest : public xibtest::HostileRegistryFixture {
 protected:
  // The id of the connection the calling thread keeps for `config`'s registry.
  long long keptConnection(const RegistryConfiguration& config) {
    Transaction transaction(config.getStorageDescriptor());
    const long long id = xibtest::connectionId(
        Xib::Controller::getTransactionContext(config.getStorageDescriptor())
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
    if (!uid.empty()) EXPECT_EQ(1, stored(uid));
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

}  // namespace
