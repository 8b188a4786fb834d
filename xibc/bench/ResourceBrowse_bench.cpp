// Browsing 10,000 and 100,000 resources of a scratch registry with the resource browser, side by
// side in one run with a raw SELECT of the same rows (each resource's row with its registry-object
// row) through a sqlweave text cursor and through one prepared unixODBC statement; each side
// reads every field of each resource (the browse each handle's getters). The three run interleaved,
// so that a busy machine disturbs them alike; times are wall-clock, and the median of the
// repetitions' paired ratios is printed at the end:
//   browse/sqlweave = the browser's whole cost over fetching the rows through sqlweave,
//   browse/odbc and sqlweave/odbc = over fetching them through unixODBC.
#include "ResourceRows.h"
#include "ScratchRegistry.h"
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/PairedTimes.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASSession.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"
#include "xib/Registry/ResourceBrowser.h"

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The registry's sizes; XIB_BENCH_TRACE makes it 10 resources (for a trace of the statements).
const bool kTrace = std::getenv("XIB_BENCH_TRACE") != nullptr;

// The rows a browse reads of each resource, as one plain statement.
const char kRawSelect[] =
    "SELECT o.uid, o.id, o.type, o.enabled, r.id, r.resource_type, r.service_id,"
    " r.parent_resource_id, po.uid, ao.uid, p.metafile_uri"
    " FROM xib_resource r JOIN xib_registry_object o ON o.id = r.registry_object_id"
    " LEFT JOIN xib_application a ON a.id = r.app_id"
    " LEFT JOIN xib_registry_object ao ON ao.id = a.registry_object_id"
    " LEFT JOIN xib_package p ON p.id = a.package_id"
    " LEFT JOIN xib_resource pr ON pr.id = r.parent_resource_id"
    " LEFT JOIN xib_registry_object po ON po.id = pr.registry_object_id"
    " WHERE r.app_id IS NOT NULL";
const int kRawColumns = 11;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Times {
  double browse = 0;
  double sqlweave = 0;
  double odbc = 0;
};
korvel::testing::PairedTimes paired;

void check(SQLRETURN rc, const char* what) {
  if (!SQL_SUCCEEDED(rc)) {
    std::fprintf(stderr, "unixODBC: %s failed\n", what);
    std::abort();
  }
}

double viaBrowser(const Xib::Controller::RegistryConfiguration& configuration, std::size_t& n) {
  const auto start = Clock::now();
  Xib::Registry::ResourceBrowser browser(configuration, Xib::Registry::ResourceBrowser::Filter());
  browser.browse();
  std::size_t count = 0;
  while (browser.hasNext()) {
    // Every field of the handle that the raw side's columns hold.
    const Xib::Registry::Resource resource = browser.next();
    benchmark::DoNotOptimize(resource.getUID().size());
    benchmark::DoNotOptimize(resource.getType().size());
    benchmark::DoNotOptimize(resource.isEnabled());
    benchmark::DoNotOptimize(resource.getApplicationUID().size());
    benchmark::DoNotOptimize(resource.getParentUID().size());
    benchmark::DoNotOptimize(resource.getServiceID().size());
    benchmark::DoNotOptimize(resource.getResourceType().size());
    ++count;
  }
  const double elapsed = seconds(start);
  n = count;
  return elapsed;
}

double viaSqlweave(rdbms::ASSession& session, std::size_t& n) {
  const auto start = Clock::now();
  rdbms::ASCursor cursor = session.toPlain().cursor(kRawSelect, {});
  std::size_t count = 0;
  while (cursor.Fetch() == 1) {
    for (int i = 0; i < kRawColumns; ++i) benchmark::DoNotOptimize(cursor[i]);
    ++count;
  }
  const double elapsed = seconds(start);
  n = count;
  return elapsed;
}

// The statement prepared once, its columns bound to these buffers.
struct RawSelect {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  char text[kRawColumns][260];
  SQLLEN lengths[kRawColumns];

