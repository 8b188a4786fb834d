// Saving new resources of five settings each through the registry, side by side in one run
// with the same rows written by three prepared unixODBC INSERTs and a COMMIT per resource, on
// one scratch registry of the harness's server. The two run interleaved in blocks, so that a
// busy machine disturbs them alike; times are wall-clock. Printed at the end:
//   save/odbc = the registry save over the raw statements (median of the repetitions' paired
//   ratios), the statements one save sends, read from the server's counters of the registry's own
//   connection: statements run (Questions: queries and executions), and the prepares and
//   statement closes besides them.
#include "HostileRows.h"
#include "ScratchRegistry.h"
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/PairedTimes.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASSession.h"
#include "rdbms/DBVStr.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

// Times blocks of registry saves against blocks of hand-written ODBC inserts and keeps one pair of
// totals per repetition. The benchmark function creates the registry, the metafile and both
// connections, warms both paths, reads the statement counts, and then alternates viaRegistry and
// viaOdbc. Both paths draw on kSettings for their rows, and OdbcSave holds the prepared statements
// together with the buffers they read at execution. The totals reach main through the file-scope
// `paired`, so the ratio can be printed only after the benchmarks have run.
const int kSaves = std::getenv("XIB_BENCH_TRACE") ? 3 : 500;
// Keep kSaves a multiple of kBlock: the timed loop runs whole blocks, while the per-save times
// divide by kSaves. Here 500 / 50 gives 10 blocks a side, and 3 / 3 gives one when the variable is
// set, even to an empty value.
const int kBlock = std::getenv("XIB_BENCH_TRACE") ? 3 : 50;
const int kSettings = 5;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

korvel::testing::PairedTimes paired;

// SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so warnings pass. Anything else ends the
// process, so no time is ever reported for inserts that failed.
void check(SQLRETURN rc, const char* what) {
  if (!SQL_SUCCEEDED(rc)) {
    std::fprintf(stderr, "unixODBC: %s failed\n", what);
    std::abort();
  }
}

// The static counter runs on across blocks and repetitions, so uids do not repeat within a run.
// The first call with "0dbc" gives 00000001-0dbc-0000-0000-000000000000, 36 characters, which is
// the column size bindText declares.
std::string nextUid(const char* kind) {
  static unsigned long long counter = 0;
  char uid[40];
  std::snprintf(uid, sizeof uid, "%08llx-%.4s-0000-0000-000000000000", ++counter, kind);
  return uid;
}

// Yields setting0 = "value 0" up to setting4 = "value 4", the same pairs OdbcSave writes into its
// SQL text; change both together or the two sides store different rows.
Xib::Registry::PropertySet settings() {
  Xib::Registry::PropertySet set;
  for (int i = 0; i < kSettings; ++i) {
    Xib::Registry::Property p("setting" + std::to_string(i));
    p.appendValue("value " + std::to_string(i));
    set.insert(p);
  }
  return set;
}

double viaRegistry(const Xib::Controller::RegistryConfiguration& configuration,
                   const std::string& application, const Xib::Registry::PropertySet& properties) {
  const auto start = Clock::now();
  for (int i = 0; i < kBlock; ++i) {
    // A fresh object on each pass makes every save a new resource, and its construction and
    // setters count in the measured time.
    Xib::Registry::Resource resource(configuration);
    resource.setApplicationUID(application);
    resource.setServiceID("web");
    resource.setProperties(properties);
    benchmark::DoNotOptimize(resource.save());
  }
  return seconds(start);
}

// The rows of one resource: its registry object, its resource row, its five settings.
struct OdbcSave {
  OdbcSave(SQLHDBC connection, long long applicationId) : dbc(connection), app(applicationId) {
    prepare(object, "INSERT INTO xib_registry_object (uid, type) VALUES (?, 'xib.resource')");
    bindText(object, 1, uid);
    // LAST_INSERT_ID() is kept per connection, so this must run right after the object insert on
    // the same connection to pick up that row's id.
    prepare(resource,
            "INSERT INTO xib_resource (registry_object_id, app_id, service_id, resource_type) "
            "VALUES (LAST_INSERT_ID(), ?, 'web', 'environment')");
    check(SQLBindParameter(resource, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &app, 0,
                           nullptr),
          "SQLBindParameter");
    std::string text =
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value) VALUES ";
    for (int i = 0; i < kSettings; ++i) {
      // One row per setting, each finding its object by uid rather than by LAST_INSERT_ID(). With
      // kSettings at 5 the statement has five placeholders.
      text += std::string(i ? ", " : "") +
              "((SELECT id FROM xib_registry_object WHERE uid = ?)"
              ", 'setting" +
              std::to_string(i) + "', 'value " + std::to_string(i) + "')";
    }
    prepare(setting, text.c_str());
    // ODBC numbers parameters from 1, hence i + 1. All of them point at the one uid buffer, so a
    // single write supplies the whole statement.
    for (int i = 0; i < kSettings; ++i) bindText(setting, static_cast<SQLUSMALLINT>(i + 1), uid);
  }
  ~OdbcSave() {
    for (SQLHSTMT stmt : {object, resource, setting}) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  // The statements hold the addresses of uid, app and length; a copy would share the handles, free
  // them twice and still read the original's buffers.
  OdbcSave(const OdbcSave&) = delete;
  OdbcSave& operator=(const OdbcSave&) = delete;

  void prepare(SQLHSTMT& stmt, const char* text) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), "SQLAllocHandle");
    check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS),
          "SQLPrepare");
  }
  // Binding stores the address and reads no text yet; the driver takes the buffer's contents at
  // each SQLExecute. That is why binding once in the constructor is enough.
  void bindText(SQLHSTMT stmt, SQLUSMALLINT n, char* buffer) {
    check(SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 36, 0, buffer, 64,
                           &length),
          "SQLBindParameter");
  }

  SQLHDBC dbc;
  SQLBIGINT app;
  SQLHSTMT object = SQL_NULL_HSTMT, resource = SQL_NULL_HSTMT, setting = SQL_NULL_HSTMT;
  char uid[64] = {};
  // SQL_NTS tells the driver to read the text up to its terminating null; it is a member because
  // it must outlive the binding.
  SQLLEN length = SQL_NTS;
};

