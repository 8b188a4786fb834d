// Query cursors against the harness's MariaDB server: printed SELECTs and unions over
// registered tables, when a cursor prepares again, long columns read after each row, and
// secret values kept out of the log.
#include "OdbcTestDriver.h"
#include "RdbmsLogCapture.h"
#include "korvel/testing/ScratchDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASSetter.h"
#include "rdbms/DBBlob.h"
#include "rdbms/DBVStr.h"
#include "rdbms/driver/ExpressionImp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using IntBuf = rdbms::Buffer_t<int, int>;
using BigBuf = rdbms::Buffer_t<long long, long long>;

using korvel::testing::ScratchDatabase;
using rdbms::ASCursor;
using rdbms::ASDomain;
using rdbms::ASExpression;
using rdbms::ASProject;
using rdbms::DBBlob;
using rdbms::DBVStr;
using rdbms::OrderByExpression;
using Binary = Platform::Types::Binary;

using rdbmstest::LogCapture;

// The cast is unchecked and holds only because every cursor here comes from a session opened
// through the ODBC driver.
rdbms::ODBCCursorImp& body(ASCursor& c) { return static_cast<rdbms::ODBCCursorImp&>(*c.body()); }

// Prints the cursor's statement as it stands now. The parameters are collected in marker order and
// handed out only when the caller passes a list.
std::string printed(ASCursor& c, std::list<rdbms::base_buffer>* parameters = nullptr) {
  std::ostringstream out;
  std::list<rdbms::base_buffer> collected;
  body(c).toStream(out, collected);
  if (parameters != nullptr) *parameters = collected;
  return out.str();
}

