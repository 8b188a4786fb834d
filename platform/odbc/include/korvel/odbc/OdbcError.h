// OdbcError: the one exception type of the odbc layer. A failure the driver described carries
// its diagnostic records; the first one gives the SQLSTATE and the native error callers branch
// on. Secrets of a connection string never reach the text (Connection masks them).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::odbc {

// One diagnostic record as the driver gave it.
struct DiagRecord {
  std::string state;
  std::int32_t nativeError = 0;
  std::string message;
};

// "ODBC error #<state>: <message>" per record, concatenated.
std::string diagnosticsText(const std::vector<DiagRecord>& records);

class OdbcError : public std::runtime_error {
 public:
  // A failure without records of the driver (a misbehaving driver manager, a missing record).
  explicit OdbcError(const std::string& message);
  // A failure the driver described; the text is diagnosticsText(records). An empty list gives
  // an empty text, as a handle whose first record is "00000" does.
  explicit OdbcError(std::vector<DiagRecord> records);

  const std::vector<DiagRecord>& records() const noexcept { return *records_; }
  // The first record's state; empty when there is no record.
  const std::string& sqlState() const noexcept;
  // The first record's native error; 0 when there is no record.
  std::int32_t nativeError() const noexcept;

  // The same failure with every occurrence of each non-empty secret in the records' messages
  // replaced by "***".
  OdbcError masking(const std::vector<std::string>& secrets) const;

 private:
  // Shared, so copying the exception cannot throw.
  std::shared_ptr<const std::vector<DiagRecord>> records_;
};

}  // namespace korvel::odbc
