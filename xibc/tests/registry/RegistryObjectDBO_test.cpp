// The registry-object part of the database objects against the harness's server: tags and
// properties round trips, the save and remove protocol with its log lines and rollback, unique
// UIDs, cascading removal and concurrent use from several threads.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "TestObjectDBO.h"
#include "registry/RegistryHandles.h"
#include "registry/dba_sqlweave/RegistryObjectDBOImp.h"
#include "xib/Controller/GUID.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
using xibtest::ScratchRegistry;
using xibtest::TestObjectDBO;
using Tags = Xib::Registry::RegistryObjectDBO::Tags;
using Rows = std::vector<std::vector<std::string>>;

// Raised by the guards on an object that has no stored row, either because it was never saved or
// because it was removed. The tests compare the text verbatim, both as the exception's message and
// inside log lines.
const char kTransient[] = "Operation not allowed for object in transient state.";

using xibtest::LogCapture;
using xibtest::xibMessageOf;

// Google Test builds a new fixture for each test, so each one gets its own registry. Several tests
// count rows over whole tables and therefore rely on the tables holding no objects when the test
// starts.
class RegistryObjectDBOTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so whatever transaction context a test left on this
  // thread is reset while the registry and the factory still exist.
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  // Orders by the same column list it selects, so rows come back in column order and not in the
  // order they were written. Expected rows have to be listed, or sorted, the same way.
  Rows rowsOf(const std::string& table, const std::string& columns, std::int32_t id) {
    return registry.queryRows("SELECT " + columns + " FROM " + table +
                              " WHERE registry_object_id = " + std::to_string(id) + " ORDER BY " +
                              columns);
  }

  // The registry's parameters with the MySQL dialect plug-in.
  std::map<std::string, std::string> parameters() const {
    // A copy, so replacing the driver entry here leaves the registry's own parameters as they are.
    auto parameters = registry.parameters();
    parameters["DriverLibrary"] = XIB_MYSQLBRIDGE_DRIVER;
    return parameters;
  }

  // The order of these members matters. The factory's parameters are read from the registry, the
  // context comes from the factory and the descriptor is a reference obtained from the context.
  // Moving one above its source would use an object that is not constructed yet.
  ScratchRegistry registry;
  RdbmsDBOFactory factory{parameters()};
  RdbmsContext context = factory.getContext();
  const Xib::Controller::Registry::StorageDescriptor& descriptor = context.getStorageDescriptor();
};

TEST_F(RegistryObjectDBOTest, NewObjectGetsAGeneratedLowerCaseUid) {
  // No type, UID or enabled state is set, so the row checked below shows the defaults: type
  // xib.resource and enabled y.
  TestObjectDBO object(context);
  const std::int32_t id = object.save();
  EXPECT_GT(id, 0);
  const std::string uid = object.part.getUID();
  EXPECT_TRUE(isValidGUID(uid));
  // Only A to Z are refused; the digits and hyphens of a GUID pass.
  for (char c : uid) EXPECT_FALSE(c >= 'A' && c <= 'Z') << uid;
  EXPECT_EQ(Rows({{std::to_string(id), "xib.resource", "y"}}),
            registry.queryRows("SELECT id, type, enabled FROM xib_registry_object WHERE uid = '" +
                               uid + "'"));
}