// The arrays are handed over without a count; the row of null names closes each of them.
const rdbms::VornColumnMeta kItemColumns[] = {
    {"id", "Id", 0, rdbms::DBT_INTEGER, rdbms::VornColumnMeta::kKey},
    {"name", "Name", 64, rdbms::DBT_VARCHAR, 0},
    {"qty", "Quantity", 0, rdbms::DBT_BIGINT, 0},
    {nullptr, nullptr, 0, 0, 0},
};
const rdbms::VornColumnMeta kOldItemColumns[] = {
    {"id", "Id", 0, rdbms::DBT_INTEGER, rdbms::VornColumnMeta::kKey},
    {"name", "Name", 64, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};
// 0x7fffffff is 2,147,483,647 characters, far too wide to set aside for every row, so notes has to
// be read piece by piece after the fetch.
const rdbms::VornColumnMeta kFileColumns[] = {
    {"id", "Id", 0, rdbms::DBT_INTEGER, rdbms::VornColumnMeta::kKey},
    {"content", "Content", 0, rdbms::DBT_BINARY, 0},
    {"notes", "Notes", 0x7fffffff, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// SetUp() only fills the tables. Each test calls open() itself, which leaves room to change the
// schema or the configuration first.
class ODBCQueryCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.execute("CREATE TABLE item (id INT PRIMARY KEY, name VARCHAR(64), qty BIGINT)");
    db_.execute("CREATE TABLE old_item (id INT PRIMARY KEY, name VARCHAR(64))");
    db_.execute("INSERT INTO item VALUES (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)");
    db_.execute("INSERT INTO old_item VALUES (7, 'seven'), (8, 'eight')");
  }

  void open(rdbms::Config::Data extra = {}) {
    rdbms::Config::Data data = odbctest::configFor(db_.name()).data();
    // Entries in extra replace the harness's own settings of the same key.
    for (const auto& [key, value] : extra) data[key] = value;
    database_ = std::make_unique<rdbms::ASDatabase>(odbctest::open(rdbms::Config(data)));
    database_->addMeta("item", kItemColumns);
    database_->addMeta("old_item", kOldItemColumns);
    session_ = std::make_unique<rdbms::ASSession>(database_->session());
    session_->setAutoCommit(true);
  }

  // Members are destroyed in reverse order, so the session and the database object go before the
  // scratch database they are connected to.
  ScratchDatabase db_{"sqlw_qc"};
  std::unique_ptr<rdbms::ASDatabase> database_;
  std::unique_ptr<rdbms::ASSession> session_;
};

TEST_F(ODBCQueryCursorTest, PrintedSelectFetchesIntoTheTableBuffers) {
  open();
  // Capturing starts after open(), so the counts cover only what the cursor causes.
  LogCapture log;
  ASDomain item = database_->domain("item");
  item.Alias("i");
  IntBuf low(1);
  ASCursor c = session_->cursor();
  c.Project() << item["id"] << item["name"] << item["qty"];
  c.Set(item["id"] > low);
  c.Project().orderBy(item["id"], OrderByExpression::DESC);

  std::list<rdbms::base_buffer> parameters;
  EXPECT_EQ(R"(SELECT "i"."id", "i"."name", "i"."qty" FROM "item" "i"  WHERE ("i"."id") > (?) )"
            R"(ORDER BY "i"."id" DESC)",
            printed(c, &parameters));
  ASSERT_EQ(1u, parameters.size());
  // The parameter is the caller's own buffer and not a copy of its value, which is what makes the
  // later assignment to low take effect.
  EXPECT_EQ(low.body(), parameters.front().body());

  // The rows land in the table instance's own buffers.
  std::vector<std::string> names;
  // The limit of ten keeps a cursor that never reports its end from looping forever.
  while (c.Fetch() == 1 && names.size() < 10) {
    names.push_back(DBVStr(item["name"].getBinding()).value());
    // The rows were stored with qty at ten times the id, so a mix of values from two rows would
    // show.
    EXPECT_EQ(IntBuf(item["id"].getBinding()).value() * 10,
              (BigBuf(item["qty"].getBinding()).value()));
  }
  EXPECT_EQ((std::vector<std::string>{"three", "two"}), names);
  EXPECT_EQ(1u, log.withPrefix("Prepare [").size());

  // A new value of a bound buffer runs the prepared statement again.
  low = 2;
  // With low at 2 the condition id > 2 leaves only row 3.
  c.execute(ASCursor::FETCH_ALL);
  ASSERT_EQ(1, c.Fetch());
  EXPECT_EQ("three", DBVStr(c[1]).value());
  EXPECT_EQ(0, c.Fetch());
  EXPECT_EQ(1u, log.withPrefix("Prepare [").size());

  // A changed select is printed and prepared again.
  c.Set(item["name"] == "one");
  c.execute(ASCursor::FETCH_ALL);
  ASSERT_EQ(1, c.Fetch());
  // Row 1 does not satisfy id > 2, so it can come back only because the second Set() replaced the
  // first condition and did not add to it.
  EXPECT_EQ(1, IntBuf(c[0]).value());
  EXPECT_EQ(2u, log.withPrefix("Prepare [").size());
  const auto executes = log.withPrefix("Execute [");
  ASSERT_FALSE(executes.empty());
  // The literal compared with the column is bound as a parameter too, so it appears among the
  // logged values.
  EXPECT_NE(std::string::npos, executes.back().find("]: 'one'")) << executes.back();
}

TEST_F(ODBCQueryCursorTest, UnionPrintsEveryMemberAndFetchesTheirRows) {
  open();
  ASDomain item = database_->domain("item");
  ASDomain old = database_->domain("old_item");
  item.Alias("a");
  old.Alias("b");
  ASCursor c = session_->cursor();
  c.Project() << item["id"] << item["name"];
  c.Project().orderBy(item["id"], OrderByExpression::ASC);
  ASProject older;
  older << old["id"] << old["name"];
  // The buffer is a temporary; the expression keeps its body alive until the statement runs. Of
  // ids 7 and 8 only 8 passes.
  older.where(old["id"] > IntBuf(7));
  c.UnionAll(older);

  std::list<rdbms::base_buffer> parameters;
  EXPECT_EQ(R"(SELECT "a"."id", "a"."name" FROM "item" "a"  UNION ALL )"
            R"(SELECT "b"."id", "b"."name" FROM "old_item" "b"  WHERE ("b"."id") > (?) )"
            R"(ORDER BY "id" ASC)",
            printed(c, &parameters));
  EXPECT_EQ(1u, parameters.size());

  std::vector<int> ids;
  while (c.Fetch() == 1 && ids.size() < 10) ids.push_back(IntBuf(c[0]).value());
  // The ids are ascending over both members, because the order set on the first one sorts the
  // whole union.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 8}), ids);

  // A single select prints no union.
  ASCursor single = session_->cursor();
  single.Project() << item["id"];
  EXPECT_EQ(R"(SELECT "a"."id" FROM "item" "a" )", printed(single));
}

// The standard printer writes a limit in the standard form at every level, so a limited
// sub-select returns only its rows on the server too (item ids 1, 2, 3; old_item ids 7, 8).
TEST_F(ODBCQueryCursorTest, LimitsAreKeptAtEveryLevel) {
  open();
  ASDomain item = database_->domain("item");
  item.Alias("i");
  ASDomain other = database_->domain("item");
  other.Alias("j");
  ASDomain old = database_->domain("old_item");
  old.Alias("o");
  auto ids = [](ASCursor& c) {
    std::vector<int> values;
    while (c.Fetch() == 1 && values.size() < 10) values.push_back(IntBuf(c[0]).value());
    return values;
  };

  ASCursor top = session_->cursor();
  top.Project() << item["id"];
  top.Project().orderBy(item["id"], OrderByExpression::DESC);
  // The first number is the rows to skip, the second the rows to return. In descending order 3, 2,
  // 1 the query skips 3 and returns 2.
  top.Project().limit(1, 1);
  EXPECT_EQ(R"(SELECT "i"."id" FROM "item" "i"  ORDER BY "i"."id" DESC OFFSET 1 ROWS FETCH )"
            R"(FIRST 1 ROWS ONLY)",
            printed(top));
  EXPECT_EQ((std::vector<int>{2}), ids(top));

  ASProject second;
  second << other["id"];
  second.orderBy(other["id"], OrderByExpression::ASC);
  // Ascending this time: 1 is skipped and 2 is the single row left.
  second.limit(1, 1);
  ASCursor in = session_->cursor();
  in.Project() << item["id"];
  // MariaDB refuses a row limit directly inside an IN sub-select, so the limited select is wrapped
  // as a derived table, named "T1" in the text below.
  in.Project().where(item["id"].In(ASExpression(second)));
  EXPECT_EQ(R"(SELECT "i"."id" FROM "item" "i"  WHERE ("i"."id") IN (SELECT * FROM (SELECT )"
            R"("j"."id" FROM "item" "j"  ORDER BY "j"."id" ASC OFFSET 1 ROWS FETCH FIRST 1 ROWS )"
            R"(ONLY) AS "T1"))",
            printed(in));
  EXPECT_EQ((std::vector<int>{2}), ids(in));

  ASCursor scalar = session_->cursor();
  scalar.Project() << item["id"];
  // A comparison needs a sub-select of at most one row. If the limit were dropped, it would return
  // three and the server would report an error.
  scalar.Project().where(item["id"] == ASExpression(second));
  EXPECT_EQ((std::vector<int>{2}), ids(scalar));

  ASProject lastTwo;
  lastTwo << other["id"];
  lastTwo.orderBy(other["id"], OrderByExpression::DESC);
  // Descending with a limit of two gives 3 and 2; the join keeps these items and the outer order
  // turns them into 2, 3.
  lastTwo.limit(0, 2);
  ASCursor derived = session_->cursor();
  derived.Project() << item["id"];
  derived.Project().from(item.innerJoin(lastTwo).on(item["id"] == lastTwo["id"]));
  derived.Project().orderBy(item["id"], OrderByExpression::ASC);
  EXPECT_EQ((std::vector<int>{2, 3}), ids(derived));

  ASCursor members = session_->cursor();
  members.Project() << item["id"];
  members.Project().orderBy(item["id"], OrderByExpression::DESC);
  // A limited member keeps its own order and limit inside parentheses, and the first member's
  // order is printed once more for the whole union. The first member gives 3, the second skips 7
  // and gives 8, and sorting by id descending yields 8, 3.
  members.Project().limit(0, 1);
  ASProject older;
  older << old["id"];
  older.orderBy(old["id"], OrderByExpression::ASC);
  older.limit(1, 1);
  members.UnionAll(older);
  EXPECT_EQ(R"((SELECT "i"."id" FROM "item" "i"  ORDER BY "i"."id" DESC OFFSET 0 ROWS FETCH )"
            R"(FIRST 1 ROWS ONLY) UNION ALL (SELECT "o"."id" FROM "old_item" "o"  ORDER BY )"
            R"("o"."id" ASC OFFSET 1 ROWS FETCH FIRST 1 ROWS ONLY) ORDER BY "id" DESC)",
            printed(members));
  EXPECT_EQ((std::vector<int>{8, 3}), ids(members));
}

TEST_F(ODBCQueryCursorTest, ForcePrepareOnExecPreparesEveryExecution) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force);
    open({{"ForcePrepareOnExec", force ? "on" : "off"}});
    // A new capture for each setting lets both counts start at zero.
    LogCapture log;
    ASDomain item = database_->domain("item");
    IntBuf wanted(1);
    ASCursor query = session_->cursor();
    query.Project() << item["name"];
    query.Set(item["id"] == wanted);
    IntBuf key(2);
    ASCursor text = session_->toPlain().cursor("SELECT name, qty FROM item WHERE id = ?", {key});
    for (int round = 1; round <= 3; ++round) {
      // Both cursors are made once before the loop; the rounds differ only in the values of their
      // bound buffers.
      wanted = round;
      key = round;
      query.execute(ASCursor::FETCH_ALL);
      text.execute(ASCursor::FETCH_ALL);
      // Rounds start at 1, so the empty first entry only shifts the names to their ids.
      const char* expected[] = {"", "one", "two", "three"};
      ASSERT_EQ(1, query.Fetch());
      EXPECT_EQ(expected[round], DBVStr(query[0]).value());
      EXPECT_EQ(0, query.Fetch());
      // A text cursor prepares its own text again, not its empty select.
      ASSERT_EQ(1, text.Fetch());
      EXPECT_EQ(expected[round], DBVStr(text[0]).value());
      EXPECT_EQ(round * 10LL, (BigBuf(text[1]).value()));
      EXPECT_EQ(0, text.Fetch());
    }
    // Without the flag: the text cursor once when made, the query once. With it: every
    // execution of both, the text cursor's first one included.
    EXPECT_EQ(force ? 7u : 2u, log.withPrefix("Prepare [").size());
  }
}

