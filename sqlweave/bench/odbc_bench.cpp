// sqlweave's ODBC layer (through the MySQL driver plug-in) against raw unixODBC on the same
// private MariaDB server and tables: fetching 10,000 rows of 5 columns through a cursor, and
// 10,000 single-row inserts through one reused inserter. The raw libmariadb C API doing the
// same work is the floor below ODBC. The program starts its own server with the test
// harness's scripts and stops it when it ends, also when it is killed. The ratios pair the
// repetitions in order: run it with --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true so that the n-th repetitions of both sides ran
// close together on a busy machine.
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/RatioReporter.h"
#include "korvel/testing/TestDb.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mysql.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Shared by the tables, the expected values and the timed loops. The recursion limit that main
// sets, 100000, bounds how far it can be raised.
constexpr int kRows = 10000;
constexpr const char* kColumns = "id, name, qty, price, label";
constexpr const char* kTableShape =
    "(id INT PRIMARY KEY, name VARCHAR(64), qty BIGINT, price DOUBLE, label VARCHAR(64)) "
    "ENGINE=InnoDB CHARACTER SET utf8mb4";

// ---------------------------------------------------------------------------------------------
// The private server.

// Runs `argv` with stdout on /dev/null; true when it exits with 0.
bool run(const std::vector<std::string>& argv) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer. The other pointers refer to the
    // strings in `argv`, which stay alive until the exec replaces the process.
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which exit would run and flush a second time; the 127 makes run() return false.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child has really ended. A child
  // killed by a signal counts as a failure below.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Owns the temporary directory, the server running in it and the write end of the watchdog's pipe.
// Copying is forbidden because a second owner would stop the server and close the pipe again.
class PrivateServer {
 public:
  PrivateServer() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sqlweave-bench.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and `dir_`
    // is taken from it only afterwards.
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    scripts_ = KORVEL_MARIADB_SCRIPTS;
    // Started before the server and after `dir_` and `scripts_` are set: the forked process works
    // with its own copy of both, and a run that dies while the server is starting is still cleaned
    // up. When the constructor throws, the destructor does not run, and the watchdog acts once the
    // process ends.
    startWatchdog();
    if (!run({scripts_ + "/start", state(), settings(), odbc()})) {
      throw std::runtime_error("the private MariaDB server did not start");
    }
    // unixODBC looks for its system configuration in this directory, so the variable must be set
    // before the first connection is made.
    setenv("ODBCSYSINI", odbc().c_str(), 1);
    db_ = std::make_unique<korvel::testing::TestDb>(korvel::testing::TestDb::fromFile(settings()));
  }
  ~PrivateServer() {
    // Stopped here first, so the server is down when the destructor returns. The watchdog calls
    // the same script once more before it deletes the directory.
    run({scripts_ + "/stop", state(), settings(), odbc()});
    // The watchdog sees the pipe close and removes the directory.
    close(watchdog_);
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  const korvel::testing::TestDb& db() const { return *db_; }

 private:
  std::string state() const { return dir_ + "/state"; }
  std::string settings() const { return dir_ + "/db.env"; }
  std::string odbc() const { return dir_ + "/odbc"; }

  // A detached process that waits until this one is gone (the pipe closes, however it ends)
  // and then stops the server and removes its files, so a killed run leaves nothing behind.
  void startWatchdog() {
    int fds[2];
    // O_CLOEXEC keeps the write end out of the programs started by run(). A server that inherited
    // it would hold the pipe open, and the watchdog would never see the end of this process.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      // The second fork lets the middle process exit at once, so the parent's waitpid returns
      // immediately and the watchdog is no longer its child.
      if (fork() != 0) _exit(0);
      // In a session of its own the watchdog does not get the terminal's signals, so Ctrl-C ends
      // the benchmark but not the cleanup.
      setsid();
      // Holds nothing of the parent's, so no reader of its output waits for this process.
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
      const int keep = fds[0];
      // This also closes the watchdog's own copy of the write end. While that stayed open, the
      // read below could never report the end of the pipe.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep) close(fd);
      }
      char byte = 0;
      // Nothing is ever written to the pipe, so the read blocks until the last write end closes
      // and then returns 0. Only an interrupted read is repeated.
      while (read(keep, &byte, 1) < 0 && errno == EINTR) {
      }
      run({scripts_ + "/stop", state(), settings(), odbc()});
      run({"/bin/rm", "-rf", "--", dir_});
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The parent keeps just the write end; its lifetime is the signal the watchdog waits for.
    close(fds[0]);
    watchdog_ = fds[1];
  }

  std::string dir_;
  std::string scripts_;
  int watchdog_ = -1;
  std::unique_ptr<korvel::testing::TestDb> db_;
};