TEST_F(RegistryObjectDBOTest, TagsAndPropertiesRoundTrip) {
  const std::string uid = createGUID();
  TestObjectDBO object(context, "xib.package");
  object.part.setUID(uid);
  // Tags are a list and not a map: the repeated pair must come back twice, and an empty value is
  // kept as a value.
  object.part.setTags({{"k", "v"}, {"k", "v"}, {"other", ""}});
  object.part.addProperty(
      Property("two").setUUID("u-2").appendValue("first").appendValue("second"));
  // A second property named two is dropped whole instead of merged, so the stored values remain
  // first and second.
  object.part.addProperty(Property("two").appendValue("ignored"));
  object.part.addProperty(Property("no-uuid").appendValue("x"));
  // Properties are stored as one row per value. With no value there is no row to carry the name or
  // the UUID u-3, so three names go in and two come back after the load.
  object.part.addProperty(Property("no-values").setUUID("u-3"));
  object.part.disable();
  const std::int32_t id = object.save();

  EXPECT_EQ(Rows({{"k", "v"}, {"k", "v"}, {"other", ""}}),
            rowsOf("xib_registry_object_tag", "name, value", id));
  // order_num is the zero-based position of the value within its property, and the UUID is
  // repeated on each value's row. A property without a UUID stores NULL, which reads back as an
  // empty string at the end of this test.
  EXPECT_EQ(Rows({{"no-uuid", "x", "0", ScratchRegistry::kNull()},
                  {"two", "first", "0", "u-2"},
                  {"two", "second", "1", "u-2"}}),
            rowsOf("xib_registry_object_setting", "name, value, order_num, uuid", id));

  TestObjectDBO loaded(context);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ(id, loaded.part.getId());
  EXPECT_EQ("xib.package", loaded.part.getType());
  EXPECT_FALSE(loaded.part.isEnabled());
  EXPECT_EQ(Tags({{"k", "v"}, {"k", "v"}, {"other", ""}}), loaded.part.getTags());
  const PropertySet& properties = loaded.part.getProperties();
  ASSERT_EQ(2u, properties.size());
  const Property* two = properties.get("two");
  ASSERT_NE(nullptr, two);
  EXPECT_EQ("u-2", two->getUUID());
  ASSERT_EQ(2u, two->size());
  EXPECT_EQ("first", two->getValue(0));
  EXPECT_EQ("second", two->getValue(1));
  EXPECT_EQ("", properties.get("no-uuid")->getUUID());
}

// Values are written several to a statement: more than one statement holds, each value keeps
// its property, position and UUID, and quotes, NUL and 4-byte characters come back unchanged.
TEST_F(RegistryObjectDBOTest, ManyValuesKeepTheirPropertiesAndOrder) {
  // The explicit length of 12 counts the embedded NUL and the space after it. Without it the
  // string would be built up to the NUL only, and the test would lose the very character it wants
  // to send. The four bytes appended are one UTF-8 character.
  const std::string hostile = std::string("it's \"q\" \\ \0 ", 12) + "\xF0\x9F\x98\x80";
  TestObjectDBO object(context);
  Rows expected;
  for (int p = 0; p < 7; ++p) {
    Property property("p" + std::to_string(p));
    // Properties 0, 2, 4 and 6 get a UUID and 1, 3 and 5 do not, so a statement that carries
    // values of neighbouring properties has to mix UUIDs with NULLs.
    if (p % 2 == 0) property.setUUID("u-" + std::to_string(p));
    for (int v = 0; v < 5; ++v) {
      const std::string value = std::to_string(p) + "." + std::to_string(v) + hostile;
      property.appendValue(value);
      // The value itself is left out, because this list is compared with the name, order_num and
      // uuid columns. Values are checked after loading.
      expected.push_back({property.getName(), std::to_string(v),
                          p % 2 == 0 ? property.getUUID() : ScratchRegistry::kNull()});
    }
    object.part.addProperty(property);
  }
  // One long value among the short ones, with no UUID and at position 0. It makes 36 rows in all:
  // 7 properties of 5 values and this one.
  object.part.addProperty(Property("long").appendValue(std::string(4000, 'v')));
  expected.push_back({"long", "0", ScratchRegistry::kNull()});
  const std::int32_t id = object.save();
  // Puts the rows in the order rowsOf asks the server for; long, added last, moves ahead of p0.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, rowsOf("xib_registry_object_setting", "name, order_num, uuid", id));

  TestObjectDBO loaded(context);
  ASSERT_TRUE(loaded.load(object.part.getUID()));
  const PropertySet& properties = loaded.part.getProperties();
  ASSERT_EQ(8u, properties.size());
  for (int p = 0; p < 7; ++p) {
    const Property* property = properties.get("p" + std::to_string(p));
    ASSERT_NE(nullptr, property);
    ASSERT_EQ(5u, property->size());
    for (unsigned v = 0; v < 5; ++v) {
      EXPECT_EQ(std::to_string(p) + "." + std::to_string(v) + hostile, property->getValue(v));
    }
  }
  EXPECT_EQ(std::string(4000, 'v'), properties.get("long")->getValue(0));
}