TEST_F(ODBCQueryCursorTest, StoredRowsKeepNullsNumbersAndText) {
  open();
  // The rows cover NULL in either column, an empty text that must stay distinct from NULL, a
  // two-byte UTF-8 character, a text that fills the column's 64 characters, and a negative number.
  db_.execute(
      "INSERT INTO item VALUES (4, NULL, 40), (5, 'f\xC3\xBCnf', NULL), (6, '', 0), "
      "(7, REPEAT('x', 64), -7)");
  ASDomain item = database_->domain("item");
  ASCursor c = session_->cursor();
  c.Project() << item["id"] << item["name"] << item["qty"];
  c.Project().orderBy(item["id"], OrderByExpression::ASC);
  struct Row {
    int id;
    const char* name;  // null: NULL
    // The mark works because no stored qty is -1; the negative row uses -7.
    long long qty;     // -1: NULL
  };
  const Row expected[] = {
      {1, "one", 10},
      {2, "two", 20},
      {3, "three", 30},
      {4, nullptr, 40},
      {5, "f\xC3\xBCnf", -1},
      {6, "", 0},
      {7, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", -7}};
  // The second round reuses the buffers of the first, so a NULL or a longer text left behind would
  // show up in the wrong row.
  for (int round = 0; round < 2; ++round) {
    c.execute(ASCursor::FETCH_ALL);
    for (const Row& row : expected) {
      SCOPED_TRACE(row.id);
      ASSERT_EQ(1, c.Fetch());
      EXPECT_EQ(row.id, IntBuf(c[0]).value());
      if (row.name == nullptr) {
        EXPECT_TRUE(c[1].IsNull());
      } else {
        EXPECT_EQ(row.name, DBVStr(c[1]).value());
      }
      if (row.qty == -1) {
        EXPECT_TRUE(c[2].IsNull());
      } else {
        EXPECT_EQ(row.qty, (BigBuf(c[2]).value()));
      }
    }
    EXPECT_EQ(0, c.Fetch());
  }
  // A value fetched into the table's buffer goes back out as a parameter unchanged.
  IntBuf five(5);
  ASCursor one = session_->cursor();
  one.Project() << item["name"];
  one.Set(item["id"] == five);
  ASSERT_EQ(1, one.Fetch());
  // This must follow the fetch above: the buffer bound here is the one that fetch has just filled
  // with the name of row 5.
  ASCursor same =
      session_->toPlain().cursor("SELECT id FROM item WHERE name = ?", {item["name"].getBinding()});
  ASSERT_EQ(1, same.Fetch());
  EXPECT_EQ(5, IntBuf(same[0]).value());
}

// The column summary exists on the server but not in kFileColumns, so only the text cursor below
// reads it.
class LongColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.execute(
        "CREATE TABLE file (id INT PRIMARY KEY, content LONGBLOB, notes LONGTEXT, "
        "summary MEDIUMTEXT) CHARACTER SET utf8mb4");
    database_ = std::make_unique<rdbms::ASDatabase>(odbctest::open(db_.name()));
    database_->addMeta("file", kFileColumns);
    session_ = std::make_unique<rdbms::ASSession>(database_->session());
    session_->setAutoCommit(true);
  }

  ScratchDatabase db_{"sqlw_long"};
  std::unique_ptr<rdbms::ASDatabase> database_;
  std::unique_ptr<rdbms::ASSession> session_;
};

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on, with 255 at index 36 followed by 6. As 7 is
// odd, the bytes repeat only after 256 places, so a smaller shift in a value put together from
// pieces is noticed. The same size always gives the same bytes, so the expected value can be built
// again when needed.
Binary pattern(std::size_t size) {
  Binary value(size);
  auto* bytes = static_cast<unsigned char*>(value.writablePtr());
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return value;
}

