// Row classes against the harness's server: reading joined rows into the buffers, the row
// count, inserting from the buffers, and a column the table lacks.
#include "registry/dba_sqlweave/TableRows.h"

#include "ScratchRegistry.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "registry/dba_sqlweave/RegistrySessions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace Xib::Registry::DBAccess;
using xibtest::ScratchRegistry;

// Checks that a row class ties its columns to typed buffers in both directions: a fetch on a
// cursor that projects the columns fills values, and an insert that names them sends what values
// holds. Each test opens one session through session() on a freshly seeded registry, and the row
// objects and cursors work on that session. The expected counts, order and generated id follow
// from the seeded rows.
class TableRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dates test the range: 2041 lies past the signed 32-bit limit of 2147483647 seconds, and
    // the start of 1970 is second 0, which must not be taken for null.
    registry.execute(
        "INSERT INTO xib_registry_object (id, uid, type, creation_time) VALUES"
        " (1, 'u-1', 'xib.resource', '2041-05-06 07:08:09'), (2, 'u-2', 'xib.resource', "
        "'1970-01-01 00:00:00'), (3, 'u-3', 'xib.package', '1999-12-31 23:59:59')");
    // Object 3 gets no setting, so a join with the settings drops it.
    registry.execute(
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, order_num) "
        "VALUES (1, 'a', 'one', 0), (2, 'b', NULL, 0)");
  }
  // Runs before the fixture's members are destroyed, so the thread's contexts are reset while the
  // scratch registry still exists.
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  Xib::Controller::RdbmsSession session() {
    // A copy, so replacing the driver leaves the registry's own parameters as they were.
    auto parameters = registry.parameters();
    parameters["DriverLibrary"] = XIB_MYSQLBRIDGE_DRIVER;
    return Xib::Controller::newOrdinaryRdbmsSession(
        Xib::Controller::Registry::StorageDescriptor(parameters));
  }

  ScratchRegistry registry;
};

TEST_F(TableRowsTest, JoinedRowsLandInBothBuffers) {
  Xib::Controller::RdbmsSession s = session();
  RegistryObjectTable object(s);
  RegistryObjectSettingTable setting(s);
  EXPECT_TRUE(object.values.id.IsNull());
  rdbms::ASCursor cursor = s.cursor();
  cursor.Project() << object.columns.uid << object.columns.creation_time << setting.columns.name
                   << setting.columns.value;
  cursor.Project().where(object.columns.id == setting.columns.registry_object_id);
  cursor.Project().orderBy(object.columns.id, rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  ASSERT_EQ(1, cursor.Fetch());
  EXPECT_EQ("u-1", object.values.uid.value());
  // Day 26058 after 1970-01-01, times 86400, plus 25689 seconds for 07:08:09, counted in UTC.
  EXPECT_EQ(2251436889LL, object.values.creation_time.value());
  EXPECT_EQ("a", setting.values.name.value());
  EXPECT_EQ("one", setting.values.value.value());
  ASSERT_EQ(1, cursor.Fetch());
  EXPECT_EQ(0LL, object.values.creation_time.value());
  EXPECT_TRUE(setting.values.value.IsNull());
  // The end of the rows leaves the buffers holding u-2, which the copy below relies on.
  EXPECT_EQ(0, cursor.Fetch());

  // Copy assignment takes the other object's values.
  RegistryObjectTable other(s);
  other = object;
  EXPECT_EQ("u-2", other.values.uid.value());
}

TEST_F(TableRowsTest, CountAndInsertFromBuffers) {
  Xib::Controller::RdbmsSession s = session();
  RegistryObjectTable object(s);
  rdbms::ASCursor cursor = s.cursor();
  cursor.Project() << object.columns.count;
  cursor.Project().where(object.columns.type ==
                         rdbms::ASExpression(rdbms::DBVStr(std::string("xib.resource"))));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  ASSERT_EQ(1, cursor.Fetch());
  EXPECT_EQ(2, object.values.count.value());

  rdbms::ASInserter inserter = object.table.inserter();
  inserter << object.columns.id << object.columns.uid << object.columns.type;
  // A null id lets the server number the row. The insert writes the generated id back into the
  // buffer: 4, after the seeded 1 to 3.
  object.values.id.SetNull();
  object.values.uid = "u-4";
  object.values.type = "xib.application";
  EXPECT_EQ(1u, s.execute(inserter));
  EXPECT_EQ(4, object.values.id.value());
  s.commit();
  EXPECT_EQ("xib.application", registry.queryText("SELECT type FROM xib_registry_object WHERE "
                                                  "uid = 'u-4'"));
}

TEST_F(TableRowsTest, EveryClassOpensItsTable) {
  Xib::Controller::RdbmsSession s = session();
  // Braces matter: with parentheses, the statement would declare a variable named s instead of
  // building a temporary from the session.
  ApplicationTable{s};
  PackageConfigurationTable{s};
  PackageGlobalSettingTable{s};
  PackageResourceConfigurationTable{s};
  PackageResourceSettingTable{s};
  PackageSeriesTable{s};
  PackageTable{s};
  ResourceTable{s};
  ApplicationBackupTable{s};
  ResourceBackupTable{s};
  ResourceRequirementBackupTable{s};
  RegistryObjectValueTable{s, "xib_v_resource_configuration"};
  const ResourceLinkTable links(s);
  EXPECT_STREQ("xib_resource_adjacency_list", ResourceLinkTable::TABLE);
  // A second instance of one table in a statement.
  RegistryObjectTable first(s);
  // Built from the first object's table, yet with a body of its own, so that a statement can tell
  // the two apart.
  RegistryObjectTable second(first.table);
  EXPECT_NE(first.table.body(), second.table.body());
  // A table without those columns fails the construction.
  EXPECT_ANY_THROW(RegistryObjectValueTable(s, "xib_registry_object"));
}

}  // namespace
