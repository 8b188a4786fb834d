// 1,000 outermost registry transactions of one insert each, side by side in one run with the
// same inserts committed one by one on a raw sqlweave session and on a raw unixODBC connection,
// all on one scratch registry of the harness's server. The three run interleaved in blocks of
// 100, so that a busy machine disturbs them alike. Times are wall-clock (the work is the
// server's round trips); the median of the repetitions' paired ratios is printed at the end:
//   transaction/sqlweave = the registry transaction's own cost over sqlweave,
//   transaction/odbc and sqlweave/odbc = the whole stack over unixODBC.
#include "ScratchRegistry.h"
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/PairedTimes.h"
#include "korvel/testing/TestDb.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const int kTransactions = std::getenv("XIB_BENCH_TRACE") ? 3 : 1000;
const int kBlock = std::getenv("XIB_BENCH_TRACE") ? 3 : 100;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Times {
  double transaction = 0;
  double sqlweave = 0;
  double odbc = 0;
};
korvel::testing::PairedTimes paired;

// Rows get uids of their own across every run of the program.
std::string nextUid(const char* kind) {
  static unsigned long long counter = 0;
  return std::string(kind) + "-" + std::to_string(++counter);
}

// Inserts of (uid, type) on a table instance of `session`, the uid bound to one buffer.
struct Insert {
  explicit Insert(rdbms::ASDomain table)
      : domain(table), uid(domain["uid"].getBinding()), inserter(domain.inserter()) {
    rdbms::DBVStr(domain["type"].getBinding()) = "xib.resource";
    inserter << domain["uid"] << domain["type"];
  }
  rdbms::ASDomain domain;
  rdbms::DBVStr uid;
  rdbms::ASInserter inserter;
};

double viaTransactions(const Xib::Controller::Registry::StorageDescriptor& descriptor,
                       std::unique_ptr<Insert>& insert) {
  const auto start = Clock::now();
  for (int i = 0; i < kBlock; ++i) {
    Xib::Controller::Transaction transaction(descriptor);
    Xib::Controller::RdbmsSession session = Xib::Controller::getRdbmsSession(descriptor);
    if (!insert) insert = std::make_unique<Insert>(session.domain("xib_registry_object"));
    insert->uid = nextUid("t");
    session.execute(insert->inserter);
    transaction.commit();
  }
  return seconds(start);
}

double viaSqlweave(rdbms::ASSession& session, Insert& insert) {
  const auto start = Clock::now();
  for (int i = 0; i < kBlock; ++i) {
    insert.uid = nextUid("s");
    insert.inserter.execute(session);
    session.Commit();
  }
  return seconds(start);
}

void check(SQLRETURN rc, const char* what) {
  if (!SQL_SUCCEEDED(rc)) {
    std::fprintf(stderr, "unixODBC: %s failed\n", what);
    std::abort();
  }
}

// A prepared INSERT with its uid parameter bound to `uid`.
struct OdbcInsert {
  explicit OdbcInsert(SQLHDBC connection) : dbc(connection) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle");
    std::string text = "INSERT INTO xib_registry_object (uid, type) VALUES (?, 'xib.resource')";
    check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(&text[0]), SQL_NTS), "SQLPrepare");
    check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 36, 0, uid,
                           sizeof uid, &length),
          "SQLBindParameter");
  }
  ~OdbcInsert() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
  OdbcInsert(const OdbcInsert&) = delete;
  OdbcInsert& operator=(const OdbcInsert&) = delete;

  SQLHDBC dbc;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  char uid[64] = {};
  SQLLEN length = SQL_NTS;
};

double viaOdbc(OdbcInsert& insert) {
  const auto start = Clock::now();
  for (int i = 0; i < kBlock; ++i) {
    std::snprintf(insert.uid, sizeof insert.uid, "%s", nextUid("o").c_str());
    check(SQLExecute(insert.stmt), "SQLExecute");
    check(SQLEndTran(SQL_HANDLE_DBC, insert.dbc, SQL_COMMIT), "SQLEndTran");
  }
  return seconds(start);
}

void BM_OutermostTransactionsOfOneInsert(benchmark::State& state) {
  xibtest::ScratchRegistry registry("xibbench");
  const auto descriptor = registry.descriptor();

  rdbms::ASDatabase database = Xib::Registry::DBAccess::registerRegistrySchema(
      rdbms::ASDatabase(descriptor.getDatabaseParameters(), nullptr));
  rdbms::ASSession session = database.session();

  korvel::testing::OdbcConnection odbc(registry.connectionString());
  odbc.setAutoCommit(false);
  const auto dbc = static_cast<SQLHDBC>(odbc.handle());

  {
    std::unique_ptr<Insert> transactionInsert;
    Insert sqlweaveInsert(session.domain("xib_registry_object"));
    OdbcInsert odbcInsert(dbc);
    Times sum;
    for (auto _ : state) {
      Times run;
      for (int done = 0; done < kTransactions; done += kBlock) {
        run.transaction += viaTransactions(descriptor, transactionInsert);
        run.sqlweave += viaSqlweave(session, sqlweaveInsert);
        run.odbc += viaOdbc(odbcInsert);
      }
      state.SetIterationTime(run.transaction);
      sum.transaction += run.transaction;
      sum.sqlweave += run.sqlweave;
      sum.odbc += run.odbc;
    }
    const double n = static_cast<double>(state.iterations()) * kTransactions;
    state.counters["transaction_us"] = sum.transaction * 1e6 / n;
    state.counters["sqlweave_us"] = sum.sqlweave * 1e6 / n;
    state.counters["odbc_us"] = sum.odbc * 1e6 / n;
    const double iterations = static_cast<double>(state.iterations());
    paired.keep("transaction", sum.transaction / iterations);
    paired.keep("sqlweave", sum.sqlweave / iterations);
    paired.keep("odbc", sum.odbc / iterations);
  }

  Xib::Controller::resetTransactionContext();
}
BENCHMARK(BM_OutermostTransactionsOfOneInsert)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  static Platform::StderrBackend trace;
  if (std::getenv("XIB_BENCH_TRACE") != nullptr) {
    rdbms::logger.backend(trace);
    rdbms::logger.setLevel(Platform::Logger::Debug);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  paired.printRatios({{"transaction", "sqlweave"}, {"transaction", "odbc"}, {"sqlweave", "odbc"}});
  return 0;
}