TEST_F(LongColumnTest, BlobsAndLongTextAreReadAfterEachRow) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Row {
    int id;
    // Zero cannot stand for NULL here, because row 1 stores an empty blob.
    std::size_t blobSize;  // SIZE_MAX: NULL
    std::string notes;
  };
  // That is 300,001 characters in 300,004 bytes. The four-byte character at the very end would be
  // damaged by counting bytes as characters or by cutting the text too early.
  const std::string bigText = std::string(300000, 'x') + emoji;
  const Row rows[] = {
      {1, 0, ""},
      {2, 1, "a"},
      {3, 1024 * 1024 + 5, bigText},
      {4, SIZE_MAX, emoji + " end"},
  };
  // Values go in as parameters: blobs are bound again before every execution.
  IntBuf id(0);
  DBBlob content(0u);
  // The buffer must be wide enough for the longest text of the rows, 300,001 characters.
  DBVStr notes(400000u);
  // The text buffer stands behind two markers, so one assignment fills both the LONGTEXT and the
  // MEDIUMTEXT column.
  ASCursor insert = session_->toPlain().cursor(
      "INSERT INTO file (id, content, notes, summary) VALUES (?, ?, ?, ?)",
      {id, content, notes, notes});
  for (const Row& row : rows) {
    id = row.id;
    if (row.blobSize == SIZE_MAX) {
      content.SetNull();
    } else {
      content = pattern(row.blobSize);
    }
    notes = row.notes;
    insert.execute(ASCursor::FETCH_ALL);
  }

  // A text cursor makes its buffers from the result: the blob and both text columns are
  // late columns, sized per value (LONGTEXT declares 1 GiB characters).
  ASCursor text =
      session_->toPlain().cursor("SELECT id, content, notes, summary FROM file ORDER BY id", {});
  int seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_EQ(1, text.Fetch());
    ++seen;
    EXPECT_EQ(row.id, IntBuf(text[0]).value());
    if (row.blobSize == SIZE_MAX) {
      EXPECT_TRUE(text[1].IsNull());
    } else {
      const Binary& got = DBBlob(text[1]).value();
      // A wrong size ends the test here, because the comparison below reads got.size() bytes from
      // both values.
      ASSERT_EQ(row.blobSize, got.size());
      EXPECT_EQ(0, std::memcmp(pattern(row.blobSize).data(), got.data(), got.size()));
    }
    EXPECT_EQ(row.notes, DBVStr(text[2]).value());
    EXPECT_EQ(row.notes, DBVStr(text[3]).value());
  }
  EXPECT_EQ(0, text.Fetch());
  EXPECT_EQ(4, seen);

  // A query cursor over registered columns: the blob buffer of the table and a text column
  // registered far longer than any bound block.
  ASDomain file = database_->domain("file");
  ASCursor query = session_->cursor();
  query.Project() << file["id"] << file["content"] << file["notes"];
  query.Set(file["id"] >= IntBuf(3));
  ASSERT_EQ(1, query.Fetch());
  EXPECT_EQ(pattern(1024 * 1024 + 5).size(), DBBlob(file["content"].getBinding()).value().size());
  EXPECT_EQ(bigText, DBVStr(file["notes"].getBinding()).value());
  ASSERT_EQ(1, query.Fetch());
  // After a blob of a megabyte and a text of 300,001 characters the same two buffers take a NULL
  // and a text of five characters, so nothing of the previous row may remain.
  EXPECT_TRUE(file["content"].getBinding().IsNull());
  EXPECT_EQ(emoji + " end", DBVStr(file["notes"].getBinding()).value());
  EXPECT_EQ(0, query.Fetch());
}