double viaOdbc(OdbcSave& save) {
  const auto start = Clock::now();
  for (int i = 0; i < kBlock; ++i) {
    // The new uid has to be in the bound buffer before the first execute, since the object and
    // settings inserts both read it.
    std::snprintf(save.uid, sizeof save.uid, "%s", nextUid("0dbc").c_str());
    check(SQLExecute(save.object), "SQLExecute object");
    check(SQLExecute(save.resource), "SQLExecute resource");
    check(SQLExecute(save.setting), "SQLExecute settings");
    check(SQLEndTran(SQL_HANDLE_DBC, save.dbc, SQL_COMMIT), "SQLEndTran");
  }
  return seconds(start);
}

// The server's counters of the registry's kept connection, read on that connection.
std::map<std::string, long long> counters(const Xib::Controller::RegistryConfiguration& config) {
  std::map<std::string, long long> values;
  Xib::Controller::Transaction transaction(config.getStorageDescriptor());
  rdbms::ASCursor cursor =
      Xib::Controller::getRdbmsSession(config.getStorageDescriptor())
          .asSession()
          .toPlain()
          .cursor(
              "SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
              "WHERE VARIABLE_NAME IN ('QUESTIONS', 'COM_STMT_PREPARE', 'COM_STMT_CLOSE', "
              "'COM_STMT_RESET')",
              {});
  while (cursor.Fetch() == 1) {
    values[rdbms::DBVStr(cursor[0]).value()] = std::stoll(rdbms::DBVStr(cursor[1]).value());
  }
  transaction.commit();
  return values;
}

void BM_SaveResourcesOfFiveSettings(benchmark::State& state) {
  xibtest::ScratchRegistry registry("xibsave");
  const std::string metafile =
      "/tmp/xib_save_bench_" + std::to_string(getpid()) + "_" + registry.name() + ".xml";
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before its path is passed on.
  std::ofstream(metafile, std::ios::binary) << korvel::testing::descriptors::board();
  const std::string application = xibtest::insertApplication(registry, metafile);
  const long long applicationId = registry.queryInt(
      "SELECT a.id FROM xib_application a JOIN xib_registry_object o ON o.id = "
      "a.registry_object_id WHERE o.uid = '" +
      application + "'");
  const Xib::Controller::RegistryConfiguration configuration = xibtest::configurationFor(registry);
  const Xib::Registry::PropertySet properties = settings();

  korvel::testing::OdbcConnection odbc(registry.connectionString());
  // Without this each INSERT would commit by itself, and the SQLEndTran in viaOdbc would no longer
  // group a resource's three statements.
  odbc.setAutoCommit(false);
  {
    // The inner scope frees the statement handles while the ODBC connection is still open.
    OdbcSave raw(static_cast<SQLHDBC>(odbc.handle()), applicationId);
    // One untimed block of each first: connections, caches and plans are warm for both.
    viaRegistry(configuration, application, properties);
    viaOdbc(raw);

    // Statements of one save on the registry's connection (the reading query counts once).
    const auto before = counters(configuration);
    viaRegistry(configuration, application, properties);
    const auto after = counters(configuration);
    const auto perSave = [&](const char* name) {
      // Only QUESTIONS starts with Q, so it alone loses the reading query: a difference of 351
      // over 50 saves gives (351 - 1) / 50 = 7.0.
      return static_cast<double>(after.at(name) - before.at(name) - (name[0] == 'Q' ? 1 : 0)) /
             kBlock;
    };
    std::printf(
        "statements per save: %.1f run (Questions), %.1f prepares, %.1f closes, %.1f resets\n",
        perSave("QUESTIONS"), perSave("COM_STMT_PREPARE"), perSave("COM_STMT_CLOSE"),
        perSave("COM_STMT_RESET"));
    state.counters["statements"] = perSave("QUESTIONS");
    state.counters["prepares"] = perSave("COM_STMT_PREPARE");

    double saveSum = 0, odbcSum = 0;
    for (auto _ : state) {
      double save = 0, direct = 0;
      for (int done = 0; done < kSaves; done += kBlock) {
        save += viaRegistry(configuration, application, properties);
        direct += viaOdbc(raw);
      }
      // Manual timing makes the registry's seconds the benchmark's reported time; the ODBC seconds
      // appear just in the counters and the ratio.
      state.SetIterationTime(save);
      saveSum += save;
      odbcSum += direct;
    }
    const double iterations = static_cast<double>(state.iterations());
    // Seconds to microseconds per save: 0.5 s in one iteration of 500 saves gives 1000.
    state.counters["save_us"] = saveSum * 1e6 / (iterations * kSaves);
    state.counters["odbc_us"] = odbcSum * 1e6 / (iterations * kSaves);
    paired.keep("save", saveSum / iterations);
    paired.keep("odbc", odbcSum / iterations);
  }
  Xib::Controller::resetTransactionContext();
  std::remove(metafile.c_str());
}
// One iteration in each of three repetitions leaves three save/odbc pairs for the median.
BENCHMARK(BM_SaveResourcesOfFiveSettings)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The names must match the keys given to paired.keep.
  paired.printRatios({{"save", "odbc"}});
  return 0;
}
