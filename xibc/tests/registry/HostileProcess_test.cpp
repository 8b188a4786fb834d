// Several processes on one registry: two helpers saving, removing and rewriting the same resource
// at once, a helper forking inside a transaction, and a helper SIGKILLed inside one. Whatever the
// interleaving, every failure is a clean error and the rows stay whole.
#include "HostileRows.h"
#include "ScratchRegistry.h"
#include "korvel/testing/ChildProcess.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvel::testing::ChildProcess;
using Xib::Registry::Resource;
using Rows = std::vector<std::vector<std::string>>;

// Runs helper processes against the fixture's scratch registry and judges them from outside, by
// what they print, how they exit and which rows they leave. A test first prepares an application,
// and stored resources where it needs them, then hands the registry's name and the UIDs to the
// helper as arguments, reads its output and queries the tables. The checks go to the raw rows as
// well as through load(), because leftovers of a half-finished save belong to no resource that
// could be loaded.
class HostileProcessTest : public xibtest::HostileRegistryFixture {
 protected:
  // Rows that belong to no registry object or resource: what a half-written save leaves.
  long long orphans() {
    // Adds three counts: resource objects that no xib_resource row points to, tags without an
    // object, and settings without an object. LEFT JOIN keeps a row that has no partner and fills
    // the other side with NULL, so IS NULL picks exactly those rows. Counts are never negative, so
    // a sum of 0 means that all three are 0.
    return registry.queryInt(
        "SELECT (SELECT COUNT(*) FROM xib_registry_object o LEFT JOIN xib_resource r ON "
        "r.registry_object_id = o.id WHERE o.type = 'xib.resource' AND r.id IS NULL) + "
        "(SELECT COUNT(*) FROM xib_registry_object_tag t LEFT JOIN xib_registry_object o ON "
        "o.id = t.registry_object_id WHERE o.id IS NULL) + "
        "(SELECT COUNT(*) FROM xib_registry_object_setting s LEFT JOIN xib_registry_object o "
        "ON o.id = s.registry_object_id WHERE o.id IS NULL)");
  }

  // The tags and the title values of a resource's rows.
  Rows contentOf(const std::string& uid) {
    // Tag and setting rows refer to the object's numeric id, not to its UID.
    const std::string id = std::to_string(objectId(uid));
    // Tags come first and sorted, so tests can address rows by index: with two tags and a title of
    // two values, rows[0] and rows[1] are the tags, rows[2] and rows[3] the title values.
    Rows rows = registry.queryRows(
        "SELECT name, value FROM xib_registry_object_tag WHERE registry_object_id = " + id +
        " ORDER BY name, value");
    // order_num alone gives a fixed order only while the resource has a single property, as in
    // these tests.
    for (auto& row : registry.queryRows("SELECT name, value FROM xib_registry_object_setting "
                                        "WHERE registry_object_id = " +
                                        id + " ORDER BY order_num")) {
      rows.push_back(row);
    }
    return rows;
  }
};

// Reads the number behind "key=". In "done saved=12" with key "saved" the match is at 5, so the
// number starts at 5 + 5 + 1 = 11; stoi stops at the first character that is no digit, so later
// fields do no harm. A missing key gives -1.
int valueAfter(const std::string& line, const std::string& key) {
  const auto at = line.find(key + "=");
  if (at == std::string::npos) return -1;
  return std::stoi(line.substr(at + key.size() + 1));
}

TEST_F(HostileProcessTest, TwoProcessesSavingAndRemovingOneResourceLeaveItWhole) {
  const std::string application = makeApplication();
  const std::string uid = createGUID();
  constexpr int kRounds = 40;
  // Both helpers are created before either one's output is read, so that their rounds can overlap
  // on the same uid.
  ChildProcess first(XIB_REGISTRY_HOSTILE_HELPER,
                     {"churn", registry.name(), application, uid, std::to_string(kRounds)});
  ChildProcess second(XIB_REGISTRY_HOSTILE_HELPER,
                      {"churn", registry.name(), application, uid, std::to_string(kRounds)});
  const std::string firstLine = first.readLine(120000);
  const std::string secondLine = second.readLine(120000);
  EXPECT_EQ(0, first.finish());
  EXPECT_EQ(0, second.finish());
  // rfind with position 0 can match only at the start, which makes this a prefix test; the whole
  // line is shown when it fails.
  ASSERT_EQ(0u, firstLine.rfind("done ", 0)) << firstLine;
  ASSERT_EQ(0u, secondLine.rfind("done ", 0)) << secondLine;
  // Every save of one uid is answered: stored once at a time, each save eventually removed.
  EXPECT_GT(valueAfter(firstLine, "saved") + valueAfter(secondLine, "saved"), 0);
  const long long left =
      registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + uid + "'");
  // The count depends on which operation came last: 0 after a removal, 1 after a save. Two would
  // mean that one uid was stored twice.
  EXPECT_LE(left, 1);
  EXPECT_EQ(0, orphans());
  if (left == 1) {
    // What is left is one whole resource of one round.
    const Rows rows = contentOf(uid);
    // Two tags and two title values make four rows. Column 1 is the value, and equal values in all
    // four show that a single round wrote them.
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ(rows[0][1], rows[1][1]);
    EXPECT_EQ(rows[0][1], rows[2][1]);
    EXPECT_EQ(rows[0][1], rows[3][1]);
    Resource loaded(configuration);
    EXPECT_TRUE(loaded.load(uid));
  }
}