// Stores the text reversed behind a '#', so the stored form is visible.
class ReversingEncrypter : public rdbms::Encrypter_t {
 public:
  // The length is set first so that the array has room for the copy. The stored form is one byte
  // longer than the text: "tok-clear" becomes "#raelc-kot".
  void encrypt(const std::string& plain, rdbms::CharArray<unsigned char, 1>& out) const override {
    const std::string stored = "#" + std::string(plain.rbegin(), plain.rend());
    out.setLength(static_cast<std::uint32_t>(stored.size()));
    std::memcpy(out.data(), stored.data(), stored.size());
  }
  // Reads from the last byte back to the second and so drops the '#'. The input must hold at least
  // that mark, which encrypt() writes even for an empty text.
  void decrypt(const rdbms::CharArray<unsigned char, 1>& in, std::string& plain) const override {
    const std::string stored(reinterpret_cast<const char*>(in.data()), in.length());
    plain.assign(stored.rbegin(), stored.rend() - 1);
  }
};

// Registered records cannot declare encrypted columns (only a driver's table description
// can), so the encrypted value below is a buffer of the caller's own.
const rdbms::VornColumnMeta kAccountColumns[] = {
    {"id", "Id", 0, rdbms::DBT_INTEGER, rdbms::VornColumnMeta::kKey},
    {"login", "Login", 64, rdbms::DBT_VARCHAR, 0},
    {"pass", "Password", 64, rdbms::DBT_VARCHAR, rdbms::VornColumnMeta::kSecret},
    {"token", "Token", 100, rdbms::DBT_VARCHAR, 0},
    {nullptr, nullptr, 0, 0, 0},
};

