// Browsing 10,000 and 100,000 resources of a scratch registry with the resource browser, side by
// side in one run with a raw SELECT of the same rows (each resource's row with its registry-object
// row) through a sqlweave text cursor and through one prepared unixODBC statement; each side
// reads every field of each resource (the browse each handle's getters). The three run interleaved,
// so that a busy machine disturbs them alike; times are wall-clock, and the median of the
// repetitions' paired ratios is printed at the end (then the same of the client's own CPU
// time, the thread's, which a busy server does not stretch):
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
#include <ctime>
#include <optional>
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

// The calling thread's CPU time in seconds.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall-clock and CPU time of one side's run.
struct Spent {
  double wall = 0;
  double cpu = 0;
};

void add(Spent& sum, const Spent& one) {
  sum.wall += one.wall;
  sum.cpu += one.cpu;
}

// Times `run` both ways.
template <typename Run>
Spent spent(Run run) {
  const double cpu = threadSeconds();
  const auto start = Clock::now();
  run();
  Spent result;
  result.wall = seconds(start);
  result.cpu = threadSeconds() - cpu;
  return result;
}

struct Times {
  Spent browse;
  Spent sqlweave;
  Spent odbc;
};
korvel::testing::PairedTimes paired;

void check(SQLRETURN rc, const char* what) {
  if (!SQL_SUCCEEDED(rc)) {
    std::fprintf(stderr, "unixODBC: %s failed\n", what);
    std::abort();
  }
}

Spent viaBrowser(const Xib::Controller::RegistryConfiguration& configuration, std::size_t& n) {
  // Made in the timed part, dropped (with the handles it lists) after it.
  std::optional<Xib::Registry::ResourceBrowser> made;
  std::size_t count = 0;
  const Spent result = spent([&] {
    Xib::Registry::ResourceBrowser& browser =
        made.emplace(configuration, Xib::Registry::ResourceBrowser::Filter());
    browser.browse();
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
  });
  n = count;
  return result;
}

Spent viaSqlweave(rdbms::ASSession& session, std::size_t& n) {
  std::size_t count = 0;
  const Spent result = spent([&] {
    rdbms::ASCursor cursor = session.toPlain().cursor(kRawSelect, {});
    while (cursor.Fetch() == 1) {
      for (int i = 0; i < kRawColumns; ++i) benchmark::DoNotOptimize(cursor[i]);
      ++count;
    }
  });
  n = count;
  return result;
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

Spent viaOdbc(SQLHDBC dbc, RawSelect& select, std::size_t& n) {
  std::size_t count = 0;
  const Spent result = spent([&] {
    check(SQLExecute(select.stmt), "SQLExecute");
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
  });
  n = count;
  return result;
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
      state.SetIterationTime(run.browse.wall);
      add(sum.browse, run.browse);
      add(sum.sqlweave, run.sqlweave);
      add(sum.odbc, run.odbc);
    }
    const double iterations = static_cast<double>(state.iterations());
    if (iterations > 0) {
      state.counters["browse_ms"] = sum.browse.wall * 1e3 / iterations;
      state.counters["sqlweave_ms"] = sum.sqlweave.wall * 1e3 / iterations;
      state.counters["odbc_ms"] = sum.odbc.wall * 1e3 / iterations;
      const std::string at = "@" + std::to_string(resources);
      const std::pair<const char*, const Spent*> sides[] = {
          {"browse", &sum.browse}, {"sqlweave", &sum.sqlweave}, {"odbc", &sum.odbc}};
      for (const auto& [name, side] : sides) {
        paired.keep(name + at, side->wall / iterations);
        paired.keep(name + std::string("_cpu") + at, side->cpu / iterations);
      }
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
    const std::string browseCpu = std::string("browse_cpu") + at,
                      sqlweaveCpu = std::string("sqlweave_cpu") + at,
                      odbcCpu = std::string("odbc_cpu") + at;
    paired.printRatios({{browseCpu, sqlweaveCpu}, {browseCpu, odbcCpu}, {sqlweaveCpu, odbcCpu}});
    const korvel::testing::RatioSpread r = paired.ratio(browse, odbc);
    if (r.count > 0) {
      std::printf("browse/odbc%s target <= 1.3: %s\n", at, r.median <= 1.3 ? "met" : "NOT met");
    }
  }
  return 0;
}
