// A minimal ODBC driver over the ODBC layer, for tests against the harness's MariaDB server:
// its builder, session and database supply only what the layer leaves to a driver.
#pragma once

#include "korvel/testing/TestDb.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDatabase.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/Errors.h"
#include "rdbms/TypeMapping.h"
#include "rdbms/odbc/ODBCCursor.h"
#include "rdbms/odbc/ODBCExpressionPrintingVisitorFactory.h"
#include "rdbms/odbc/ODBCSession.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace odbctest {

// Supplies the key names and defaults that the base builder leaves open. The using-declaration
// makes append() callable from tests, which add keys of their own with it.
class Builder : public rdbms::ConnectionStringBuilder {
 public:
  void user(const std::string& value) override { append("Uid", value); }
  // Goes through appendSecret() so that maskedResult() shows asterisks where result() has the
  // value; plain append() would put the password into the masked text too.
  void password(const std::string& value) override { appendSecret("Pwd", value); }
  void options() override { append("Charset", "utf8mb4"); }
  std::string defaultDriver() override { return korvel::testing::TestDb::kUnicodeDriver; }
  using ConnectionStringBuilder::append;
};

// The empty order is static, so it outlives whichever factory is given it.
inline std::shared_ptr<rdbms::ODBCExpressionPrintingVisitorFactoryBase> printerFactory() {
  static const rdbms::ODBCExpressionPrintingVisitor::SelectOrder kNoOrder;
  return std::make_shared<
      rdbms::ODBCExpressionPrintingVisitorFactory<rdbms::ODBCStandardPrintingVisitor>>(kNoOrder);
}

class Session : public rdbms::ODBCSessionImp {
 public:
  // The mode is appended to those the session already has, not put in their place. Without it
  // MariaDB would read a double-quoted name as a string literal. An error in this statement leaves
  // the constructor as an exception, so no session results.
  explicit Session(rdbms::ODBCDatabaseBase& database) : ODBCSessionImp(database, new Builder) {
    // The generic printer quotes names with double quotes.
    execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')");
  }
  // The server variable counts whole seconds, so milliseconds are rounded up: 1 and 1000 give 1,
  // 1500 gives 2, and 0 stays 0. Rounding down would turn a short timeout into 0.
  void setLockTimeout(unsigned ms) override {
    execute("SET SESSION innodb_lock_wait_timeout=" + std::to_string((ms + 999) / 1000));
  }
  rdbms::ASCursor cursor(const std::string& sql,
                         const std::list<rdbms::base_buffer>& parameters) override {
    return rdbms::ASCursor(*new rdbms::ODBCCursorImp(*this, sql, parameters, printerFactory()));
  }
  rdbms::ASCursor cursor() override {
    return rdbms::ASCursor(*new rdbms::ODBCCursorImp(*this, printerFactory()));
  }
  // Makes a round trip to the server. Database errors mean false; exceptions of other types pass
  // through to the caller.
  bool isValid() override {
    try {
      execute("SELECT 1");
      return true;
    } catch (const rdbms::Error&) {
      return false;
    }
  }
  // The column may be reported as a 32-bit or a wider integer, and the buffer type has to fit what
  // was bound, hence the check before reading. Gives -1 if no row comes back.
  int id() override {
    rdbms::ASCursor c = cursor("SELECT CONNECTION_ID()", {});
    if (c.Fetch() == 0) return -1;
    if (c[0].getRDBMSType() == rdbms::DBT_INTEGER) return rdbms::Buffer_t<int, int>(c[0]).value();
    return static_cast<int>(rdbms::Buffer_t<long long, long long>(c[0]).value());
  }

 protected:
  std::string commitStatement() override { return "COMMIT"; }
  std::string rollbackStatement() override { return "ROLLBACK"; }
};

// Offers sessions and type mapping; metadata, statement builders and reseeding end in refuse().
// Tests on this driver therefore work with SQL text.
class Database : public rdbms::ODBCDatabaseBase {
 public:
  explicit Database(const rdbms::Config& config, const rdbms::Encrypter_t* encrypter = nullptr)
      : ODBCDatabaseBase(config, encrypter, rdbms::STR_BINDING_NARROW) {}
  bool registerIdentityColumn(const std::string&, const std::string&) override { return false; }
  std::string DBMSName() override { return "ODBC test"; }

 protected:
  rdbms::ASDomainMeta loadDomainMeta(const std::string&, rdbms::ASSession) override { refuse(); }
  // Each call builds a new Session, so two sessions of one database hold separate transactions, as
  // the commit and rollback test requires.
  rdbms::ASSession do_session() override { return session(*new Session(*this)); }
  // Opens a full session and hands out its plain form, so the constructor's SQL mode applies here
  // as well.
  rdbms::PlainSQLSession do_plainSQLSession() override { return do_session().toPlain(); }
  rdbms::ASDeleter do_deleter(const rdbms::ASDomain&) override { refuse(); }
  rdbms::ASInserter do_inserter(const rdbms::ASDomain&, const rdbms::ASProject&) override {
    refuse();
  }
  rdbms::ASInserter do_inserter(const rdbms::ASDomain&) override { refuse(); }
  rdbms::ASUpdater do_updater(const rdbms::ASDomain&) override { refuse(); }
  rdbms::DBTypePair do_getDBTypePair(int sqlType, int size, int digits) override {
    return rdbms::getDBTypePair(sqlType, size, digits);
  }
  rdbms::DBTypePair do_getDBTypePair(rdbms::DBType type) override {
    return rdbms::getDBTypePair(type);
  }
  void do_reseedTableIdentity(rdbms::ASSession&, const std::string&, unsigned) override {
    refuse();
  }

 private:
  // Being noreturn lets overrides with a result type end in this call without a return statement.
  // It relies on reportError() throwing: coming back from here would be undefined behaviour.
  [[noreturn]] static void refuse() {
    rdbms::reportError(rdbms::kErrorGeneric, "not offered by the test driver");
  }
};

// The configuration of the harness's server for `database`.
inline rdbms::Config configFor(const std::string& database) {
  // Config values are strings, so the port is converted. The "Database" key is present even when
  // the name is empty; a caller that wants none must erase it.
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  return rdbms::Config(rdbms::Config::Data{{"Host", db.host()},
                                           {"Port", std::to_string(db.port())},
                                           {"Database", database},
                                           {"UserName", db.user()},
                                           {"Password", db.password()}});
}

inline rdbms::ASDatabase open(const std::string& database) {
  return rdbms::ASDatabase(*new Database(configFor(database)));
}
// Takes a ready configuration, for tests that change or drop single keys. The new body is handed
// to the returned handle, and no connection is made until a session is asked for.
inline rdbms::ASDatabase open(const rdbms::Config& config,
                              const rdbms::Encrypter_t* encrypter = nullptr) {
  return rdbms::ASDatabase(*new Database(config, encrypter));
}

}  // namespace odbctest