TEST_F(RegistryObjectDBOTest, PropertiesAreClonedWhenAdded) {
  TestObjectDBO object(context);
  Property mine("p");
  mine.appendValue("before");
  object.part.addProperty(mine);
  // Changes only the caller's property. If addProperty kept a reference to it instead of a clone,
  // the save would write a second row for after.
  mine.appendValue("after");
  const std::int32_t id = object.save();
  EXPECT_EQ(Rows({{"before"}}), rowsOf("xib_registry_object_setting", "value", id));
}

TEST_F(RegistryObjectDBOTest, UpdateRewritesOnlyChangedCollections) {
  TestObjectDBO object(context);
  object.part.addTag({"t", "1"});
  object.part.addProperty(Property("p").appendValue("1"));
  const std::int32_t id = object.save();

  TestObjectDBO loaded(context);
  ASSERT_TRUE(loaded.load(object.part.getUID()));
  // Replacing the tags with an empty list must delete the stored row at the next save. The
  // properties of this object have been neither read nor changed, so the save has to leave their
  // row alone; treating the unread collection as empty would delete it.
  loaded.part.setTags({});
  loaded.part.enable();
  EXPECT_EQ(id, loaded.save());
  EXPECT_TRUE(rowsOf("xib_registry_object_tag", "name", id).empty());
  EXPECT_EQ(Rows({{"1"}}), rowsOf("xib_registry_object_setting", "value", id));

  // Now the properties are the changed collection. The same object is saved a second time, so the
  // update has to work repeatedly on one loaded object.
  loaded.part.clearProperties();
  loaded.part.disable();
  loaded.save();
  EXPECT_TRUE(rowsOf("xib_registry_object_setting", "value", id).empty());
  EXPECT_EQ("n", registry.queryText("SELECT enabled FROM xib_registry_object WHERE id = " +
                                    std::to_string(id)));
}

TEST_F(RegistryObjectDBOTest, EnabledIsExactlyLowerCaseY) {
  for (const char* stored : {"y", "Y", "n", " "}) {
    SCOPED_TRACE(stored);
    const std::string uid = createGUID();
    // Written by SQL because the object's own saves seen here store only y or n, while this test
    // needs an upper-case Y and a blank as well.
    registry.execute("INSERT INTO xib_registry_object (uid, type, enabled) VALUES ('" + uid +
                     "', 'xib.resource', '" + stored + "')");
    TestObjectDBO loaded(context);
    ASSERT_TRUE(loaded.load(uid));
    // Of the four stored values only y gives true; Y, n and the blank all read as disabled.
    EXPECT_EQ(std::string(stored) == "y", loaded.part.isEnabled());
  }
}

