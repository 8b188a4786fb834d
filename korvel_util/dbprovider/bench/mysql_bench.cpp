// The MySQL provider against the raw MariaDB Connector/C calls doing the same work on the same
// server: a query whose 10,000 rows are walked with every value read, and escaping (target: at
// most 1.2 times the raw time); the import of a data document of 10,000 rows against a loop of
// the same INSERT statements (target: at most 1.3). Needs the harness's server (run under ctest,
// or with KORVEL_TEST_DB_ENV naming a running fixture's settings). Prints each ratio.
#include "dbprovider/MySQLDatabaseProvider.h"
#include "korvel/testing/RatioReporter.h"
#include "korvel/testing/TestDb.h"

#include <benchmark/benchmark.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korvel::testing::TestDb;
using korvel_util::MySQLDatabaseProvider;
using korvel_util::RecordSetPtr;

// Has to stay a multiple of 1000: setUp fills its table in full blocks of 1000 without checking
// this bound inside a block, so 10,500 would insert 11,000 rows there but only 10,500 in the
// import document.
constexpr int kRows = 10000;
const std::string kTable = "dbprovider_bench_rows";
const std::string kDatabase = "dbprovider_bench";
const std::string kImportTable = "dbprovider_bench_import";
std::string gDataFile;
std::vector<std::string> gInserts;
// Four characters here need escaping (one single quote, two double quotes, one backslash), and the
// two-byte letters exercise the multibyte path. A hex escape runs on through any hex digit, so a
// letter a to f or a digit right after \xa9 would be swallowed.
const std::string kText = "It's a \"quoted\" text with \\ backslashes and \xc3\xa9t\xc3\xa9 in it";

std::unique_ptr<MySQLDatabaseProvider> gProvider;
// A session separate from gProvider's, so each of the two has to select kDatabase for itself.
MYSQL* gRaw = nullptr;

