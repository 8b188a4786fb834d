// The registry schema on the harness's server: the created tables and views match the metadata
// the registry registers, a registry session knows all of them without asking the server, and
// the choices of the schema (UTC creation times, byte-exact texts, cascades, unique uids, typed
// view columns) hold.
#include "xib/Registry/DBAccess/RegistrySchema.h"

#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASOrder.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

using Xib::Controller::Transaction;
using xibtest::ScratchRegistry;
namespace DBAccess = Xib::Registry::DBAccess;

// The metadata is an array closed by an entry whose name is null. The count leaves that entry out,
// so it can be compared directly with a number of columns.
std::size_t columnCount(const rdbms::VornColumnMeta* meta) {
  std::size_t n = 0;
  while (meta[n].name != nullptr) ++n;
  return n;
}

// Setting values may be passwords: every column they are read through is secret.
bool holdsSettingValues(const std::string& table, const std::string& column) {
  // rfind with position 0 matches only at the start of the name, so this works as a prefix test
  // that covers each of the typed setting views.
  const bool settings = table == "xib_registry_object_setting" ||
                        table.rfind("xib_v_registry_object_setting_", 0) == 0 ||
                        table == "xib_v_resource_configuration";
  const std::string suffix = "value";
  // The length test comes first because the subtraction is unsigned: for "id" it would wrap
  // around. For "bool_value", 10 characters long, the comparison starts at 5 and finds "value", so
  // the typed columns match as well as the plain one.
  return settings && column.size() >= suffix.size() &&
         column.compare(column.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Walks every column of every registered table and sorts it into one of three groups: the id, a
// column holding setting values, or the rest. Each group has its own expected flags, so a new
// value column that is not marked secret fails here.
TEST(RegistrySchemaTest, DeclaresTwentyEightDistinctNamesWithFlagsOnIdOnly) {
  const auto& tables = DBAccess::registrySchemaTables();
  ASSERT_EQ(tables.size(), 28u);
  std::set<std::string> names;
  int secret = 0;
  for (const auto& table : tables) {
    names.insert(table.first);
    for (const auto* column = table.second; column->name != nullptr; ++column) {
      EXPECT_STREQ(column->label, column->name);
      // The id is tested first, so it never reaches the other two branches.
      if (std::string(column->name) == "id") {
        EXPECT_EQ(column->flags, 0x11) << table.first;
        EXPECT_EQ(column->type, 3) << table.first;
      } else if (holdsSettingValues(table.first, column->name)) {
        EXPECT_EQ(column->flags, rdbms::VornColumnMeta::kSecret)
            << table.first << "." << column->name;
        ++secret;
      } else {
        EXPECT_EQ(column->flags, 0) << table.first << "." << column->name;
      }
    }
  }
  // The set drops duplicates, so two entries under one name would leave fewer than 28 here
  // although the list itself has 28.
  EXPECT_EQ(names.size(), 28u);
  // setting, its five typed views, and the configuration view's six value columns
  EXPECT_EQ(secret, 12);
}

// What the server made of the statements is what the metadata says, column by column.
TEST(RegistrySchemaTest, CreatedColumnsMatchTheRegisteredMetadata) {
  ScratchRegistry registry;
  // Ordering by ORDINAL_POSITION matters: the rows are later matched with the metadata by index,
  // so the declared order of the columns is checked along with their names.
  const auto rows = registry.queryRows(
      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_SET_NAME "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
      registry.name() + "' ORDER BY TABLE_NAME, ORDINAL_POSITION");
  std::map<std::string, std::vector<std::vector<std::string>>> byTable;
  for (const auto& row : rows) byTable[row[0]].push_back(row);

  // Maps the metadata's type codes to the server's type names. Codes 1 and 5 are both varchar and
  // differ only in the character set checked below. A code missing from this map makes at() throw,
  // so a column of a new type needs an entry here.
  const std::map<int, std::string> dataType = {{1, "varchar"}, {3, "int"},     {4, "double"},
                                               {5, "varchar"}, {16, "bigint"}, {100, "datetime"}};
  for (const auto& table : DBAccess::registrySchemaTables()) {
    const std::string name = table.first;
    const bool isView = name.rfind("xib_v_", 0) == 0;
    // For a table the server does not have, operator[] yields an empty list, and the size check
    // below then fails with the table's name.
    const auto& columns = byTable[name];
    const std::size_t declared = columnCount(table.second);
    // This must be an ASSERT: the loop indexes the server's rows by the declared count and would
    // run past the end if there were fewer.
    ASSERT_EQ(columns.size(), declared) << name;
    for (std::size_t i = 0; i < declared; ++i) {
      const auto& meta = table.second[i];
      const auto& column = columns[i];
      const std::string where = name + "." + meta.name;
      EXPECT_EQ(column[1], meta.name) << where;
      EXPECT_EQ(column[2], dataType.at(meta.type)) << where;
      if (meta.type == 1 || meta.type == 5) {
        // CHARACTER_MAXIMUM_LENGTH counts characters, not bytes, so it equals the declared size
        // for utf8mb4 columns too, with no factor of four.
        EXPECT_EQ(column[3], std::to_string(meta.size)) << where;
        // The character set is compared for tables only; for views the check stops at the length.
        if (!isView) {
          EXPECT_EQ(column[4], meta.type == 5 ? "ascii" : "utf8mb4") << where;
        }
      }
    }
  }
}

TEST(RegistrySchemaTest, StatementsMayRunAgainOnAnExistingSchema) {
  ScratchRegistry registry;
  // The insert works before any statement is run here, so the scratch registry already has its
  // schema and the loop below is a second run. The row proves that this run neither drops nor
  // empties the table.
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('keep', 'xib.package')");
  for (const std::string& statement : DBAccess::registrySchemaStatements()) {
    registry.execute(statement);
  }
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"), 1);
}

// A registry made before applications carried their operation mark gets its columns.
TEST(RegistrySchemaTest, AnOlderApplicationTableGetsTheOperationColumns) {
  ScratchRegistry registry;
  // Brings the table back to the form without the four columns. The full list of statements then
  // runs over it, which shows that the same list both creates a registry and upgrades one.
  registry.execute(
      "ALTER TABLE xib_application DROP COLUMN op_name, DROP COLUMN op_host, DROP COLUMN op_pid,"
      " DROP COLUMN op_start");
  for (const std::string& statement : DBAccess::registrySchemaStatements()) {
    registry.execute(statement);
  }
  // In a LIKE pattern a bare underscore stands for any single character. The backslash, doubled
  // for C++, makes it literal, so only names that begin with "op_" are counted.
  EXPECT_EQ(
      4, registry.queryInt("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE "
                           "TABLE_SCHEMA = '" +
                           registry.name() +
                           "' AND TABLE_NAME = 'xib_application' AND COLUMN_NAME LIKE 'op\\_%'"));
}

// Every name is known to a registry session before its first query: building the tables asks
// the server nothing (the test driver refuses to describe a table, and the session's own
// counter of column listings does not move).
TEST(RegistrySchemaTest, ARegistrySessionKnowsAllNamesWithoutDescribing) {
  ScratchRegistry registry;
  const auto descriptor = registry.descriptor();
  Transaction transaction(descriptor);
  auto session = Xib::Controller::getRdbmsSession(descriptor);
  // The server counts column listings per session, so this reading and the one after the loop must
  // come from the same session to be comparable.
  const long long before = xibtest::sessionStatus(session.asSession(), "Com_show_fields");
  // The final check only asks that the counter is unchanged. Without this line, a negative result
  // both times would pass as well.
  ASSERT_GE(before, 0);
  for (const auto& table : DBAccess::registrySchemaTables()) {
    rdbms::ASDomain domain = session.domain(table.first);
    // The size shows that the domain got its columns from the registered metadata, so the
    // unchanged counter cannot be the result of empty domains.
    EXPECT_EQ(domain.size(), columnCount(table.second)) << table.first;
    EXPECT_EQ(domain.Name(), table.first);
  }
  EXPECT_EQ(xibtest::sessionStatus(session.asSession(), "Com_show_fields"), before);
  transaction.commit();
}

TEST(RegistrySchemaTest, RegisteringTwiceKeepsOneSetPerName) {
  ScratchRegistry registry;
  rdbms::ASDatabase database(registry.descriptor().getDatabaseParameters(), nullptr);
  // The inner call's result is passed to the outer one, so the schema is registered twice in a
  // row. If the second pass added entries instead of replacing them, the count below would be 56.
  DBAccess::registerRegistrySchema(DBAccess::registerRegistrySchema(database));
  EXPECT_EQ(database.config().getVornMeta().size(), 28u);
}

TEST(RegistrySchemaTest, CreationTimeIsFilledInUtcAndIdsAreGenerated) {
  ScratchRegistry registry;
  // Moves the session five hours away from UTC. A creation time taken from the session's local
  // clock would then differ from UTC_TIMESTAMP() by 18000 seconds, far beyond the 60 allowed
  // below.
  registry.execute("SET time_zone = '+05:00'");
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('a', 'xib.package')");
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('b', 'xib.package')");
  EXPECT_LE(registry.queryInt("SELECT ABS(TIMESTAMPDIFF(SECOND, creation_time, UTC_TIMESTAMP())) "
                              "FROM xib_registry_object WHERE uid = 'a'"),
            60);
  // Neither insert names an id or an enabled flag, so two distinct ids and the "y" read below come
  // from the table's own definition.
  EXPECT_EQ(registry.queryInt("SELECT COUNT(DISTINCT id) FROM xib_registry_object"), 2);
  EXPECT_EQ(registry.queryText("SELECT enabled FROM xib_registry_object WHERE uid = 'b'"), "y");
}

// Covers comparison, storage and length of texts: trailing spaces count, four-byte UTF-8 comes
// back byte for byte, and a text that is too long or outside the column's character set raises an
// error instead of being altered.
TEST(RegistrySchemaTest, TextsAreByteExactFourByteSafeAndNeverCut) {
  ScratchRegistry registry;
  // "a" and "a " are different uids; four-byte characters round-trip.
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('a', 't'), ('a ', 't')");
  // Under a collation that ignores trailing spaces, the insert above would already break the
  // unique uid. The count then checks that a WHERE comparison keeps the two apart as well.
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = 'a'"), 1);
  const std::string emoji = "\xF0\x9F\x98\x80 \xF0\x90\x8D\x88";
  registry.execute(
      "INSERT INTO xib_registry_object_setting (registry_object_id, name, value) "
      "SELECT id, 'n', '" +
      emoji + "' FROM xib_registry_object WHERE uid = 'a'");
  EXPECT_EQ(registry.queryText("SELECT value FROM xib_registry_object_setting"), emoji);
  // 64 four-byte characters fit a name of 64; a 65th is refused, not cut.
  std::string name64;
  // Each character takes four bytes, so the name is 256 bytes long but 64 characters. That it is
  // accepted shows the limit counts characters.
  for (int i = 0; i < 64; ++i) name64 += "\xF0\x9F\x98\x80";
  registry.execute(
      "INSERT INTO xib_registry_object_tag (registry_object_id, name, value) "
      "SELECT id, '" +
      name64 + "', 'v' FROM xib_registry_object WHERE uid = 'a'");
  // The added "x" is the 65th character. A server that cut the value would store a wrong name
  // without an error, so the exception is the behaviour that counts here.
  EXPECT_THROW(registry.execute("INSERT INTO xib_registry_object_tag (registry_object_id, name) "
                                "SELECT id, '" +
                                name64 +
                                "x' FROM xib_registry_object "
                                "WHERE uid = 'a'"),
               std::runtime_error);
  // Narrow flags take ASCII only.
  EXPECT_THROW(registry.execute("INSERT INTO xib_registry_object (uid, type, enabled) "
                                "VALUES ('c', 't', '\xC3\xA9')"),
               std::runtime_error);
}

// The four-byte value also survives the registry's own session (its driver's bindings).
TEST(RegistrySchemaTest, FourByteValueRoundTripsThroughARegistrySession) {
  ScratchRegistry registry;
  const auto descriptor = registry.descriptor();
  const std::string value = "caf\xC3\xA9 \xF0\x9F\x8E\x89";
  {
    // The block ends the transaction before anything is read, so the reads below find a committed
    // row.
    Transaction transaction(descriptor);
    xibtest::insertObject(descriptor, value);
    transaction.commit();
  }
  // The value is read in two ways. This first read goes through the harness, so an error that the
  // session made on writing and undid on reading would still show. The second goes through a
  // registry session.
  EXPECT_EQ(registry.queryText("SELECT uid FROM xib_registry_object"), value);
  auto session = Xib::Controller::getRdbmsSession(descriptor);
  EXPECT_EQ(xibtest::firstRow(session.asSession(), "SELECT uid FROM xib_registry_object").at(0),
            value);
}

// The registry's own statements, built from the registered metadata: a registry object inserted
// with a NULL id gets the generated id back and a creation time from the server, and a log
// parameter's four-byte text survives the bound parameters.
TEST(RegistrySchemaTest, QueryModelStatementsUseTheRegisteredMetadata) {
  ScratchRegistry registry;
  const auto descriptor = registry.descriptor();
  // Has 33 characters in 36 bytes, the last character taking four, so a binding that mixed up the
  // two lengths would cut or pad it.
  const std::string uid = "0b8f3c7e-0000-4000-8000-00000000\xF0\x9F\x98\x80";
  const std::string text = "\xF0\x9F\x8E\x89 caf\xC3\xA9";
  int id = 0;
  // Taken before the insert, as the reference for the creation time that the server fills in.
  const std::time_t before = std::time(nullptr);
  {
    Transaction transaction(descriptor);
    auto session = Xib::Controller::getRdbmsSession(descriptor);
    rdbms::ASDomain objects = session.domain("xib_registry_object");
    // The null id asks the server to generate one. Executing the insert writes the generated value
    // back into the same binding, where it is read below.
    objects["id"].getBinding().SetNull();
    // The wrapper works on the column's own buffer, so assigning to this temporary sets the value
    // that the insert sends.
    rdbms::DBVStr(objects["uid"].getBinding()) = uid;
    rdbms::DBVStr(objects["type"].getBinding()) = "xib.resource";
    rdbms::DBStr(objects["enabled"].getBinding()) = "y";
    rdbms::ASInserter insertObject = objects.inserter();
    // The creation time is left out on purpose: a listed column would be sent from its buffer and
    // the server's own value would not be used.
    insertObject << objects["id"] << objects["uid"] << objects["type"] << objects["enabled"];
    EXPECT_EQ(session.execute(insertObject), 1u);
    id = rdbms::Buffer_t<int, int>(objects["id"].getBinding()).value();
    EXPECT_GT(id, 0);

    rdbms::ASDomain resources = session.domain("xib_resource");
    resources["id"].getBinding().SetNull();
    // The ids are passed down a chain: the object's id goes into the resource, the resource's into
    // the log entry, and the log entry's into the parameter. Each insert must therefore run before
    // the next row is filled in.
    rdbms::Buffer_t<int, int>(resources["registry_object_id"].getBinding()) = id;
    rdbms::ASInserter insertResource = resources.inserter();
    insertResource << resources["id"] << resources["registry_object_id"];
    session.execute(insertResource);
    const int resourceId = rdbms::Buffer_t<int, int>(resources["id"].getBinding()).value();

    rdbms::ASDomain log = session.domain("xib_resource_log");
    log["id"].getBinding().SetNull();
    rdbms::Buffer_t<int, int>(log["resource_id"].getBinding()) = resourceId;
    rdbms::DBVStr(log["uid"].getBinding()) = "log-1";
    // The value is above 2147483647, so it does not survive a path that squeezes times into a
    // signed 32-bit number.
    rdbms::TimestampBuffer(log["log_time"].getBinding()) = 4102444800LL;  // 2100-01-01
    rdbms::ASInserter insertLog = log.inserter();
    insertLog << log["id"] << log["resource_id"] << log["uid"] << log["log_time"];
    session.execute(insertLog);

    rdbms::ASDomain params = session.domain("xib_log_param");
    rdbms::Buffer_t<int, int>(params["resource_log_id"].getBinding()) =
        rdbms::Buffer_t<int, int>(log["id"].getBinding()).value();
    rdbms::DBVStr(params["name"].getBinding()) = "p";
    rdbms::DBVStr(params["value"].getBinding()) = text;
    rdbms::ASInserter insertParam = params.inserter();
    insertParam << params["resource_log_id"] << params["name"] << params["value"];
    session.execute(insertParam);
    transaction.commit();
  }

  // The session and the domains are obtained anew after the commit, so the values checked below
  // were fetched from the server and are not left in the buffers used for inserting.
  auto reader = Xib::Controller::getRdbmsSession(descriptor);
  rdbms::ASDomain objects = reader.domain("xib_registry_object");
  rdbms::ASCursor cursor = reader.cursor();
  // The projection ties the result to the buffers of these columns. Fetch fills them, and the
  // checks read them through the same bindings.
  cursor.Project() << objects["uid"] << objects["creation_time"];
  cursor.Set(objects["id"] == id);
  ASSERT_EQ(cursor.Fetch(), 1);
  EXPECT_EQ(rdbms::DBVStr(objects["uid"].getBinding()).value(), uid);
  const long long created = rdbms::TimestampBuffer(objects["creation_time"].getBinding()).value();
  // The difference is taken in both directions, with two minutes for a slow run or small clock
  // differences. A time zone mistake of even one hour gives 3600 and fails.
  EXPECT_LE(std::llabs(created - static_cast<long long>(before)), 120);

  rdbms::ASDomain params = reader.domain("xib_log_param");
  rdbms::ASDomain log = reader.domain("xib_resource_log");
  rdbms::ASCursor paramCursor = reader.cursor();
  paramCursor.Project() << params["value"] << log["log_time"];
  // The two domains are joined only by this condition. Comparing a column of one with a column of
  // the other links the parameter to its log entry, and the uid then picks the entry.
  paramCursor.Set(params["resource_log_id"] == log["id"] && log["uid"] == "log-1");
  ASSERT_EQ(paramCursor.Fetch(), 1);
  EXPECT_EQ(rdbms::DBVStr(params["value"].getBinding()).value(), text);
  EXPECT_EQ(rdbms::TimestampBuffer(log["log_time"].getBinding()).value(), 4102444800LL);
}

// The condition operators the registry's queries are written with, run on the server.
TEST(RegistrySchemaTest, ConditionOperatorsSelectTheRightRows) {
  ScratchRegistry registry;
  // The ids are fixed so that the arithmetic below is predictable. Row 2 is the only one whose
  // type equals its uid, which the comparisons between two columns rely on.
  registry.execute(
      "INSERT INTO xib_registry_object (id, uid, type) VALUES (1, 'a', 't'), (2, 'b', 'b'), "
      "(3, 'c', 't'), (4, 'd', 't')");
  const auto descriptor = registry.descriptor();
  auto session = Xib::Controller::getRdbmsSession(descriptor);
  // Runs one condition and returns the uids of the matching rows joined together, so "bcd" means
  // rows 2, 3 and 4. The condition is built by a callback because it needs the columns of the
  // domain created for this call. Sorting by uid makes the result independent of the order in
  // which the server finds the rows.
  const auto select = [&](const std::function<rdbms::ASExpression(rdbms::ASDomain&)>& where) {
    rdbms::ASDomain o = session.domain("xib_registry_object");
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << o["uid"];
    cursor.Set(where(o));
    cursor.Order(rdbms::ASOrder(o["uid"], rdbms::OrderByExpression::ASC));
    std::string uids;
    while (cursor.Fetch() != 0) uids += rdbms::DBVStr(o["uid"].getBinding()).value();
    return uids;
  };
  using E = rdbms::ASExpression;
  // Adding 10 gives 11, 12, 13 and 14; only the last three are above 11.
  EXPECT_EQ(select([](rdbms::ASDomain& o) {
              return (E(o["id"]) + E(rdbms::Buffer_t<int, int>(10))) > 11;
            }),
            "bcd");
  // Subtracting 1 gives 0, 1, 2 and 3; the first two are at most 1.
  EXPECT_EQ(select([](rdbms::ASDomain& o) {
              return (E(o["id"]) - E(rdbms::Buffer_t<int, int>(1))) <= 1;
            }),
            "ab");
  // The first part leaves a, c and d, since b has equal columns, and the negated part then removes
  // c.
  EXPECT_EQ(select([](rdbms::ASDomain& o) { return o["type"] != o["uid"] && !(o["uid"] == "c"); }),
            "ad");
  // Row b matches through its equal columns, row d through its id of 4.
  EXPECT_EQ(select([](rdbms::ASDomain& o) { return o["type"] == o["uid"] || o["id"] >= 4; }), "bd");
  // The bound is a fraction compared with an integer column. Rounded up to 2 it would lose b, so
  // the result shows that it reaches the server without such rounding.
  EXPECT_EQ(select([](rdbms::ASDomain& o) { return o["id"] > 1.5 && o["uid"] < std::string("d"); }),
            "bc");
  EXPECT_EQ(select([](rdbms::ASDomain& o) { return o["id"] != 2 && o["uid"] != "a"; }), "cd");
}

TEST(RegistrySchemaTest, OwnersCascadeAndUidsAreUnique) {
  ScratchRegistry registry;
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('o1', 't'), ('o2', 't')");
  for (const char* uid : {"o1", "o2"}) {
    // The ids are generated, so each owner is looked up by uid inside the insert itself.
    const std::string owner =
        std::string("(SELECT id FROM xib_registry_object WHERE uid = '") + uid + "')";
    registry.execute(
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value) "
        "VALUES (" +
        owner + ", 'n', 'v')");
    registry.execute(
        "INSERT INTO xib_registry_object_tag (registry_object_id, name, value) "
        "VALUES (" +
        owner + ", 'n', 'v')");
  }
  EXPECT_THROW(registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('o1', 't')"),
               std::runtime_error);
  // Each owner has one setting and one tag. The remaining count of 1 in both tables therefore
  // means that the rows of o1 went with it and those of o2 stayed; 2 would mean no cascade.
  registry.execute("DELETE FROM xib_registry_object WHERE uid = 'o1'");
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_setting"), 1);
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_tag"), 1);
  // A reference to a missing row is refused.
  EXPECT_THROW(registry.execute("INSERT INTO xib_registry_object_tag (registry_object_id, name) "
                                "VALUES (424242, 'n')"),
               std::runtime_error);
}

// Each typed column holds the text read as its type, or NULL; reading never fails.
TEST(RegistrySchemaTest, ConfigurationViewTypesValuesWithoutFailing) {
  ScratchRegistry registry;
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('r', 'xib.resource')");
  // A null pointer stands for an expected SQL NULL. Whole numbers fill both the integer and the
  // float column. Twenty nines exceed a 64-bit integer, so that value counts as a float of 1e20
  // only. "2024-02-30" has the form of a date and is typed as one, but no such day exists, so its
  // date value is NULL.
  const struct {
    const char* value;
    const char* type;
    const char* boolValue;
    const char* intValue;
    const char* floatValue;
    const char* dateValue;
  } cases[] = {
      {"42", "integer", nullptr, "42", "42", nullptr},
      {"-7", "integer", nullptr, "-7", "-7", nullptr},
      {"3.5", "float", nullptr, nullptr, "3.5", nullptr},
      {"1e99", "float", nullptr, nullptr, "1e99", nullptr},
      {"true", "boolean", "1", nullptr, nullptr, nullptr},
      {"No", "boolean", "0", nullptr, nullptr, nullptr},
      {"2024-02-29 10:11:12", "date", nullptr, nullptr, nullptr, "2024-02-29 10:11:12"},
      {"2024-02-30", "date", nullptr, nullptr, nullptr, nullptr},
      {"99999999999999999999", "float", nullptr, nullptr, "1e20", nullptr},
      {"abc", "string", nullptr, nullptr, nullptr, nullptr},
      {"", "string", nullptr, nullptr, nullptr, nullptr},
  };
  int order = 0;
  for (const auto& c : cases) {
    // The name carries the case's number, p0 to p10, which is how a row is matched with its case
    // later.
    registry.execute(
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, order_num) "
        "SELECT id, 'p" +
        std::to_string(order) + "', '" + c.value +
        "', 0 "
        "FROM xib_registry_object WHERE uid = 'r'");
    ++order;
  }
  // The number is cut out of the name and sorted as a number, because as text p10 would come
  // before p2 and the rows would no longer line up with the cases.
  const auto rows = registry.queryRows(
      "SELECT name, type, bool_value, int_value, float_value, date_value "
      "FROM xib_v_resource_configuration ORDER BY CAST(SUBSTRING(name, 2) AS SIGNED)");
  ASSERT_EQ(rows.size(), sizeof cases / sizeof cases[0]);
  // Turns a null pointer into the marker the harness returns for SQL NULL, so that one comparison
  // serves both present and absent values.
  const auto expect = [](const char* v) { return v ? std::string(v) : ScratchRegistry::kNull(); };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(rows[i][1], c.type) << c.value;
    EXPECT_EQ(rows[i][2], expect(c.boolValue)) << c.value;
    EXPECT_EQ(rows[i][3], expect(c.intValue)) << c.value;
    if (c.floatValue) {
      // Compared as numbers, since the server may spell the same value differently, for example
      // 1e20 written out in digits.
      EXPECT_DOUBLE_EQ(std::stod(rows[i][4]), std::stod(c.floatValue)) << c.value;
    } else {
      EXPECT_EQ(rows[i][4], ScratchRegistry::kNull()) << c.value;
    }
    EXPECT_EQ(rows[i][5], expect(c.dateValue)) << c.value;
  }
  // The per-type views are the rows that have that type's value.
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_v_registry_object_setting_bool"), 2);
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_v_registry_object_setting_int"), 2);
  // The five are 42, -7, 3.5, 1e99 and the twenty nines: the integers are counted here as well as
  // in the integer view.
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_v_registry_object_setting_float"), 5);
  // Only the leap day counts; the impossible 30 February has the type but no value.
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_v_registry_object_setting_date"), 1);
  // Every value is also a text, so all eleven rows appear here, the empty one included.
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_v_registry_object_setting_string"), 11);
  // Comparing on a typed column is a plain filter, also over texts of other forms.
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_v_resource_configuration "
                              "WHERE int_value >= 2 AND int_value < 50"),
            1);
}

}  // namespace
