#pragma once

#include <string>

namespace korvel::testing {

// A database of one test's own on the fixture's server, so that tests running in parallel never
// share tables. The constructor creates it (utf8mb4) and throws std::runtime_error with the
// server's diagnostics when it cannot; the destructor drops it and never throws. Not copyable.
class ScratchDatabase {
 public:
  // The name is "<prefix>_<pid>_<counter>"; prefix must be a plain identifier.
  explicit ScratchDatabase(const std::string& prefix);
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& name() const { return name_; }
  // ODBC connection string for this database (see TestDb::connectionString).
  std::string connectionString() const;

  // Runs one statement on a fresh connection to this database; throws std::runtime_error with
  // the statement and the server's diagnostics.
  void execute(const std::string& statement) const;

 private:
  std::string name_;
};

}  // namespace korvel::testing
