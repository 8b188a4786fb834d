/*
 * Builds the text of a failure from its records and rewrites it with secrets removed. The text and
 * the records are made together, so masking() edits a copy of the records and constructs a new
 * error from them.
 */
#include "korvel/odbc/OdbcError.h"

namespace korvel::odbc {

namespace {

const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

std::string diagnosticsText(const std::vector<DiagRecord>& records) {
  std::string text;
  for (const DiagRecord& record : records) {
    text += "ODBC error #" + record.state + ": " + record.message;
  }
  return text;
}

OdbcError::OdbcError(const std::string& message)
    : std::runtime_error(message), records_(std::make_shared<const std::vector<DiagRecord>>()) {}

// The base is initialised first, so the text is made before the records are moved away.
OdbcError::OdbcError(std::vector<DiagRecord> records)
    : std::runtime_error(diagnosticsText(records)),
      records_(std::make_shared<const std::vector<DiagRecord>>(std::move(records))) {}

const std::string& OdbcError::sqlState() const noexcept {
  return records_->empty() ? emptyText() : records_->front().state;
}

std::int32_t OdbcError::nativeError() const noexcept {
  return records_->empty() ? 0 : records_->front().nativeError;
}

OdbcError OdbcError::masking(const std::vector<std::string>& secrets) const {
  if (records_->empty()) return *this;
  std::vector<DiagRecord> masked = *records_;
  for (DiagRecord& record : masked) {
    for (const std::string& secret : secrets) {
      // An empty secret would match at every position, and the growing text would never end the
      // loop.
      if (secret.empty()) continue;
      for (auto at = record.message.find(secret); at != std::string::npos;
           at = record.message.find(secret, at + 3)) {
        record.message.replace(at, secret.size(), "***");
      }
    }
  }
  return OdbcError(std::move(masked));
}

}  // namespace korvel::odbc