TEST_F(RegistryObjectDBOTest, GuardsAndMissingObjects) {
  TestObjectDBO object(context);
  EXPECT_EQ(kTransient, xibMessageOf([&] { object.part.getTags(); }));
  // Adding a tag does not lift the guard: reading the tags still needs an object that is saved or
  // loaded.
  object.part.addTag({"a", "b"});
  EXPECT_EQ(kTransient, xibMessageOf([&] { object.part.getTags(); }));
  EXPECT_EQ(kTransient, xibMessageOf([&] { object.part.getProperties(); }));
  // A load that finds nothing reports it by returning false, not by throwing, and leaves the
  // object transient with id 0.
  EXPECT_FALSE(object.load(createGUID()));
  EXPECT_EQ(0, object.part.getId());
  EXPECT_FALSE(object.persistent);

  // The GUID itself is valid; the braces alone make it refused. The refused text must not be kept,
  // so the UID stays empty.
  const std::string bad = "{" + createGUID() + "}";
  EXPECT_EQ("Invalid UUID '" + bad + "'.", xibMessageOf([&] { object.part.setUID(bad); }));
  EXPECT_EQ("", object.part.getUID());

  LogCapture log;
  // Unlike a failing save, this remove throws without logging anything and without a rollback
  // line.
  EXPECT_EQ(kTransient, xibMessageOf([&] { object.remove(); }));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(RegistryObjectDBOTest, SavingARemovedObjectLogsAndRollsBack) {
  TestObjectDBO object(context);
  object.save();
  object.remove();
  LogCapture log;
  // Removal returns the object to the state in which the guard refuses it, so it cannot be saved
  // again as a new record. Here the guard fails inside the logged part of save, which is why both
  // lines appear.
  EXPECT_EQ(kTransient, xibMessageOf([&] { object.save(); }));
  EXPECT_EQ((std::vector<std::string>{
                std::string("TestObjectDBOImp::save catch Xib Controller exception:") + kTransient,
                "Session rollback"}),
            log.lines());
}

TEST_F(RegistryObjectDBOTest, FailedSaveLeavesNothingWritten) {
  TestObjectDBO object(context);
  const std::string uid = createGUID();
  object.part.setUID(uid);
  object.part.addTag({"fine", "1"});
  // Longer than the column: refused, naming the tag and the limit, after the object row was
  // written (and before any tag is).
  object.part.addTag({std::string(65, 'n'), "2"});
  LogCapture log;
  EXPECT_ANY_THROW(object.save());
  EXPECT_EQ(
      (std::vector<std::string>{
          "TestObjectDBOImp::save catch Xib Controller exception:The tag name '" +
              std::string(64, 'n') + "...' is 65 characters long; the limit is 64 characters.",
          "Session rollback"}),
      log.lines());
  // The object row had been written when the tag was refused, so a count of zero shows that the
  // rollback took it back.
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_tag"));
  EXPECT_FALSE(object.persistent);

  // Inside a transaction the whole transaction goes.
  TestObjectDBO earlier(context);
  Xib::Controller::Transaction transaction(descriptor);
  earlier.save();
  // The object is still transient after its first failure, so it tries a full insert again and
  // fails on the same tag, this time within the open transaction.
  EXPECT_ANY_THROW(object.save());
  // The failed save leaves the transaction unable to commit. The row of the earlier object, whose
  // own save succeeded, is lost with it.
  EXPECT_ANY_THROW(transaction.commit());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));
}

TEST_F(RegistryObjectDBOTest, ASecondObjectWithTheSameUidFailsAndTheFirstSurvives) {
  const std::string uid = createGUID();
  TestObjectDBO first(context);
  first.part.setUID(uid);
  first.part.addTag({"who", "first"});
  const std::int32_t id = first.save();

  TestObjectDBO second(context, "xib.application");
  second.part.setUID(uid);
  second.part.addTag({"who", "second"});
  LogCapture log;
  // The duplicate is refused by the database and not by a check of the object's own, so the
  // exception is not a Xib one. The log therefore has the line without a message.
  EXPECT_ANY_THROW(second.save());
  EXPECT_EQ((std::vector<std::string>{"TestObjectDBOImp::save catch uknown exception",
                                      "Session rollback"}),
            log.lines());
  // The second object differs in type and tag value, so an overwrite of the first one's row or
  // tags would show in these two queries.
  EXPECT_EQ(Rows({{std::to_string(id), "xib.resource"}}),
            registry.queryRows("SELECT id, type FROM xib_registry_object"));
  EXPECT_EQ(Rows({{"first"}}), registry.queryRows("SELECT value FROM xib_registry_object_tag"));
  TestObjectDBO loaded(context);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ(id, loaded.part.getId());
}

