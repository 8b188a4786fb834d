// A raw unixODBC connection to the harness's server, outside the code under test: for tests
// that set up or check a database behind its back, and for benchmarks that time unixODBC
// itself as the reference. Its handles and checks are the odbc layer's (platform/odbc).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {

class OdbcConnection {
 public:
  // Throws std::runtime_error with the server's diagnostics when it cannot connect (the
  // password masked).
  explicit OdbcConnection(const std::string& connectionString);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Throws std::runtime_error with the statement and the server's diagnostics.
  void execute(const std::string& sql);
  // The first column of the first row as text; `isNull` (when given) tells NULL apart.
  // Throws when there is no row.
  std::string queryText(const std::string& sql, bool* isNull = nullptr);
  std::int64_t queryInt(const std::string& sql);
  // Every row, each column as text; NULL reads as kNull.
  std::vector<std::vector<std::string>> queryRows(const std::string& sql);
  static const std::string kNull;
  void setAutoCommit(bool on);
  void commit();
  // The connection's SQLHDBC.
  void* handle() const;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
};

}  // namespace korvel::testing
