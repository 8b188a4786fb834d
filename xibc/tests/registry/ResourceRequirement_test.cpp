// Resource requirements against the harness's server: load by id and by UID, the criteria of
// find and of the browser, the refused save, and removal committed like every other removal
// (durable at once alone, with the transaction inside one).
#include "xib/Registry/ResourceRequirement.h"

#include "ResourceLinkFixture.h"
#include "registry/dba_sqlweave/ResourceRequirementDBOImp.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/ResourceRequirementBrowser.h"
#include "xib/Registry/ResourceRequirementDBO.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::ResourceRequirement;
using Xib::Registry::ResourceRequirementBrowser;
using Xib::Registry::ResourceRequirementDBO;
using Xib::Registry::ResourceRequirementDBOFilter;
using Xib::Registry::DBAccess::ResourceRequirementDBOImp;
using xibtest::LogCapture;
using xibtest::Rows;
using xibtest::xibMessageOf;

// Compared in full with the exception text: the first answers a remove on a requirement that was
// not loaded or is already removed, the second answers a save.
const char kTransient[] = "Operation not allowed for object in transient state.";
const char kObsolete[] = "Function is obsolete.";

// Each test starts from the same five links between five resources, so the counts 5 and 4 below
// mean "nothing removed" and "one link removed". The DBO tests work through the inherited context
// and the handle tests through configuration; both reach the same scratch registry.
class ResourceRequirementTest : public xibtest::ResourceLinkFixture {
 protected:
  void SetUp() override {
    parent = addResource("env");
    self = addResource("site", parent.id);
    other = addResource("site");
    x = addResource("db");
    y = addResource("mail");
    // The first argument is the resource that satisfies the requirement, the second the one that
    // has it. The order of these calls matters: the ids expected from find, and the oldest link
    // expected from a load by UID, follow it.
    parentLink = addLink(parent, self, "p", "");
    database = addLink(x, self, "o", "database");
    // The branch is passed as SQL text, hence the inner quotes: 'main' is read back as main, and
    // leaving it out stores NULL.
    mailbox = addLink(y, self, "e", "mailbox", "'main'", "'s'");
    // An empty branch instead of a NULL one: the filter has to treat both as "without branch".
    replica = addLink(x, self, "o", "replica", "''");
    foreign = addLink(x, other, "o", "database", "'b2'");
    // The handles connect by this configuration, so it must name the scratch registry for their
    // changes to show up in the registry's own queries.
    configuration.setDBConnectionInfo("", XIB_MYSQLBRIDGE_DRIVER, parametersOf(registry)["Host"],
                                      parametersOf(registry)["Port"], registry.name());
    configuration.setDBAuthInfo(parametersOf(registry)["UserName"],
                                parametersOf(registry)["Password"]);
  }

  // Counts through the registry's own connection, which sees committed rows only; a removal in an
  // open transaction does not lower it yet.
  std::int64_t linkCount() {
    return registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list");
  }

  Resource parent, self, other, x, y;
  int parentLink = 0, database = 0, mailbox = 0, replica = 0, foreign = 0;
  RegistryConfiguration configuration;
};