// One identifier is one object whichever case its hex digits are written in: uids are kept
// in the lower-case form createGUID writes.
TEST_F(RegistryObjectDBOTest, AnUpperCaseUidIsTheSameObject) {
  const std::string uid = createGUID();
  std::string upper = uid;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A GUID made of digits only would have no upper-case form, and the rest of the test would prove
  // nothing.
  ASSERT_NE(uid, upper);
  EXPECT_EQ(normalGUID(upper), uid);
  // Text that is not a GUID is handed back unchanged instead of being refused.
  EXPECT_EQ(normalGUID("not-a-uid"), "not-a-uid");

  TestObjectDBO first(context);
  first.part.setUID(upper);
  EXPECT_EQ(uid, first.part.getUID());
  const std::int32_t id = first.save();
  EXPECT_EQ(Rows({{uid}}), registry.queryRows("SELECT uid FROM xib_registry_object"));

  for (const std::string& key : {uid, upper}) {
    TestObjectDBO loaded(context);
    ASSERT_TRUE(loaded.load(key)) << key;
    EXPECT_EQ(id, loaded.part.getId());
    EXPECT_EQ(uid, loaded.part.getUID());
  }
  // Both spellings are reduced to the same lower-case UID, so each twin collides with the stored
  // object and the table keeps a single row.
  TestObjectDBO twin(context);
  twin.part.setUID(upper);
  EXPECT_ANY_THROW(twin.save());
  TestObjectDBO lowerTwin(context);
  lowerTwin.part.setUID(uid);
  EXPECT_ANY_THROW(lowerTwin.save());
  EXPECT_EQ(Rows({{"1"}}), registry.queryRows("SELECT COUNT(*) FROM xib_registry_object"));
}

TEST_F(RegistryObjectDBOTest, HandleSaveLogsBothLevelsAndRollsBackItsTransaction) {
  TestObjectDBO earlier(context), failing(context);
  // The UID of an object saved before: refused by the server's unique key.
  const std::string uid = createGUID();
  earlier.part.setUID(uid);
  failing.part.setUID(uid);
  // Both calls of runInTransaction below run inside this transaction, so success of the first one
  // is not yet a commit.
  Xib::Controller::Transaction outer(descriptor);
  Xib::Registry::runInTransaction(descriptor, "Resource", "save", "Transaction rollback",
                                  [&] { earlier.save(); });
  // Nothing reaches the database before the outer commit.
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));
  LogCapture log;
  EXPECT_ANY_THROW(Xib::Registry::runInTransaction(
      descriptor, "Resource", "save", "Transaction rollback", [&] { failing.save(); }));
  // The first two lines come from the database object and the last two from runInTransaction,
  // which builds its own from the names it is given and ends with the rollback text passed as its
  // fourth argument.
  EXPECT_EQ((std::vector<std::string>{
                "TestObjectDBOImp::save catch uknown exception", "Session rollback",
                "Resource::Impl::save catch uknown exception", "Transaction rollback"}),
            log.lines());
  // The inner failure has made the outer transaction impossible to commit. The explicit rollback
  // after it ends that transaction, so that the calls further down run in transactions of their
  // own.
  EXPECT_ANY_THROW(outer.commit());
  outer.rollback();
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));

  // A guard's failure is a Xib Controller exception at both levels.
  TestObjectDBO gone(context);
  Xib::Registry::runInTransaction(descriptor, "Resource", "save", "Transaction rollback",
                                  [&] { gone.save(); });
  Xib::Registry::runInTransaction(descriptor, "Resource", "remove", "Transaction rollback",
                                  [&] { gone.remove(); });
  LogCapture again;
  // The object is already removed, so its guard throws. Remove logs nothing itself, and only the
  // pair of runInTransaction appears.
  EXPECT_EQ(kTransient, xibMessageOf([&] {
              Xib::Registry::runInTransaction(descriptor, "Resource", "remove",
                                              "Transaction rollback", [&] { gone.remove(); });
            }));
  EXPECT_EQ((std::vector<std::string>{
                std::string("Resource::Impl::remove catch Xib Controller exception:") + kTransient,
                "Transaction rollback"}),
            again.lines());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));
}