TEST_F(HostileProcessTest, TwoProcessesRewritingOneResourceNeverMixTheirValues) {
  const std::string application = makeApplication();
  // All four values start out equal, so the stored state meets the final check from the beginning
  // and only a mixture of two saves can break it.
  const std::string uid = saveResource(application, {{"a", "start"}, {"b", "start"}}, {[] {
                                         Xib::Registry::Property title("title");
                                         title.appendValue("start");
                                         title.appendValue("start");
                                         return title;
                                       }()});
  constexpr int kRounds = 40;
  ChildProcess first(XIB_REGISTRY_HOSTILE_HELPER, {"rewrite", registry.name(), application, uid,
                                                   std::to_string(kRounds), "first"});
  ChildProcess second(XIB_REGISTRY_HOSTILE_HELPER, {"rewrite", registry.name(), application, uid,
                                                    std::to_string(kRounds), "second"});
  const std::string firstLine = first.readLine(120000);
  const std::string secondLine = second.readLine(120000);
  EXPECT_EQ(0, first.finish());
  EXPECT_EQ(0, second.finish());
  ASSERT_EQ(0u, firstLine.rfind("done ", 0)) << firstLine;
  ASSERT_EQ(0u, secondLine.rfind("done ", 0)) << secondLine;
  // Without one successful rewrite the checks below would merely find the start values again.
  EXPECT_GT(valueAfter(firstLine, "ok") + valueAfter(secondLine, "ok"), 0);
  // The rows are those of one save: two tags and two values, all of one round.
  const Rows rows = contentOf(uid);
  ASSERT_EQ(4u, rows.size());
  // The value of the first row is the measure for all four, so the test need not know which
  // process or round wrote last.
  EXPECT_EQ((std::vector<std::string>{"a", rows[0][1]}), rows[0]);
  EXPECT_EQ((std::vector<std::string>{"b", rows[0][1]}), rows[1]);
  EXPECT_EQ((std::vector<std::string>{"title", rows[0][1]}), rows[2]);
  EXPECT_EQ((std::vector<std::string>{"title", rows[0][1]}), rows[3]);
  EXPECT_EQ(0, orphans());
}

TEST_F(HostileProcessTest, AProcessKilledInsideATransactionLeavesNoRow) {
  const std::string application = makeApplication();
  const std::string kept = saveResource(application, {{"site", "main"}});
  // Taken before the helper starts, so it is the state the tables have to return to.
  const Rows before = snapshot();
  ChildProcess holder(XIB_REGISTRY_HOSTILE_HELPER, {"hold", registry.name(), application});
  const std::string uid = holder.readLine(60000);
  // The helper's line must be a UID; an error text printed instead would make the later searches
  // for it pass without meaning.
  ASSERT_TRUE(isValidGUID(uid)) << uid;
  // SIGKILL cannot be caught, so no destructor and no rollback of the helper runs; only the server
  // can undo its work.
  holder.kill9();
  // The server drops the dead connection's work; wait (bounded) until it has.
  bool clean = false;
  // At most 200 rounds of 50 ms, about 10 seconds. Running out of rounds is no failure in itself;
  // the checks after the loop decide.
  for (int i = 0; i < 200 && !clean; ++i) {
    // innodb_trx lists the open transactions of the whole server, not just those of this registry,
    // so rows equal to the earlier snapshot end the wait too.
    clean = registry.queryInt("SELECT COUNT(*) FROM information_schema.innodb_trx") == 0 ||
            snapshot() == before;
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A save of our own goes through: no lock of the dead process is left.
  const std::string after = saveResource(application, {{"site", "after"}});
  EXPECT_EQ(
      0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + uid + "'"));
  Resource held(configuration);
  EXPECT_FALSE(held.load(uid));
  Resource loaded(configuration);
  ASSERT_TRUE(loaded.load(kept));
  EXPECT_EQ((Resource::Tags{{"site", "main"}}), loaded.getTags());
  EXPECT_EQ(0, orphans());
  EXPECT_TRUE(loaded.load(after));
}

TEST_F(HostileProcessTest, AForkedChildWorksOnItsOwnWithoutTouchingItsParentsTransaction) {
  const std::string application = makeApplication();
  ChildProcess helper(XIB_REGISTRY_HOSTILE_HELPER, {"fork", registry.name(), application});
  std::string childUID, summary;
  // Keeps the child's UID and stops at the first line of another kind, the summary. The child's
  // line therefore has to come first, or childUID stays empty. The prefix "child-uid=" is 10
  // characters long.
  for (int i = 0; i < 3 && summary.empty(); ++i) {
    const std::string line = helper.readLine(60000);
    if (line.rfind("child-uid=", 0) == 0)
      childUID = line.substr(10);
    else
      summary = line;
  }
  EXPECT_EQ(0, helper.finish());
  ASSERT_EQ(0u, summary.rfind("child=0 ", 0)) << summary;
  // Skips the 7 characters of "before=" and the 6 of "after=" in the next line; a UID in text form
  // has 36 characters.
  const std::string before = summary.substr(summary.find("before=") + 7, 36);
  const std::string after = summary.substr(summary.find("after=") + 6, 36);
  // The resources saved before and after the fork and the child's own must all be stored, each
  // with its two tags.
  for (const std::string& uid : {before, after, childUID}) {
    SCOPED_TRACE(uid);
    Resource loaded(configuration);
    EXPECT_TRUE(loaded.load(uid));
    EXPECT_EQ(2u, loaded.getTags().size());
  }
  EXPECT_EQ(0, orphans());
}

}  // namespace