TEST_F(ResourceRequirementTest, LoadByIdAndByUid) {
  ResourceRequirementDBOImp requirement(context);
  ASSERT_TRUE(requirement.load(mailbox));
  EXPECT_TRUE(requirement.persistent);
  // The link's own id, its satisfying resource (y) and its dependent resource (self) are three
  // different things; getUID gives the second and getResourceUID the third.
  EXPECT_EQ(mailbox, requirement.getId());
  EXPECT_EQ(y.uid, requirement.getUID());
  EXPECT_EQ("mail", requirement.getType());
  EXPECT_EQ("mailbox", requirement.getName());
  EXPECT_EQ("main", requirement.getBranch());
  EXPECT_EQ(self.uid, requirement.getResourceUID());

  // A NULL branch reads as empty; the parent link is a requirement with an empty name.
  ASSERT_TRUE(requirement.load(parentLink));
  // The same object is loaded a second time, so each value of the mailbox link has to be replaced,
  // the branch included.
  EXPECT_EQ(parent.uid, requirement.getUID());
  EXPECT_EQ("env", requirement.getType());
  EXPECT_EQ("", requirement.getName());
  EXPECT_EQ("", requirement.getBranch());

  // By UID: the oldest link that resource satisfies.
  ResourceRequirementDBOImp byUid(context);
  ASSERT_TRUE(byUid.load(x.uid));
  // x satisfies database, replica and foreign. The first one added wins, so the dependent resource
  // is self and not other.
  EXPECT_EQ(database, byUid.getId());
  EXPECT_EQ(self.uid, byUid.getResourceUID());

  // Nothing found: false and nothing changed.
  for (const std::string& uid : {self.uid, std::string("' OR '1'='1"), std::string()}) {
    // self only ever depends on others, so no link is found by its UID. The quoted text must be
    // compared as a value: taken as SQL it would match every row.
    EXPECT_FALSE(byUid.load(uid)) << uid;
  }
  EXPECT_FALSE(byUid.load(foreign + 1000));
  // After four failed loads the object still holds the database link in full.
  EXPECT_EQ(database, byUid.getId());
  EXPECT_EQ("database", byUid.getName());
}

// Criteria that are set must all hold at once; one that is not set does not narrow the result. For
// example, type "db" alone gives three links, and together with self only database and replica.
TEST_F(ResourceRequirementTest, FindSelectsByEveryCriterion) {
  const struct {
    const char* name;
    ResourceRequirementDBOFilter filter;
    // Compared as a vector, so the order counts too: links are expected in the order SetUp added
    // them.
    std::vector<int> ids;
  } cases[] = {
      {"none", ResourceRequirementDBOFilter(), {parentLink, database, mailbox, replica, foreign}},
      {"resource",
       ResourceRequirementDBOFilter().resourceUID(self.uid),
       {parentLink, database, mailbox, replica}},
      {"type", ResourceRequirementDBOFilter().resourceType("db"), {database, replica, foreign}},
      {"with branch", ResourceRequirementDBOFilter().withBranch(true), {mailbox, foreign}},
      {"without branch",
       ResourceRequirementDBOFilter().withBranch(false),
       {parentLink, database, replica}},
      {"resource and type",
       ResourceRequirementDBOFilter().resourceUID(self.uid).resourceType("db"),
       {database, replica}},
      {"all three",
       ResourceRequirementDBOFilter().resourceUID(other.uid).resourceType("db").withBranch(true),
       {foreign}},
      {"unknown resource", ResourceRequirementDBOFilter().resourceUID(x.uid), {}},
      {"hostile resource", ResourceRequirementDBOFilter().resourceUID("x' OR '1'='1"), {}},
      {"hostile type", ResourceRequirementDBOFilter().resourceType("db' OR 'a'='a"), {}},
      {"type with a NUL", ResourceRequirementDBOFilter().resourceType(std::string("db\0x", 4)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list keeps what it held.
    ResourceRequirementDBO::List found{factory.newResourceRequirementDBO()};
    factory.newResourceRequirementDBO()->find(found, c.filter);
    // One more than the expected ids, for the record placed in the list beforehand. The loop below
    // starts at index 1 to skip it.
    ASSERT_EQ(c.ids.size() + 1, found.size());
    std::vector<int> ids;
    for (std::size_t i = 1; i < found.size(); ++i) {
      // The list holds pointers to the interface; the cast reaches the implementation, whose
      // persistent flag must be set on found records.
      auto requirement = std::dynamic_pointer_cast<ResourceRequirementDBOImp>(found[i]);
      ids.push_back(requirement->getId());
      EXPECT_TRUE(requirement->persistent);
    }
    EXPECT_EQ(c.ids, ids);
  }
}

TEST_F(ResourceRequirementTest, SaveIsRefusedAndWritesNothing) {
  const Rows before = linksOf(self);
  // One record was never loaded, the other is stored and changed, so the refusal is seen to depend
  // on neither state.
  ResourceRequirementDBOImp fresh(context), loaded(context);
  ASSERT_TRUE(loaded.load(database));
  loaded.setName("changed");
  loaded.setBranch("b");
  EXPECT_TRUE(loaded.modified);
  for (ResourceRequirementDBOImp* requirement : {&fresh, &loaded}) {
    try {
      requirement->save();
    } catch (const Xib::Util::Exception& e) {
      EXPECT_STREQ(kObsolete, e.what());
      EXPECT_STREQ("[Registry\\dba_sqlweave\\ResourceRequirementDBOImp:107]", e.debug_info());
    }
  }
  // The refusal leaves the change in the object, while the stored rows equal those read before it.
  EXPECT_EQ("changed", loaded.getName());
  EXPECT_EQ(before, linksOf(self));
}

TEST_F(ResourceRequirementTest, RemoveCommitsOutsideATransaction) {
  ResourceRequirementDBOImp requirement(context);
  {
    LogCapture log;
    // The DBO refuses without logging. The handle, tested further down, logs the same error and a
    // rollback.
    EXPECT_EQ(kTransient, xibMessageOf([&] { requirement.remove(); }));
    EXPECT_TRUE(log.lines().empty());
  }
  ASSERT_TRUE(requirement.load(replica));
  requirement.remove();
  EXPECT_TRUE(requirement.removed);
  // Seen gone from another connection at once.
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list WHERE id = " +
                                 std::to_string(replica)));
  EXPECT_EQ(4, linkCount());
  // Once removed, the record answers like one that was never loaded.
  EXPECT_EQ(kTransient, xibMessageOf([&] { requirement.remove(); }));
  // A removed requirement can still be read again (by a load of another link).
  EXPECT_TRUE(requirement.load(database));
}

