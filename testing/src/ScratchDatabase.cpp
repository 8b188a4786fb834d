#include "korvel/testing/ScratchDatabase.h"

#include "korvel/testing/TestDb.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <stdexcept>

namespace korvel::testing {

namespace {

SQLCHAR* sqlText(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string out;
  SQLCHAR state[6];
  SQLCHAR message[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1; i <= 8; ++i) {
    if (!SQL_SUCCEEDED(
            SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length))) {
      break;
    }
    out += "\n  [" + std::string(reinterpret_cast<char*>(state)) + "] (" + std::to_string(native) +
           ") " + reinterpret_cast<char*>(message);
  }
  return out;
}

// One ODBC connection, freed on every path.
class Session {
 public:
  explicit Session(const std::string& connect) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, sqlText(connect), SQL_NTS, nullptr, 0,
                                          nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      const std::string why = diagnostics(SQL_HANDLE_DBC, dbc_);
      release();
      throw std::runtime_error("cannot connect to the test server:" + why);
    }
    connected_ = true;
  }
  ~Session() { release(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void execute(const std::string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
    const SQLRETURN rc = SQLExecDirect(stmt, sqlText(sql), SQL_NTS);
    const bool failed = !SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA;
    const std::string why = failed ? diagnostics(SQL_HANDLE_STMT, stmt) : std::string();
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (failed) throw std::runtime_error("\"" + sql + "\" failed:" + why);
  }

 private:
  void release() noexcept {
    if (connected_) SQLDisconnect(dbc_);
    connected_ = false;
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    dbc_ = SQL_NULL_HDBC;
    env_ = SQL_NULL_HENV;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

std::string makeName(const std::string& prefix) {
  bool plain = !prefix.empty() && prefix.size() <= 32;
  for (char c : prefix) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!plain) throw std::invalid_argument("ScratchDatabase: bad prefix \"" + prefix + "\"");
  static std::atomic<unsigned> counter{0};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

ScratchDatabase::ScratchDatabase(const std::string& prefix) : name_(makeName(prefix)) {
  Session session(TestDb::get().connectionString(""));
  // A database left by a crashed run with the same pid would make CREATE fail.
  session.execute("DROP DATABASE IF EXISTS `" + name_ + "`");
  session.execute("CREATE DATABASE `" + name_ +
                  "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
}

ScratchDatabase::~ScratchDatabase() {
  try {
    Session(TestDb::get().connectionString("")).execute("DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (...) {
    // The fixture removes the whole server at the end of the run.
  }
}

std::string ScratchDatabase::connectionString() const {
  return TestDb::get().connectionString(name_);
}

void ScratchDatabase::execute(const std::string& statement) const {
  Session(connectionString()).execute(statement);
}

}  // namespace korvel::testing
