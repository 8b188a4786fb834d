// The MySQL provider against the raw MariaDB Connector/C calls doing the same work on the same
// server: a query whose 10,000 rows are walked with every value read, and escaping. Needs the
// harness's server (run under ctest, or with KORVEL_TEST_DB_ENV naming a running fixture's
// settings). Prints the provider/raw ratio of each pair; the target is at most 1.2.
#include "dbprovider/MySQLDatabaseProvider.h"
#include "korvel/testing/RatioReporter.h"
#include "korvel/testing/TestDb.h"

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using korvel::testing::TestDb;
using korvel_util::MySQLDatabaseProvider;
using korvel_util::RecordSetPtr;

constexpr int kRows = 10000;
const std::string kTable = "dbprovider_bench_rows";
const std::string kText = "It's a \"quoted\" text with \\ backslashes and \xc3\xa9t\xc3\xa9 in it";

std::unique_ptr<MySQLDatabaseProvider> gProvider;
MYSQL* gRaw = nullptr;

void rawExecute(const std::string& sql) {
  if (mysql_real_query(gRaw, sql.data(), sql.size()) != 0) {
    throw std::runtime_error(sql + ": " + mysql_error(gRaw));
  }
}

void setUp() {
  const TestDb& t = TestDb::get();
  gProvider = std::make_unique<MySQLDatabaseProvider>();
  gProvider->connect(t.host(), t.database(), t.user(), t.password(), t.port(), "");
  gRaw = mysql_init(nullptr);
  mysql_options(gRaw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(gRaw, t.host().c_str(), t.user().c_str(), t.password().c_str(),
                         t.database().c_str(), static_cast<unsigned>(t.port()), nullptr,
                         0) == nullptr) {
    throw std::runtime_error(std::string("raw connect: ") + mysql_error(gRaw));
  }
  rawExecute("DROP TABLE IF EXISTS " + kTable);
  rawExecute("CREATE TABLE " + kTable +
             " (id INT PRIMARY KEY, name VARCHAR(64), qty BIGINT, label VARCHAR(64) NULL)");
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
  rawExecute("DROP TABLE IF EXISTS " + kTable);
  mysql_close(gRaw);
  gProvider.reset();
}

const std::string kSelect = "SELECT id, name, qty, label FROM " + kTable;

void ProviderQueryWalk(benchmark::State& state) {
  std::string value;
  for (auto _ : state) {
    RecordSetPtr rows(gProvider->query(kSelect));
    std::size_t bytes = 0;
    while (rows->next()) {
      for (int c = 0; c < 4; ++c) {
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
    std::string out(kText.size() * 2 + 1, '\0');
    out.resize(mysql_real_escape_string(gRaw, &out[0], kText.data(), kText.size()));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(RawEscape);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    setUp();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbprovider_mysql_bench: %s\n", e.what());
    return 1;
  }
  korvel::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tearDown();
  for (const char* pair : {"QueryWalk", "Escape"}) {
    const auto provider = reporter.times.find(std::string("Provider") + pair);
    const auto raw = reporter.times.find(std::string("Raw") + pair);
    if (provider != reporter.times.end() && raw != reporter.times.end() && raw->second > 0) {
      std::printf("ratio %s provider/raw: %.3f (target <= 1.2)\n", pair,
                  provider->second / raw->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
