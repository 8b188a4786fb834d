/*
 * Builds cursors that know whether the driver stores a whole result on the client or streams it.
 * The answer comes from the text of the connection string, which is split into entries and
 * searched for the two settings that switch streaming on. Both constructors work it out once and
 * keep it.
 */
#include "MySQLCursorImp.h"

#include "MySQLODBCExpressionPrintingVisitor.h"
#include "rdbms/odbc/ODBCSession.h"

#include <cctype>
#include <cstdlib>

namespace rdbms {

namespace {

// The driver's option bit that streams results instead of storing them.
constexpr unsigned long kNoCacheOption = 1048576;

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Drops blanks and braces at both ends, so "{ 1 }" becomes "1".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t{");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t}");
  return text.substr(first, last - first + 1);
}

bool storesResults(ODBCSessionImp& session) {
  return MySQLCursorImp::driverStoresResults(session.odbcDatabase().config().get("ConnStr", ""));
}

}  // namespace

// One streaming entry is enough to return false; without any, the driver stores.
bool MySQLCursorImp::driverStoresResults(const std::string& connectionText) {
  std::size_t start = 0;
  // After the last entry `start` is size + 1, which ends the loop.
  while (start <= connectionText.size()) {
    std::size_t end = connectionText.find(';', start);
    if (end == std::string::npos) end = connectionText.size();
    const std::string entry = connectionText.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = lowered(trimmed(entry.substr(0, equals)));
    const std::string value = trimmed(entry.substr(equals + 1));
    if (key == "no_cache") {
      if (value != "0" && !value.empty()) return false;
    } else if (key == "option" || key == "options") {
      // Base 0 accepts decimal and 0x forms: 1048579 contains the bit, 3 does not, and text that
      // is no number counts as 0.
      if ((std::strtoul(value.c_str(), nullptr, 0) & kNoCacheOption) != 0) return false;
    }
  }
  return true;
}

MySQLCursorImp::MySQLCursorImp(ODBCSessionImp& session)
    : ODBCCursorImp(session, mySQLPrinterFactory()), storedByDriver_(storesResults(session)) {}

MySQLCursorImp::MySQLCursorImp(ODBCSessionImp& session, const std::string& sql,
                               const std::list<base_buffer>& parameters)
    : ODBCCursorImp(session, sql, parameters, mySQLPrinterFactory()),
      storedByDriver_(storesResults(session)) {}

MySQLCursorImp::~MySQLCursorImp() = default;

}  // namespace rdbms