TEST_F(ResourceRequirementTest, RemoveInsideATransactionWaitsForItsCommit) {
  // The rollback pass has to come first: it leaves the link in place for the second pass to load,
  // which then removes it for good.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    ResourceRequirementDBOImp requirement(context);
    ASSERT_TRUE(requirement.load(database));
    Xib::Controller::Transaction transaction(descriptor);
    requirement.remove();
    // Still five from the other connection, as the delete is not committed yet.
    EXPECT_EQ(5, linkCount());
    if (commit) {
      transaction.commit();
      EXPECT_EQ(4, linkCount());
    } else {
      transaction.rollback();
      EXPECT_EQ(5, linkCount());
    }
  }
}

TEST_F(ResourceRequirementTest, HandleReadsAndRemoves) {
  ResourceRequirement requirement(configuration);
  // A handle that was never loaded reads as empty text and does not throw.
  EXPECT_EQ("", requirement.getUID());
  EXPECT_FALSE(requirement.load(self.uid));
  ASSERT_TRUE(requirement.load(mailbox));
  // Copies share one record, so the branch set through requirement below is seen through this
  // const copy.
  const ResourceRequirement copy = requirement;
  EXPECT_EQ(y.uid, copy.getUID());
  EXPECT_EQ("mail", copy.getType());
  EXPECT_EQ("mailbox", copy.getName());
  EXPECT_EQ("main", copy.getBranch());
  requirement.setBranch("other");
  EXPECT_EQ("other", copy.getBranch());

  ResourceRequirement byUid(configuration);
  ASSERT_TRUE(byUid.load(x.uid));
  EXPECT_EQ("database", byUid.getName());
  byUid.remove();
  // Only the loaded link goes, although x satisfies replica and foreign as well.
  EXPECT_EQ(4, linkCount());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list WHERE id = " +
                                 std::to_string(database)));
}