  explicit RawSelect(SQLHDBC dbc) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle");
    check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kRawSelect)), SQL_NTS),
          "SQLPrepare");
    for (int i = 0; i < kRawColumns; ++i) {
      check(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, text[i], sizeof text[i],
                       &lengths[i]),
            "SQLBindCol");
    }
  }
  ~RawSelect() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
  RawSelect(const RawSelect&) = delete;
  RawSelect& operator=(const RawSelect&) = delete;
};

double viaOdbc(SQLHDBC dbc, RawSelect& select, std::size_t& n) {
  const auto start = Clock::now();
  check(SQLExecute(select.stmt), "SQLExecute");
  std::size_t count = 0;
  while (SQL_SUCCEEDED(SQLFetch(select.stmt))) {
    // Each column's length and text, as the browse reads each field.
    for (int i = 0; i < kRawColumns; ++i) {
      benchmark::DoNotOptimize(select.lengths[i]);
      benchmark::DoNotOptimize(select.text[i][0]);
    }
    ++count;
  }
  SQLCloseCursor(select.stmt);
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  const double elapsed = seconds(start);
  n = count;
  return elapsed;
}

void BM_BrowseResources(benchmark::State& state) {
  xibtest::ScratchRegistry registry("xibbrowse");
  const int resources = kTrace ? 10 : static_cast<int>(state.range(0));
  xibtest::ResourceRows(registry).manyResources("app", resources);
  const auto parameters = registry.parameters();
  Xib::Controller::RegistryConfiguration configuration;
  configuration.setDBConnectionInfo("", parameters.at("DriverLibrary"), parameters.at("Host"),
                                    parameters.at("Port"), parameters.at("Database"));
  configuration.setDBAuthInfo(parameters.at("UserName"), parameters.at("Password"));

  rdbms::ASDatabase database = Xib::Registry::DBAccess::registerRegistrySchema(
      rdbms::ASDatabase(registry.descriptor().getDatabaseParameters(), nullptr));
  rdbms::ASSession session = database.session();

  korvel::testing::OdbcConnection odbc(registry.connectionString());
  const auto dbc = static_cast<SQLHDBC>(odbc.handle());
  RawSelect rawSelect(dbc);

  {
    // One untimed round first: the server's caches and the connection are warm for all three.
    std::size_t warm = 0;
    viaBrowser(configuration, warm);
    viaSqlweave(session, warm);
    viaOdbc(dbc, rawSelect, warm);
    Times sum;
    for (auto _ : state) {
      std::size_t browsed = 0, selected = 0, fetched = 0;
      Times run;
      run.browse = viaBrowser(configuration, browsed);
      run.sqlweave = viaSqlweave(session, selected);
      run.odbc = viaOdbc(dbc, rawSelect, fetched);
      if (browsed != static_cast<std::size_t>(resources) || selected != browsed ||
          fetched != browsed) {
        state.SkipWithError("the three ways found different numbers of resources");
        break;
      }
      state.SetIterationTime(run.browse);
      sum.browse += run.browse;
      sum.sqlweave += run.sqlweave;
      sum.odbc += run.odbc;
    }
    const double iterations = static_cast<double>(state.iterations());
    if (iterations > 0) {
      state.counters["browse_ms"] = sum.browse * 1e3 / iterations;
      state.counters["sqlweave_ms"] = sum.sqlweave * 1e3 / iterations;
      state.counters["odbc_ms"] = sum.odbc * 1e3 / iterations;
      const std::string at = "@" + std::to_string(resources);
      paired.keep("browse" + at, sum.browse / iterations);
      paired.keep("sqlweave" + at, sum.sqlweave / iterations);
      paired.keep("odbc" + at, sum.odbc / iterations);
    }
  }

  Xib::Controller::resetTransactionContext();
}
BENCHMARK(BM_BrowseResources)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* at : {"@10000", "@100000"}) {
    const std::string browse = std::string("browse") + at, sqlweave = std::string("sqlweave") + at,
                      odbc = std::string("odbc") + at;
    paired.printRatios({{browse, sqlweave}, {browse, odbc}, {sqlweave, odbc}});
    const korvel::testing::RatioSpread r = paired.ratio(browse, odbc);
    if (r.count > 0) {
      std::printf("browse/odbc%s target <= 1.3: %s\n", at, r.median <= 1.3 ? "met" : "NOT met");
    }
  }
  return 0;
}