TEST_F(RegistryObjectDBOTest, RemovingDeletesItsOwnRowsOnly) {
  TestObjectDBO gone(context), kept(context);
  // Each object stores one tag and two property values, so after one removal exactly 1 tag row and
  // 2 setting rows must be left.
  for (TestObjectDBO* object : {&gone, &kept}) {
    object->part.addTag({"t", "v"});
    object->part.addProperty(Property("p").appendValue("1").appendValue("2"));
    object->save();
  }
  gone.remove();
  EXPECT_TRUE(gone.removed);
  EXPECT_EQ(Rows({{std::to_string(kept.part.getId())}}),
            registry.queryRows("SELECT id FROM xib_registry_object"));
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_tag"));
  EXPECT_EQ(2, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_setting"));
  EXPECT_EQ(1, registry.queryInt(
                   "SELECT COUNT(*) FROM xib_registry_object_tag WHERE registry_object_id = " +
                   std::to_string(kept.part.getId())));
}

TEST_F(RegistryObjectDBOTest, ThreadsCreateAndLoadObjectsOnTheirOwnTransactions) {
  constexpr int kThreads = 8;
  constexpr int kObjects = 6;
  std::atomic<int> failures{0};
  std::mutex mutex;
  std::vector<std::string> messages;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the
    // threads run. Everything else is shared by reference and outlives the threads, which are
    // joined below.
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kObjects; ++i) {
          // Different for each object, for example 3-5 for the sixth object of the fourth thread.
          // Tags or values that strayed between threads would be noticed.
          const std::string mark = std::to_string(t) + "-" + std::to_string(i);
          TestObjectDBO object(context);
          object.part.setTags({{"thread", std::to_string(t)}, {"mark", mark}});
          object.part.addProperty(
              Property("p").setUUID(mark).appendValue("a" + mark).appendValue("b" + mark));
          {
            // Committed and closed before the load that follows, so the object is read back
            // outside the transaction that wrote it.
            Xib::Controller::Transaction transaction(descriptor);
            object.save();
            transaction.commit();
          }
          TestObjectDBO loaded(context);
          // The load has to stay first: the conditions stop at the first false one, and reading
          // the tags of an object that was not loaded would throw.
          const bool whole =
              loaded.load(object.part.getUID()) &&
              loaded.part.getTags() == Tags({{"thread", std::to_string(t)}, {"mark", mark}}) &&
              loaded.part.getProperties().size() == 1 &&
              loaded.part.getProperties().get("p")->getUUID() == mark &&
              loaded.part.getProperties().get("p")->size() == 2 &&
              loaded.part.getProperties().get("p")->getValue(1) == "b" + mark;
          if (!whole) {
            ++failures;
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back("object " + mark + " did not load back whole");
          }
        }
      } catch (const std::exception& e) {
        // An exception leaving the thread function would end the whole process, so it is counted
        // and its text kept. It also ends this thread's remaining objects.
        ++failures;
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(e.what());
      }
      // Done on each worker itself, since TearDown runs on the main thread.
      Xib::Controller::resetTransactionContext();
    });
  }
  // After the joins nothing else touches the messages, so they can be read without the lock, and
  // all 48 objects with their 96 tags can be counted.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load()) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(kThreads * kObjects, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"));
  EXPECT_EQ(2 * kThreads * kObjects,
            registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_tag"));
}

}  // namespace