TEST(ODBCSecretValues, NeverReachTheLogInClear) {
  ScratchDatabase db("sqlw_secret");
  db.execute(
      "CREATE TABLE account (id INT PRIMARY KEY, login VARCHAR(64), pass VARCHAR(64), "
      "token VARCHAR(101))");
  // The buffers get a plain pointer to the encrypter, so it has to live longer than they do.
  const ReversingEncrypter encrypter;
  rdbms::ASDatabase database = odbctest::open(db.name());
  database.addMeta("account", kAccountColumns);
  rdbms::ASSession session = database.session();
  session.setAutoCommit(true);
  const std::string password = "hunter2-pass";
  const std::string token = "tok-clear";
  LogCapture log;

  // The secret column's own buffer, and an encrypted value.
  ASDomain account = database.domain("account");
  // The wrapper is a temporary that shares its body with the table's buffer, so assigning to it
  // changes the value that is bound below.
  IntBuf(account["id"].getBinding()) = 1;
  DBVStr(account["login"].getBinding()) = "alice";
  DBVStr(account["pass"].getBinding()) = password;
  DBVStr sealed(100, &encrypter);
  sealed = token;
  ASCursor insert =
      session.toPlain().cursor("INSERT INTO account VALUES (?, ?, ?, ?)",
                               {account["id"].getBinding(), account["login"].getBinding(),
                                account["pass"].getBinding(), sealed});
  insert.execute(ASCursor::FETCH_ALL);
  auto executes = log.withPrefix("Execute [");
  ASSERT_EQ(1u, executes.size());
  // The last two values are hidden for different reasons: pass by the flag in its registered
  // column, the token because its buffer has an encrypter.
  EXPECT_NE(std::string::npos, executes[0].find("]: 1, 'alice', <hidden>, <hidden>"))
      << executes[0];

  // A value compared with a secret column is hidden too, and so are fetched secrets.
  ASDomain lookup = database.domain("account");
  ASCursor c = session.cursor();
  c.Project() << lookup["login"] << lookup["pass"];
  // The password arrives as an ordinary string; comparing it with the secret column is what marks
  // its parameter.
  c.Set(lookup["pass"] == password && lookup["login"] == "alice");
  ASSERT_EQ(1, c.Fetch());
  EXPECT_EQ(password, DBVStr(c[1]).value());
  const auto fetches = log.withPrefix("Fetch [");
  ASSERT_EQ(1u, fetches.size());
  EXPECT_NE(std::string::npos, fetches[0].find("]: 'alice', <hidden>")) << fetches[0];

  // A caller marks a parameter of its own secret; the mark survives copies and assignment.
  DBVStr mine(password);
  mine.markSecret();
  ASCursor text = session.toPlain().cursor("SELECT COUNT(*) FROM account WHERE pass = ?", {mine});
  ASSERT_EQ(1, text.Fetch());
  EXPECT_EQ(1, (BigBuf(text[0]).value()));
  EXPECT_TRUE(mine.clone().isSecret());
  DBVStr plain(64u);
  // The target was not secret before, so the mark has to travel with the value.
  plain.assign(mine);
  EXPECT_TRUE(plain.isSecret());
  EXPECT_FALSE(DBVStr("x").isSecret());

  // Setters into a secret column mark their value; other columns' values stay plain.
  DBVStr newPassword("n3w-secret");
  rdbms::ASSetter setter = lookup["pass"].assign(newPassword);
  // The mark is set on the caller's own buffer, so later uses of newPassword are hidden as well.
  EXPECT_TRUE(newPassword.isSecret());
  EXPECT_FALSE(lookup["login"].assign(DBVStr("bob")).expression().body()->binding.isSecret());
  // Encrypted columns described by a driver count as secret.
  const rdbms::ASAttributeMeta encrypted("token",
                                         rdbms::DBTypePair{rdbms::DBT_VARCHAR, SQL_VARCHAR}, true,
                                         true, 100, 0, rdbms::VornColumnMeta::kEncrypted);
  EXPECT_TRUE(encrypted.isSecret());
  // A buffer made from such a description must carry the mark too, since logging works with
  // buffers and not with columns.
  EXPECT_TRUE(rdbms::getBufferByMeta(encrypted, &encrypter).isSecret());

  EXPECT_FALSE(log.mentions(password));
  EXPECT_FALSE(log.mentions(token));
  // This proves that the capture does see parameter values; without it the two checks above would
  // also pass on an empty log.
  EXPECT_TRUE(log.mentions("'alice'"));
  // The server holds the stored form of the encrypted value.
  ASCursor raw = session.toPlain().cursor("SELECT token FROM account", {});
  ASSERT_EQ(1, raw.Fetch());
  // Read through a plain cursor without the encrypter, the column shows what was really stored.
  EXPECT_EQ("#raelc-kot", DBVStr(raw[0]).value());
}

