/*
 * Holds a MySQL provider opened with administrator credentials on the mysql system database, and
 * uses it to look up and grant accounts. The constructor connects at once, so a constructed object
 * is ready for use. Each statement is logged in masked form before it is sent, which leaves a
 * trace even if it fails.
 */
#include "dbprovider/MySQLAdminConnection.h"

#include "dbprovider/SqlText.h"
#include "winutil/Logging.h"
#include "winutil/Text.h"

#include <cstdarg>
#include <cstdlib>

namespace korvel_util {

namespace {

// Masking matters because grants carry a password in clear. The text goes in as a "%s" argument,
// so percent signs in it are not taken as format codes.
void logStatement(const std::string& sql) {
  winutil::logMessage(winutil::LogLevel::Info, "SQL: %s", maskStatement(sql).text.c_str());
}

}  // namespace

MySQLAdminConnection::MySQLAdminConnection(const std::string& host, const std::string& adminLogin,
                                           const std::string& adminPassword, int port)
    : DatabaseProviderPtr("MySQL") {
  connect(host, adminLogin, adminPassword, port);
}

void MySQLAdminConnection::connect(const std::string& host, const std::string& adminLogin,
                                   const std::string& adminPassword, int port) {
  (*this)->connect(host, "mysql", adminLogin, adminPassword, port, "");
  // Makes the session hash new passwords in the current format rather than the short one from
  // before MySQL 4.1.
  const std::string statement = "SET SESSION old_passwords=0";
  logStatement(statement);
  (*this)->execute(statement);
}

// Counts by user name alone: a login defined for both 'localhost' and '%' gives 2, hence true.
// COUNT(*) returns a row even when nothing matches, so the result of next() needs no check.
bool MySQLAdminConnection::userExists(const std::string& login) {
  const std::string statement =
      "SELECT COUNT(*) FROM mysql.user WHERE (mysql.user.User = '" + (*this)->escape(login) + "')";
  logStatement(statement);
  RecordSetPtr rows((*this)->query(statement));
  rows->next();
  return std::strtol(rows->value(0, "", true).c_str(), nullptr, 10) > 0;
}

void MySQLAdminConnection::grantAllPrivileges(const std::string& login, const std::string& password,
                                              const std::string& host) {
  executeFormatted("GRANT ALL PRIVILEGES ON *.* TO '%s'@'%s' IDENTIFIED BY '%s' WITH GRANT OPTION",
                   (*this)->escape(login).c_str(), (*this)->escape(host).c_str(),
                   (*this)->escape(password).c_str());
}

// Arguments are inserted as they are, so callers must escape them first and match their types to
// the format.
void MySQLAdminConnection::executeFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string statement = winutil::vaformat(format, args);
  va_end(args);
  logStatement(statement);
  (*this)->execute(statement);
}

}  // namespace korvel_util
