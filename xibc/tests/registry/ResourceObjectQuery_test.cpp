// The paged resource query against the harness's server: pages with and without offset and
// row limit, the resource-type restriction, the count that ignores the limit, and the page used
// as the source of a caller's own statement.
#include "registry/dba_sqlweave/ResourceObjectQuery.h"

#include "ScratchRegistry.h"
#include "rdbms/ASCursor.h"
#include "rdbms/Join.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/TableRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Xib::Registry::DBAccess::RegistryObjectSettingTable;
using Xib::Registry::DBAccess::ResourceObjectQuery;

// Holds a scratch registry filled with plain SQL and one session on it. The tests read a page in
// two ways: run() executes it as a statement of its own together with its count, and over() makes
// it the source of another statement.
class ResourceObjectQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Seven resources (four "db", three "web"), and an object that is no resource.
    std::string objects = "INSERT INTO xib_registry_object (id, uid, type) VALUES ";
    // A resource's own id is 100 more than the id of its registry object (101 for object 1), so a
    // query that mixes up the two ids gives visibly wrong rows.
    std::string resources =
        "INSERT INTO xib_resource (id, registry_object_id, service_id, resource_type) VALUES ";
    // Objects 1 to 4 are "db" and 5 to 7 are "web". Both statements grow by one tuple per step,
    // with a comma before each tuple except the first.
    for (int i = 1; i <= 7; ++i) {
      const std::string n = std::to_string(i);
      const char* type = i <= 4 ? "db" : "web";
      objects += (i > 1 ? ", (" : "(") + n + ", 'r-" + n + "', 'xib.resource')";
      resources += (i > 1 ? ", (" : "(") + std::to_string(100 + i) + ", " + n + ", 'svc-" + n +
                   "', '" + type + "')";
    }
    // Object 8 has no row in xib_resource, so neither the page nor the count may include it.
    registry.execute(objects + ", (8, 'p-8', 'xib.package')");
    registry.execute(resources);
    // Resource 2 gets two settings, resource 3 one and the others none, which gives a left join
    // all three situations to show.
    registry.execute(
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, order_num) "
        "VALUES (2, 'a', 'one', 0), (2, 'b', 'two', 0), (3, 'c', 'x', 0)");
  }
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  Xib::Controller::RdbmsSession session() {
    return Xib::Controller::newOrdinaryRdbmsSession(registry.descriptor());
  }

  // The UIDs of the page run as a statement of its own (where its limit applies), sorted, and
  // the count.
  struct Result {
    std::vector<std::string> uids;
    long long count;
  };
  // Returns the page's UIDs and its count. The values arrive in buffers owned by the query object,
  // so the query has to live as long as its rows are being read.
  Result run(ResourceObjectQuery& query) {
    rdbms::ASCursor cursor = s.cursor();
    // The page's own projection becomes the cursor's statement, so its offset and limit take part
    // in it.
    cursor.Project() = query.project();
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    Result result;
    // The guard ends the loop after 100 rows, far above the seven that exist, so a cursor that
    // never reports its end fails a check instead of hanging the test.
    for (int guard = 0; cursor.Fetch() == 1 && guard < 100; ++guard) {
      // The next Fetch overwrites this buffer, so the UID is copied out at once.
      result.uids.push_back(query.registryObject.values.uid.value());
    }
    // The page has no order of its own; sorting makes the result comparable.
    std::sort(result.uids.begin(), result.uids.end());
    // The count is a separate statement with a cursor of its own and gives exactly one row, even
    // when nothing matches.
    query.countCursor.execute(rdbms::ASCursor::FETCH_FIRST);
    EXPECT_EQ(1, query.countCursor.Fetch());
    result.count = query.count.value();
    return result;
  }

  // The rows of a statement of the caller's own over the page, through the column
  // expressions' buffers, sorted.
  std::vector<std::string> over(ResourceObjectQuery& query) {
    rdbms::ASCursor cursor = s.cursor();
    // No from() is called here: the expressions bring the page with them as the source of the
    // statement.
    cursor.Project() << query.id << query.uid << query.appId << query.serviceId
                     << query.resourceType;
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    std::vector<std::string> rows;
    for (int guard = 0; cursor.Fetch() == 1 && guard < 100; ++guard) {
      // A row reads, for example, "5 r-5 null svc-5 web". The resources are inserted without an
      // application, so appId is tested for null and its value is not read.
      rows.push_back(std::to_string(query.idValue.value()) + " " + query.uidValue.value() + " " +
                     (query.appIdValue.IsNull() ? "null" : "app") + " " +
                     query.serviceIdValue.value() + " " + query.resourceTypeValue.value());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Has to stay declared before s. Members are initialised in the order of their declaration, and
  // the initialiser of s calls session(), which needs the registry's descriptor. Destruction runs
  // the other way, so the session goes before its registry.
  xibtest::ScratchRegistry registry;
  // One session for the query and the statements over it.
  Xib::Controller::RdbmsSession s = session();
};

TEST_F(ResourceObjectQueryTest, PagesAndCounts) {
  // A null pointer means that the caller did not give the value, which differs from a pointer to
  // 0. The expected count follows the type but ignores offset and limit.
  struct Case {
    const char* name;
    const std::uint32_t* offset;
    const std::uint32_t* limit;
    const std::string* type;
    std::size_t pageSize;
    long long count;
  };
  const std::uint32_t zero = 0, two = 2, three = 3, five = 5, ten = 10;
  const std::string db = "db", web = "web", none = "none", hostile = "db' OR '1'='1";
  // Examples of the arithmetic: an offset of 5 leaves 2 of the 7 rows, and an offset of 2 into the
  // 3 "web" rows leaves 1 although the limit allows 10. A limit of 0 gives an empty page while the
  // count still says 7.
  const Case cases[] = {
      {"everything", nullptr, nullptr, nullptr, 7, 7},
      {"only a limit pages from 0", nullptr, &three, nullptr, 3, 7},
      {"only an offset has no row bound", &five, nullptr, nullptr, 2, 7},
      {"offset and limit", &two, &three, nullptr, 3, 7},
      {"a limit of 0", &zero, &zero, nullptr, 0, 7},
      {"offset past the end", &ten, &two, nullptr, 0, 7},
      {"type db", nullptr, nullptr, &db, 4, 4},
      {"type web with a limit", nullptr, &two, &web, 2, 3},
      {"type web past its end", &two, &ten, &web, 1, 3},
      {"an unknown type", nullptr, nullptr, &none, 0, 0},
      {"a type that looks like SQL is only a value", nullptr, nullptr, &hostile, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names;
    ResourceObjectQuery query({s, c.offset, c.limit, &names, c.type, nullptr});
    const Result result = run(query);
    EXPECT_EQ(result.uids.size(), c.pageSize);
    EXPECT_EQ(result.count, c.count);
    // rfind from position 0 matches only at the start, so this checks the prefix "r-" and catches
    // the package object "p-8".
    for (const std::string& uid : result.uids) EXPECT_EQ(uid.rfind("r-", 0), 0u) << uid;
    // Compares addresses, which picks the case that was given db. It has no offset or limit, so
    // its rows are fully known and can be named.
    if (c.type == &db) {
      EXPECT_EQ(result.uids, (std::vector<std::string>{"r-1", "r-2", "r-3", "r-4"}));
    }
  }
}

// Looks at the statements as they are built, without running them.
TEST_F(ResourceObjectQueryTest, LimitsOnlyThePage) {
  const std::uint32_t one = 1;
  ResourceObjectQuery limited({s, nullptr, &one});
  // A limit without an offset becomes one clause that starts at 0, and the count's statement gets
  // none.
  ASSERT_EQ(limited.project().limit().size(), 1u);
  EXPECT_EQ(limited.project().limit().front().offset, 0u);
  EXPECT_EQ(limited.project().limit().front().count, 1u);
  EXPECT_TRUE(limited.countCursor.Project().limit().empty());

  ResourceObjectQuery offsetOnly({s, &one, nullptr});
  ASSERT_EQ(offsetOnly.project().limit().size(), 1u);
  // MySQL's LIMIT needs a row count whenever it has an offset, so an offset alone is paired with
  // the largest unsigned 32-bit number.
  EXPECT_EQ(offsetOnly.project().limit().front().count, 4294967295u);

  ResourceObjectQuery unlimited({s});
  EXPECT_TRUE(unlimited.project().limit().empty());
}

TEST_F(ResourceObjectQueryTest, ColumnsLandInTheirBuffers) {
  const std::string web = "web";
  ResourceObjectQuery query({s, nullptr, nullptr, nullptr, &web});
  // The first column is 5 and not 105: the page's id is that of the registry object, not the
  // resource's own.
  EXPECT_EQ(over(query), (std::vector<std::string>{"5 r-5 null svc-5 web", "6 r-6 null svc-6 web",
                                                   "7 r-7 null svc-7 web"}));
  ResourceObjectQuery all({s});
  EXPECT_EQ(over(all).size(), 7u);
}

// As the REST resource handler reads one resource with its settings.
TEST_F(ResourceObjectQueryTest, ThePageIsTheSourceOfACallersStatement) {
  ResourceObjectQuery query({s});
  RegistryObjectSettingTable setting(s);
  rdbms::ASCursor cursor = s.cursor();
  cursor.Project() << query.id << query.uid << query.serviceId << setting.columns.name
                   << setting.columns.value;
  // Settings belong to registry objects, which is why query.id is the right side to join with. The
  // left join keeps resources without settings; their setting columns are null.
  cursor.Project().from(
      query.project().leftJoin(setting.table).on(query.id == setting.columns.registry_object_id));
  auto uidIs = [&](const std::string& uid) {
    // Each call sets the condition anew on the same cursor. If it were added to the earlier one,
    // the second call would ask for "r-2" and "r-5" at once and find nothing.
    cursor.Project().where(query.uid == rdbms::ASExpression(rdbms::DBVStr(uid)));
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    std::vector<std::string> rows;
    for (int guard = 0; cursor.Fetch() == 1 && guard < 100; ++guard) {
      rows.push_back(query.uidValue.value() + " " + query.serviceIdValue.value() + " " +
                     (setting.values.name.IsNull() ? "-" : setting.values.name.value()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // One row for each setting, so "r-2" comes twice, while "r-5" comes once with "-" in place of a
  // name.
  EXPECT_EQ(uidIs("r-2"), (std::vector<std::string>{"r-2 svc-2 a", "r-2 svc-2 b"}));
  EXPECT_EQ(uidIs("r-5"), (std::vector<std::string>{"r-5 svc-5 -"}));
  EXPECT_TRUE(uidIs("p-8").empty());
}

// The page's offset and limit hold where the page is the source of a caller's statement too
// (they once applied only when the page ran as a statement of its own). The page has no
// order, so the rows are counted, not named.
TEST_F(ResourceObjectQueryTest, ALimitedPageAsACallersSourceGivesOnlyThePage) {
  struct Case {
    const char* name;
    const std::uint32_t* offset;
    const std::uint32_t* limit;
    const std::string* type;
    std::size_t rows;
  };
  const std::uint32_t zero = 0, two = 2, three = 3, ten = 10;
  const std::string web = "web";
  // Counts come from the seven resources: an offset of 2 alone leaves 5, and the same offset into
  // the three "web" resources leaves 1.
  const Case cases[] = {
      {"a limit", nullptr, &three, nullptr, 3},
      {"an offset and a limit", &two, &three, nullptr, 3},
      {"an offset alone", &two, nullptr, nullptr, 5},
      {"a limit of 0", &zero, &zero, nullptr, 0},
      {"past the end of a type", &two, &ten, &web, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> names;
    ResourceObjectQuery query({s, c.offset, c.limit, &names, c.type, nullptr});
    const std::vector<std::string> rows = over(query);
    EXPECT_EQ(rows.size(), c.rows);
    if (c.type != nullptr) {
      // over() writes the resource type last, so the final four characters of a row are " web".
      for (const std::string& row : rows) EXPECT_EQ(row.substr(row.size() - 4), " web") << row;
    }
  }

  // Left-joined with the settings: the rows of one resource only.
  const std::uint32_t one = 1;
  // The limit has to cut resources before the join, not joined rows after it: a page holding just
  // "r-2" would rightly give two rows here.
  ResourceObjectQuery query({s, nullptr, &one});
  RegistryObjectSettingTable setting(s);
  rdbms::ASCursor cursor = s.cursor();
  cursor.Project() << query.uid << setting.columns.name;
  cursor.Project().from(
      query.project().leftJoin(setting.table).on(query.id == setting.columns.registry_object_id));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  std::vector<std::string> uids;
  for (int guard = 0; cursor.Fetch() == 1 && guard < 100; ++guard) {
    uids.push_back(query.uidValue.value());
  }
  // front() below needs at least one element, so an empty result stops the test here.
  ASSERT_FALSE(uids.empty());
  // All rows carry the first row's UID exactly when the number of its occurrences equals the
  // number of rows.
  EXPECT_EQ(std::count(uids.begin(), uids.end(), uids.front()),
            static_cast<std::ptrdiff_t>(uids.size()));
}

}  // namespace