// Computed select items (COUNT(*), functions of columns) fetch into buffers of their cursor,
// sized from the result's description: never into one value shared by the whole process.
TEST_F(ODBCQueryCursorTest, ComputedItemsFetchIntoBuffersOfTheirCursor) {
  // Adds ids 4 to 40, each with its id as qty and a name of 40 characters: three digits and 37
  // letters. The UPDATE below gives the first three rows names of the same form, so that every id
  // from 1 to 40 can be checked by one rule.
  db_.execute(
      "INSERT INTO item SELECT n, CONCAT(LPAD(n, 3, '0'), REPEAT('a', 37)), n FROM "
      "(WITH RECURSIVE s(n) AS (SELECT 4 UNION ALL SELECT n + 1 FROM s WHERE n < 40) "
      "SELECT n FROM s) AS q");
  db_.execute("UPDATE item SET name = CONCAT(LPAD(id, 3, '0'), REPEAT('a', 37)) WHERE id <= 3");
  open();
  // The process-wide placeholder; results must not be fetched into it.
  const void* shared = rdbms::placeholderBinding().body();
  // Builds the upper-case form of a stored name: id 7 gives "007" followed by 37 times 'A'. The
  // padding works for ids of up to three digits.
  auto expectedName = [](int id) {
    std::string digits = std::to_string(id);
    return std::string(3 - digits.size(), '0') + digits + std::string(37, 'A');
  };

  // Two cursors in one thread: each keeps its own count.
  ASDomain item = database_->domain("item");
  ASCursor all = session_->cursor();
  all.Project() << item["id"].Count();
  ASCursor some = session_->cursor();
  some.Project() << item["id"].Count();
  some.Set(item["id"] <= IntBuf(12));
  ASSERT_EQ(1, all.Fetch());
  ASSERT_EQ(1, some.Fetch());
  EXPECT_NE(shared, all[0].body());
  EXPECT_NE(all[0].body(), some[0].body());
  // Both cursors were fetched before either value is read, so a shared buffer would give 12 twice.
  EXPECT_EQ(40, BigBuf(all[0]).value());
  EXPECT_EQ(12, BigBuf(some[0]).value());

  // Eight threads, each with its own session, read counts and 40-character computed items.
  std::vector<std::string> failures(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      try {
        rdbms::ASSession session = database_->session();
        session.setAutoCommit(true);
        // Each thread needs a table instance of its own, because selected columns are fetched into
        // the buffers of the instance.
        ASDomain mine = database_->domain("item");
        for (int round = 0; round < 10; ++round) {
          // The ids stay between 1 and 40: thread 3 in round 5 takes 36, and thread 4 starts again
          // at 1. Threads 0 to 3 cover all the rows and the other four repeat them, so equal
          // queries run side by side.
          const int id = 1 + (t * 10 + round) % 40;
          ASCursor count = session.cursor();
          count.Project() << mine["id"].Count();
          count.Set(mine["id"] <= IntBuf(id));
          ASCursor upper = session.cursor();
          upper.Project() << mine["name"].Upper();
          upper.Set(mine["id"] == IntBuf(id));
          // Fetching both cursors before reading either lets one overwrite the other if they
          // shared a buffer.
          if (count.Fetch() != 1 || upper.Fetch() != 1) throw std::runtime_error("no row");
          const long long counted = BigBuf(count[0]).value();
          const std::string name = DBVStr(upper[0]).value();
          if (counted != id) throw std::runtime_error("count " + std::to_string(counted));
          if (name != expectedName(id)) throw std::runtime_error("name " + name);
        }
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
}

// A value too long for its column names the column and its width; characters are counted as
// the server counts them, so four-byte characters fill the column to its declared width.
TEST_F(ODBCQueryCursorTest, ColumnWidthsCountCharactersAsTheServerDoes) {
  // utf8mb4 is needed for four-byte characters, and the column is changed before the session
  // opens.
  db_.execute("ALTER TABLE item MODIFY name VARCHAR(64) CHARACTER SET utf8mb4");
  open();
  ASDomain item = database_->domain("item");
  std::string wide;
  // This makes 64 characters in 256 bytes, exactly the registered width when characters are
  // counted.
  for (int i = 0; i < 64; ++i) wide += "\xF0\x9F\x98\x80";
  // Shares its body with the column's buffer, so the assignment fills the value bound to the
  // insert and a later error can name the column.
  DBVStr name(item["name"].getBinding());
  name = wide;
  IntBuf id(50);
  ASCursor insert = session_->toPlain().cursor("INSERT INTO item (id, name) VALUES (?, ?)",
                                               {id, item["name"].getBinding()});
  insert.execute(ASCursor::FETCH_ALL);
  ASCursor back = session_->cursor();
  back.Project() << item["name"];
  back.Set(item["id"] == IntBuf(50));
  ASSERT_EQ(1, back.Fetch());
  EXPECT_EQ(wide, DBVStr(item["name"].getBinding()).value());

  try {
    name = wide + "\xF0\x9F\x98\x80";
    // This records the failure without leaving the test, so the check after the block still runs.
    ADD_FAILURE() << "a 65th character was taken";
  } catch (const rdbms::Error& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("[name]")) << e.what();
    EXPECT_NE(std::string::npos, std::string(e.what()).find("64")) << e.what();
  }
  // The refused assignment must leave the old value whole, neither cut nor partly replaced.
  EXPECT_EQ(wide, name.value());
}

}  // namespace