// Borrowed from main, which owns the server and sets this pointer and the name below before
// anything connects.
PrivateServer* server = nullptr;
std::string databaseName;

// std::exit does not destroy main's locals, so the PrivateServer destructor is not run on this
// path; the closing pipe leaves the cleanup to the watchdog. Because it never returns, callers
// need no return value after it.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "odbc_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Raw unixODBC.

SQLCHAR* sqlText(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  // SQL_NO_DATA is no failure: a statement that affects no rows may return it. Anything else ends
  // the program with the first diagnostic record of the handle.
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  SQLCHAR state[6] = {};
  SQLCHAR message[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  fail(std::string(what) + ": " + reinterpret_cast<char*>(message));
}

std::unique_ptr<korvel::testing::OdbcConnection> connectRaw() {
  try {
    return std::make_unique<korvel::testing::OdbcConnection>(
        server->db().connectionString(databaseName, korvel::testing::TestDb::kMySqlDriver));
  } catch (const std::exception& e) {
    fail(std::string("SQLDriverConnect: ") + e.what());
  }
}

// A statement on a connection of its own.
struct RawOdbc {
  // Runs after the member initialisers, which follow the order of declaration: `connection` first,
  // then `dbc` taken from it. Moving `dbc` above `connection` would read a pointer not yet set.
  // The destructor body frees the statement before the connection member goes.
  RawOdbc() { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt); }
  ~RawOdbc() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
  RawOdbc(const RawOdbc&) = delete;
  RawOdbc& operator=(const RawOdbc&) = delete;
  void exec(const std::string& sql) {
    check(SQLExecDirect(stmt, sqlText(sql), SQL_NTS), SQL_HANDLE_STMT, stmt, sql.c_str());
    // Closes any open cursor so that the same handle can execute the next statement.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }

  std::unique_ptr<korvel::testing::OdbcConnection> connection = connectRaw();
  SQLHDBC dbc = static_cast<SQLHDBC>(connection->handle());
  SQLHSTMT stmt = SQL_NULL_HSTMT;
};

std::vector<std::string> names;
std::vector<std::string> labels;

// Row 3 gets "name 3" and "label-3743", as 3 * 7919 = 23757 and 23757 % 10007 = 3743. The largest
// product, 9999 * 7919 = 79182081, fits an int. The SQL in main that fills the table uses the same
// formulas and must change together with these.
void makeValues() {
  for (int i = 0; i < kRows; ++i) {
    names.push_back("name " + std::to_string(i));
    labels.push_back("label-" + std::to_string(i * 7919 % 10007));
  }
}

// What every variant computes from the fetched rows, so none can skip the work.
struct Digest {
  long long sum = 0;
  void add(int id, const char* name, std::size_t nameLength, long long qty, double price,
           std::size_t labelLength) {
    sum += id + static_cast<long long>(nameLength) + qty + static_cast<long long>(price) +
           static_cast<long long>(labelLength) + name[0];
  }
};

long long expectedDigest() {
  Digest d;
  for (int i = 0; i < kRows; ++i) {
    d.add(i, names[i].c_str(), names[i].size(), i * 3LL, i / 2.0, labels[i].size());
  }
  return d.sum;
}

void checkDigest(benchmark::State& state, const Digest& d) {
  // Marks the run as failed instead of ending the program, so the other benchmarks still run.
  if (d.sum != expectedDigest()) state.SkipWithError("the fetched rows differ from the table");
}

// Times `fetchAll(digest)`, which runs the SELECT once and adds every row it fetches to the
// digest; the last digest must match the table.
template <typename FetchAll>
void timeFetches(benchmark::State& state, FetchAll fetchAll) {
  Digest digest;
  for (auto _ : state) {
    // Reset in every iteration, so the digest holds the rows of one SELECT and can be compared
    // with the sum for a single pass over the table.
    digest = Digest();
    fetchAll(digest);
  }
  checkDigest(state, digest);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The benchmark's database through sqlweave and the MySQL driver plug-in.
rdbms::ASDatabase sqlweaveDatabase() {
  return rdbms::ASDatabase(rdbms::Config::Data{{"DriverLibrary", "mysqlbridge.so"},
                                               {"Host", server->db().host()},
                                               {"Port", std::to_string(server->db().port())},
                                               {"Database", databaseName},
                                               {"UserName", server->db().user()},
                                               {"Password", server->db().password()}},
                           nullptr);
}

// ---------------------------------------------------------------------------------------------
// Fetch.

void Fetch_SqlweaveCursor(benchmark::State& state) {
  rdbms::ASDatabase database = sqlweaveDatabase();
  rdbms::ASSession session = database.session();
  session.setAutoCommit(true);
  rdbms::ASDomain table = database.domain("fetch_rows");
  rdbms::ASCursor cursor(session);
  cursor.Project() << table["id"] << table["name"] << table["qty"] << table["price"]
                   << table["label"];
  // The buffers are made once from the columns' bindings. Each successful Fetch() leaves the
  // current row in them, so the loop reads values without asking for columns again.
  const rdbms::Buffer_t<int, int> id(table["id"].getBinding());
  const rdbms::DBVStr name(table["name"].getBinding());
  const rdbms::Buffer_t<long long, long long> qty(table["qty"].getBinding());
  const rdbms::Buffer_t<double, double> price(table["price"].getBinding());
  const rdbms::DBVStr label(table["label"].getBinding());
  timeFetches(state, [&](Digest& digest) {
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    while (cursor.Fetch() == 1) {
      const std::string& n = name.value();
      digest.add(id.value(), n.c_str(), n.size(), qty.value(), price.value(), label.value().size());
    }
  });
}

void Fetch_RawOdbc(benchmark::State& state) {
  RawOdbc raw;
  SQLINTEGER id = 0;
  SQLBIGINT qty = 0;
  double price = 0;
  // 64 characters of up to 4 bytes each in utf8mb4, plus the terminator: 257 bytes.
  char name[64 * 4 + 1];
  char label[64 * 4 + 1];
  SQLLEN idInd = 0, nameInd = 0, qtyInd = 0, priceInd = 0, labelInd = 0;
  const std::string sql = std::string("SELECT ") + kColumns + " FROM fetch_rows";
  check(SQLPrepare(raw.stmt, sqlText(sql), SQL_NTS), SQL_HANDLE_STMT, raw.stmt, "SQLPrepare");
  // The bindings hold addresses and last over all executions, so the variables must live as long
  // as the statement is fetched from. For the text columns the indicator receives the length in
  // bytes, which the digest uses instead of strlen.
  SQLBindCol(raw.stmt, 1, SQL_C_SLONG, &id, 0, &idInd);
  SQLBindCol(raw.stmt, 2, SQL_C_CHAR, name, sizeof name, &nameInd);
  SQLBindCol(raw.stmt, 3, SQL_C_SBIGINT, &qty, 0, &qtyInd);
  SQLBindCol(raw.stmt, 4, SQL_C_DOUBLE, &price, 0, &priceInd);
  SQLBindCol(raw.stmt, 5, SQL_C_CHAR, label, sizeof label, &labelInd);
  timeFetches(state, [&](Digest& digest) {
    check(SQLExecute(raw.stmt), SQL_HANDLE_STMT, raw.stmt, "SQLExecute");
    // Any result but plain success ends the loop, including an error or a warning about a cut
    // value; the rows then missing show up as a wrong digest.
    while (SQLFetch(raw.stmt) == SQL_SUCCESS) {
      digest.add(id, name, static_cast<std::size_t>(nameInd), qty, price,
                 static_cast<std::size_t>(labelInd));
    }
    // An open cursor would make the next SQLExecute fail. SQL_CLOSE drops only the cursor; the
    // prepared statement and the column bindings stay.
    SQLFreeStmt(raw.stmt, SQL_CLOSE);
  });
}

// ---------------------------------------------------------------------------------------------
// Raw libmariadb, prepared statements with bound results and parameters.

MYSQL* connectMariaDb() {
  MYSQL* mysql = mysql_init(nullptr);
  const korvel::testing::TestDb& db = server->db();
  if (mysql_real_connect(mysql, db.host().c_str(), db.user().c_str(), db.password().c_str(),
                         databaseName.c_str(), static_cast<unsigned>(db.port()), nullptr,
                         0) == nullptr) {
    fail(std::string("mysql_real_connect: ") + mysql_error(mysql));
  }
  mysql_set_character_set(mysql, "utf8mb4");
  return mysql;
}

void Fetch_LibMariaDb(benchmark::State& state) {
  MYSQL* mysql = connectMariaDb();
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM fetch_rows";
  if (mysql_stmt_prepare(stmt, sql.c_str(), sql.size()) != 0) fail(mysql_stmt_error(stmt));
  int id = 0;
  long long qty = 0;
  double price = 0;
  char name[64 * 4 + 1];
  char label[64 * 4 + 1];
  unsigned long nameLength = 0, labelLength = 0;
  MYSQL_BIND result[5];
  // The fields not set below must be zero, because the library reads them as pointers and flags.
  std::memset(result, 0, sizeof result);
  result[0].buffer_type = MYSQL_TYPE_LONG;
  result[0].buffer = &id;
  result[1].buffer_type = MYSQL_TYPE_STRING;
  result[1].buffer = name;
  result[1].buffer_length = sizeof name;
  result[1].length = &nameLength;
  result[2].buffer_type = MYSQL_TYPE_LONGLONG;
  result[2].buffer = &qty;
  result[3].buffer_type = MYSQL_TYPE_DOUBLE;
  result[3].buffer = &price;
  result[4].buffer_type = MYSQL_TYPE_STRING;
  result[4].buffer = label;
  result[4].buffer_length = sizeof label;
  result[4].length = &labelLength;
  if (mysql_stmt_bind_result(stmt, result) != 0) fail(mysql_stmt_error(stmt));
  timeFetches(state, [&](Digest& digest) {
    // Storing the result brings all rows to the client before the first fetch, so the loop below
    // only copies them into the bound variables.
    if (mysql_stmt_execute(stmt) != 0 || mysql_stmt_store_result(stmt) != 0) {
      fail(mysql_stmt_error(stmt));
    }
    while (mysql_stmt_fetch(stmt) == 0) {
      digest.add(id, name, nameLength, qty, price, labelLength);
    }
    mysql_stmt_free_result(stmt);
  });
  mysql_stmt_close(stmt);
  mysql_close(mysql);
}

// ---------------------------------------------------------------------------------------------
// Insert: each iteration inserts the 10,000 rows into an emptied table.

void emptyInsertTable() {
  RawOdbc raw;
  raw.exec("TRUNCATE TABLE insert_rows");
}

// Times inserting every row into the emptied table, `insertRow(i)` for row i.
template <typename InsertRow>
void timeInserts(benchmark::State& state, InsertRow insertRow) {
  for (auto _ : state) {
    // The new connection and the TRUNCATE happen while the clock stands still, so only the inserts
    // are measured.
    state.PauseTiming();
    emptyInsertTable();
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) insertRow(i);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void Insert_SqlweaveInserter(benchmark::State& state) {
  rdbms::ASDatabase database = sqlweaveDatabase();
  rdbms::ASSession session = database.session();
  // Every insert commits by itself, so the cost of a commit per row is part of the measurement.
  session.setAutoCommit(true);
  rdbms::ASDomain table = database.domain("insert_rows");
  rdbms::ASInserter inserter = table.inserter();
  inserter << table;
  rdbms::Buffer_t<int, int> id(table["id"].getBinding());
  rdbms::DBVStr name(table["name"].getBinding());
  rdbms::Buffer_t<long long, long long> qty(table["qty"].getBinding());
  rdbms::Buffer_t<double, double> price(table["price"].getBinding());
  rdbms::DBVStr label(table["label"].getBinding());
  timeInserts(state, [&](int i) {
    // Assigning changes the values the inserter is bound to; execute() then sends the current
    // ones, with no new statement built here per row.
    id = i;
    name = names[i];
    qty = i * 3LL;
    price = i / 2.0;
    label = labels[i];
    inserter.execute(session);
  });
}

void Insert_RawOdbc(benchmark::State& state) {
  RawOdbc raw;
  SQLINTEGER id = 0;
  SQLBIGINT qty = 0;
  double price = 0;
  char name[64 * 4 + 1];
  char label[64 * 4 + 1];
  SQLLEN nameInd = 0, labelInd = 0;
  const std::string sql =
      std::string("INSERT INTO insert_rows (") + kColumns + ") VALUES (?, ?, ?, ?, ?)";
  check(SQLPrepare(raw.stmt, sqlText(sql), SQL_NTS), SQL_HANDLE_STMT, raw.stmt, "SQLPrepare");
  // Parameters are bound by address once and read at each SQLExecute, so the loop only changes the
  // variables. The numbers pass no indicator, as they are never null; the texts pass one that
  // holds their length in bytes.
  SQLBindParameter(raw.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
  SQLBindParameter(raw.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0, name, sizeof name,
                   &nameInd);
  SQLBindParameter(raw.stmt, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &qty, 0, nullptr);
  SQLBindParameter(raw.stmt, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 53, 0, &price, 0,
                   nullptr);
  SQLBindParameter(raw.stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0, label,
                   sizeof label, &labelInd);
  timeInserts(state, [&](int i) {
    id = i;
    // The extra byte copies the terminator. The longest texts possible, "name 9999" and
    // "label-10006", need 10 and 12 bytes, far below the 257 of the buffers.
    std::memcpy(name, names[i].c_str(), names[i].size() + 1);
    nameInd = static_cast<SQLLEN>(names[i].size());
    qty = i * 3LL;
    price = i / 2.0;
    std::memcpy(label, labels[i].c_str(), labels[i].size() + 1);
    labelInd = static_cast<SQLLEN>(labels[i].size());
    check(SQLExecute(raw.stmt), SQL_HANDLE_STMT, raw.stmt, "SQLExecute");
  });
}

void Insert_LibMariaDb(benchmark::State& state) {
  MYSQL* mysql = connectMariaDb();
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  const std::string sql =
      std::string("INSERT INTO insert_rows (") + kColumns + ") VALUES (?, ?, ?, ?, ?)";
  if (mysql_stmt_prepare(stmt, sql.c_str(), sql.size()) != 0) fail(mysql_stmt_error(stmt));
  int id = 0;
  long long qty = 0;
  double price = 0;
  char name[64 * 4 + 1];
  char label[64 * 4 + 1];
  unsigned long nameLength = 0, labelLength = 0;
  MYSQL_BIND params[5];
  std::memset(params, 0, sizeof params);
  params[0].buffer_type = MYSQL_TYPE_LONG;
  params[0].buffer = &id;
  params[1].buffer_type = MYSQL_TYPE_STRING;
  params[1].buffer = name;
  // The length is read through this pointer at each execute, so it must be updated together with
  // the buffer for every row.
  params[1].length = &nameLength;
  params[2].buffer_type = MYSQL_TYPE_LONGLONG;
  params[2].buffer = &qty;
  params[3].buffer_type = MYSQL_TYPE_DOUBLE;
  params[3].buffer = &price;
  params[4].buffer_type = MYSQL_TYPE_STRING;
  params[4].buffer = label;
  params[4].length = &labelLength;
  if (mysql_stmt_bind_param(stmt, params) != 0) fail(mysql_stmt_error(stmt));
  timeInserts(state, [&](int i) {
    id = i;
    std::memcpy(name, names[i].c_str(), names[i].size() + 1);
    nameLength = names[i].size();
    qty = i * 3LL;
    price = i / 2.0;
    std::memcpy(label, labels[i].c_str(), labels[i].size() + 1);
    labelLength = labels[i].size();
    if (mysql_stmt_execute(stmt) != 0) fail(mysql_stmt_error(stmt));
  });
  mysql_stmt_close(stmt);
  mysql_close(mysql);
}

// UseRealTime measures elapsed time, which includes waiting for the server, and adds "/real_time"
// to the benchmark's name. The names passed to printRatio in main need that ending.
BENCHMARK(Fetch_SqlweaveCursor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fetch_RawOdbc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fetch_LibMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Insert_SqlweaveInserter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Insert_RawOdbc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Insert_LibMariaDb)->Unit(benchmark::kMillisecond)->UseRealTime();

// The database work is judged by the elapsed time, the process's own by its CPU time: both as the
// median of the repetitions' paired ratios.
class Reporter : public korvel::testing::RatioReporter {
 public:
  void printRatio(const char* what, const std::string& ours, const std::string& reference,
                  double target) const {
    const korvel::testing::RatioSpread elapsed = realRatio(ours, reference);
    const korvel::testing::RatioSpread cpu = ratio(ours, reference);
    // Without measured pairs, for example when a filter left one side out, no line is printed.
    if (elapsed.count == 0 || cpu.count == 0) return;
    std::printf("ratio %-8s %-24s / %-18s = %.3f elapsed (%.3f-%.3f), %.3f CPU, median of %zu",
                what, ours.c_str(), reference.c_str(), elapsed.median, elapsed.least,
                elapsed.greatest, cpu.median, elapsed.count);
    // A target of 0 means that the ratio is only shown. Otherwise the elapsed median decides: with
    // a target of 1.1, 1.08 is met and 1.12 is missed. A missed target does not change the exit
    // code.
    if (target > 0) {
      std::printf("  (target %.2f: %s)", target, elapsed.median <= target ? "met" : "MISSED");
    }
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Checked before the server starts, so a mistyped option costs nothing.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Declared outside the try block so that the server lives through all benchmarks and is stopped
  // when main returns.
  std::unique_ptr<PrivateServer> owned;
  try {
    owned = std::make_unique<PrivateServer>();
  } catch (const std::exception& e) {
    fail(e.what());
  }
  server = owned.get();
  databaseName = server->db().database();
  makeValues();
  {
    // The block closes this connection before the measurements start.
    RawOdbc raw;
    raw.exec(std::string("CREATE TABLE fetch_rows ") + kTableShape);
    raw.exec(std::string("CREATE TABLE insert_rows ") + kTableShape);
    // The same values as names, labels and the digest expect, in one statement.
    raw.exec("SET SESSION max_recursive_iterations = 100000");
    // The recursion starts at 0 and adds rows while n < 9999, which gives exactly the 10,000 rows
    // 0 to 9999. It relies on the session limit set just above, which holds for this connection
    // only.
    raw.exec(std::string("INSERT INTO fetch_rows (") + kColumns +
             ") SELECT n, CONCAT('name ', n), n * 3, n / 2, CONCAT('label-', n * 7919 % 10007) "
             "FROM (WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < " +
             std::to_string(kRows - 1) + ") SELECT n FROM s) AS q");
  }

  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("fetch", "Fetch_SqlweaveCursor/real_time", "Fetch_RawOdbc/real_time", 1.1);
  // The raw layers are compared for orientation only, hence no target.
  reporter.printRatio("fetch", "Fetch_RawOdbc/real_time", "Fetch_LibMariaDb/real_time", 0);
  reporter.printRatio("insert", "Insert_SqlweaveInserter/real_time", "Insert_RawOdbc/real_time",
                      1.1);
  reporter.printRatio("insert", "Insert_RawOdbc/real_time", "Insert_LibMariaDb/real_time", 0);
  benchmark::Shutdown();
  return 0;
}