// Reads no result: after a SELECT the caller must fetch and free the rows before the next
// statement on gRaw, or the client library reports commands out of sync.
void rawExecute(const std::string& sql) {
  if (mysql_real_query(gRaw, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(sql + ": " + mysql_error(gRaw));
  }
}

// The data document and, as the importer makes them, its INSERT statements.
void writeImportDocument() {
  gDataFile = "/tmp/dbprovider-bench-" + std::to_string(getpid()) + ".xml";
  // The stream is closed on return, which flushes the document before an import opens it.
  std::ofstream out(gDataFile);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>\n <table name=\"" << kImportTable
      << "\">\n";
  for (int i = 0; i < kRows; ++i) {
    const std::string name = "name " + std::to_string(i);
    const std::string qty = std::to_string(i * 37);
    out << "  <row><field name=\"id\">" << i << "</field><field name=\"name\">" << name
        << "</field><field name=\"qty\">" << qty << "</field>"
        << (i % 3 == 0 ? "<field name=\"label\" isnull=\"true\"/>"
                       : "<field name=\"label\">label</field>")
        << "</row>\n";
    // Must hold the same values as the row written above, or the two import benchmarks stop doing
    // equal work. For i = 3 both carry id 3, "name 3", qty 111 and a NULL label.
    gInserts.push_back("INSERT INTO `" + kImportTable + "`(`id`,`name`,`qty`,`label`) VALUES ('" +
                       std::to_string(i) + "','" + name + "','" + qty + "'," +
                       (i % 3 == 0 ? "NULL" : "'label'") + ")");
  }
  out << " </table>\n</data>\n";
}

// The raw connection goes first because it creates the database that the provider then connects
// to.
void setUp() {
  const TestDb& t = TestDb::get();
  gRaw = mysql_init(nullptr);
  // Takes effect only when set before mysql_real_connect.
  mysql_options(gRaw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(gRaw, t.host().c_str(), t.user().c_str(), t.password().c_str(),
                         t.database().c_str(), static_cast<unsigned>(t.port()), nullptr,
                         0) == nullptr) {
    throw std::runtime_error(std::string("raw connect: ") + mysql_error(gRaw));
  }
  // Clears what an interrupted earlier run may have left behind.
  rawExecute("DROP DATABASE IF EXISTS " + kDatabase);
  rawExecute("CREATE DATABASE " + kDatabase + " CHARACTER SET utf8mb4");
  rawExecute("USE " + kDatabase);
  // ImportData ends by re-seeding this counter table, so it has to exist although no benchmark
  // reads it.
  rawExecute(
      "CREATE TABLE ms_jet_counter(id int(10) unsigned auto_increment PRIMARY KEY, val int(10))");
  rawExecute("CREATE TABLE " + kImportTable +
             " (id INT PRIMARY KEY, name VARCHAR(64), qty BIGINT, label VARCHAR(64) NULL)");
  writeImportDocument();
  gProvider = std::make_unique<MySQLDatabaseProvider>();
  gProvider->connect(t.host(), kDatabase, t.user(), t.password(), t.port(), "");
  rawExecute("DROP TABLE IF EXISTS " + kTable);
  rawExecute("CREATE TABLE " + kTable +
             " (id INT PRIMARY KEY, name VARCHAR(64), qty BIGINT, label VARCHAR(64) NULL)");
  // Ten statements of 1000 rows each; row 1 becomes (1,'name 1',37,'label').
  for (int first = 0; first < kRows; first += 1000) {
    std::string sql = "INSERT INTO " + kTable + " VALUES ";
    for (int i = first; i < first + 1000; ++i) {
      if (i != first) sql += ",";
      sql += "(" + std::to_string(i) + ",'name " + std::to_string(i) + "'," +
             std::to_string(i * 37) + "," + (i % 3 == 0 ? "NULL" : "'label'") + ")";
    }
    rawExecute(sql);
  }
}

void tearDown() {
  std::remove(gDataFile.c_str());
  // Needs the raw connection, so it comes before mysql_close.
  rawExecute("DROP DATABASE IF EXISTS " + kDatabase);
  mysql_close(gRaw);
  gProvider.reset();
}

// Built from kTable during static initialization, so it must stay below that definition. The table
// name is unqualified and resolves through each session's selected database.
const std::string kSelect = "SELECT id, name, qty, label FROM " + kTable;

void ProviderQueryWalk(benchmark::State& state) {
  // Kept outside the loop so its buffer is reused, as in RawQueryWalk.
  std::string value;
  for (auto _ : state) {
    // Holds the reference that frees the record set at the end of each iteration, so the release
    // is timed too, like mysql_free_result on the raw side.
    RecordSetPtr rows(gProvider->query(kSelect));
    std::size_t bytes = 0;
    while (rows->next()) {
      for (int c = 0; c < 4; ++c) {
        // With false, only NULL is skipped and an empty value still counts, matching the null
        // check of the raw walk.
        if (rows->getValue(c, value, false)) bytes += value.size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(ProviderQueryWalk)->Unit(benchmark::kMillisecond);

void RawQueryWalk(benchmark::State& state) {
  std::string value;
  for (auto _ : state) {
    rawExecute(kSelect);
    MYSQL_RES* result = mysql_store_result(gRaw);
    std::size_t bytes = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      // Valid for the current row only, so it is fetched again after each mysql_fetch_row.
      const unsigned long* lengths = mysql_fetch_lengths(result);
      for (int c = 0; c < 4; ++c) {
        if (row[c] != nullptr) {
          value.assign(row[c], lengths[c]);
          bytes += value.size();
        }
      }
    }
    mysql_free_result(result);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(RawQueryWalk)->Unit(benchmark::kMillisecond);

void ProviderEscape(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(gProvider->escape(kText));
}
BENCHMARK(ProviderEscape);

void RawEscape(benchmark::State& state) {
  for (auto _ : state) {
    // The worst case doubles every byte and adds a terminator. kText's 55 bytes get a 111-byte
    // buffer, and the resize then cuts it to the 59 written under the default SQL mode.
    std::string out(kText.size() * 2 + 1, '\0');
    out.resize(mysql_real_escape_string(gRaw, &out[0], kText.data(), kText.size()));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(RawEscape);

// The import connects anew and re-seeds the counter: part of the work an import does.
void ProviderImportData(benchmark::State& state) {
  const TestDb& t = TestDb::get();
  for (auto _ : state) {
    gProvider->ImportData(gDataFile, t.host(), kDatabase, t.user(), t.password(), t.port(), "");
  }
}
BENCHMARK(ProviderImportData)->Unit(benchmark::kMillisecond);

void RawInsertLoop(benchmark::State& state) {
  for (auto _ : state) {
    // Without this the second iteration would fail on duplicate primary keys. It also removes rows
    // left by ProviderImportData, which fills the same table.
    rawExecute("delete from `" + kImportTable + "`");
    for (const std::string& insert : gInserts) rawExecute(insert);
  }
}
BENCHMARK(RawInsertLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Checked before setUp, so a mistyped option leaves no database or file behind.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    setUp();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbprovider_mysql_bench: %s\n", e.what());
    return 1;
  }
  // Collects the timings as the benchmarks run; the ratios below come from it alone, so the
  // database can be dropped before they are printed.
  korvel::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tearDown();
  // These strings must equal the registered function names; after a rename the lookup finds no
  // runs and the pair drops out of the output.
  const struct {
    const char* provider;
    const char* raw;
    const char* target;
  } pairs[] = {{"ProviderQueryWalk", "RawQueryWalk", "1.2"},
               {"ProviderEscape", "RawEscape", "1.2"},
               {"ProviderImportData", "RawInsertLoop", "1.3"}};
  for (const auto& pair : pairs) {
    // The server's work, which the caller waits for, is not in this process's CPU time.
    for (const bool wall : {true, false}) {
      const korvel::testing::RatioSpread r = wall ? reporter.realRatio(pair.provider, pair.raw)
                                                  : reporter.ratio(pair.provider, pair.raw);
      // Happens, for example, when a benchmark filter left out one side of the pair.
      if (r.count == 0) continue;
      // The target is only printed: a ratio above it does not change the exit status.
      std::printf("ratio %s/%s %s: %.3f (%.3f-%.3f, median of %zu; target <= %s)\n", pair.provider,
                  pair.raw, wall ? "wall" : "cpu", r.median, r.least, r.greatest, r.count,
                  pair.target);
    }
  }
  benchmark::Shutdown();
  return 0;
}