TEST_F(ResourceRequirementTest, HandleSaveAlwaysFailsAndRollsTheTransactionBack) {
  ResourceRequirement loaded(configuration);
  ASSERT_TRUE(loaded.load(database));
  for (ResourceRequirement requirement : {ResourceRequirement(configuration), loaded}) {
    // A new capture for each pass, so the expected lines are exactly those of one save: the caught
    // error, then the rollback. The exception still reaches the caller.
    LogCapture log;
    EXPECT_EQ(kObsolete, xibMessageOf([&] { requirement.save(); }));
    EXPECT_EQ((std::vector<std::string>{
                  "ResourceRequirement::Impl::save catch Xib Controller exception:" +
                      std::string(kObsolete),
                  "Transaction rollback"}),
              log.lines());
  }

  // Inside an outer transaction the thread's whole transaction goes: an earlier removal too.
  ResourceRequirement gone(configuration);
  ASSERT_TRUE(gone.load(replica));
  {
    Xib::Controller::Transaction outer(descriptor);
    gone.remove();
    // The failed save rolls back the transaction that the removal of replica belongs to, so the
    // outer commit has nothing left to commit and throws.
    EXPECT_THROW(loaded.save(), Xib::Util::Exception);
    EXPECT_ANY_THROW(outer.commit());
  }
  // The removal of replica was undone along with the transaction.
  EXPECT_EQ(5, linkCount());
}

TEST_F(ResourceRequirementTest, HandleRemoveOfANewRequirementIsLoggedAndRolledBack) {
  ResourceRequirement requirement(configuration);
  LogCapture log;
  EXPECT_EQ(kTransient, xibMessageOf([&] { requirement.remove(); }));
  EXPECT_EQ((std::vector<std::string>{
                "ResourceRequirement::Impl::remove catch Xib Controller exception:" +
                    std::string(kTransient),
                "Transaction rollback"}),
            log.lines());
  EXPECT_EQ(5, linkCount());
}

TEST_F(ResourceRequirementTest, BrowserStepsOverTheRequirementsOfTheFilter) {
  ResourceRequirementBrowser::Filter filter;
  ResourceRequirementBrowser browser(configuration, filter);
  // Nothing is listed until browse runs, so next throws even though matching links exist.
  EXPECT_FALSE(browser.hasNext());
  try {
    browser.next();
    ADD_FAILURE();
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ("Browser is already placed on the last object.", e.what());
    EXPECT_STREQ("[Registry\\ResourceRequirementBrowser:116]", e.debug_info());
  }
  // Set after the browser was made, before browse: browse asks with it.
  filter.resourceUID(self.uid).withBranch(false);
  browser.browse();
  // These are the UIDs of the satisfying resources, one per link, so x appears twice (database and
  // replica). The mailbox link is left out for its branch "main".
  EXPECT_EQ((std::vector<std::string>{parent.uid, x.uid, x.uid}), browser.getUIDs());
  std::vector<std::string> names;
  while (browser.hasNext()) names.push_back(browser.next().getName());
  EXPECT_EQ((std::vector<std::string>{"", "database", "replica"}), names);
  EXPECT_THROW(browser.next(), Xib::Util::Exception);
  browser.reset();
  ASSERT_TRUE(browser.hasNext());
  ResourceRequirement first = browser.next();
  // The handle shares its record with the browser's.
  first.setName("renamed");
  browser.reset();
  EXPECT_EQ("renamed", browser.next().getName());

  // A second browse appends the results again.
  browser.browse();
  // Three links from each of the two browses.
  EXPECT_EQ(6u, browser.getUIDs().size());

  ResourceRequirementBrowser none(configuration,
                                  ResourceRequirementBrowser::Filter().resourceType("dns"));
  none.browse();
  EXPECT_TRUE(none.getUIDs().empty());
  EXPECT_FALSE(none.hasNext());

  ResourceRequirementBrowser all(configuration, ResourceRequirementBrowser::Filter());
  all.browse();
  EXPECT_EQ(5u, all.getUIDs().size());
}

}  // namespace
