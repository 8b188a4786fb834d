/*
 * Opens an ODBC connection for a session and runs statements and transactions over it. The
 * constructor and do_reinit() both go through connect(), which hands the driver either one
 * connection string or separate login arguments. The connection string is built next to a masked
 * twin, and only the twin is logged. Prepared statements can outlive a call in kept_, ordered from
 * most to least recently used, with keptByText_ as its index by SQL text; the two must change
 * together.
 */
#include "rdbms/odbc/ODBCSession.h"

#include "korvel/odbc/ConnectionString.h"
#include "rdbms/Errors.h"

namespace rdbms {

ODBCDatabaseBase::ODBCDatabaseBase(const Config& config, const Encrypter_t* encrypter,
                                   StrBinding_t binding)
    : ASDatabaseImp(config, encrypter),
      environment_(forcePrepareOnExec(), binding),
      stringBinding_(binding) {}

ODBCDatabaseBase::~ODBCDatabaseBase() = default;

// ---------------------------------------------------------------------------------------------
ConnectionStringBuilder::~ConnectionStringBuilder() = default;

void ConnectionStringBuilder::dsn(const std::string& value) { append("DSN", value); }
void ConnectionStringBuilder::host(const std::string& value) { append("Server", value); }
void ConnectionStringBuilder::port(const std::string& value) { append("Port", value); }
// An empty value selects defaultDriver(). buildConnectionString() relies on this when a host is
// configured without a driver, as it then passes "".
void ConnectionStringBuilder::driver(const std::string& value) {
  append("Driver", value.empty() ? defaultDriver() : value);
}
void ConnectionStringBuilder::database(const std::string& value) { append("Database", value); }

void ConnectionStringBuilder::clear() {
  result_.clear();
  masked_.clear();
}

std::string ConnectionStringBuilder::quoteValue(const std::string& value) {
  return korvel::odbc::quoteValue(value);
}

// The value lands in the masked text as well, and so in the log; anything confidential has to go
// through appendSecret() instead.
void ConnectionStringBuilder::append(const std::string& key, const std::string& value) {
  const std::string entry = key + "=" + quoteValue(value) + ";";
  result_ += entry;
  masked_ += entry;
}

// Keeps both strings in step but hides the value: key "K" with value "abc" adds "K=***;" to the
// masked text, so the log still shows that the key was set.
void ConnectionStringBuilder::appendSecret(const std::string& key, const std::string& value) {
  result_ += key + "=" + quoteValue(value) + ";";
  masked_ += key + "=***;";
}

std::string ConnectionStringBuilder::maskPasswords(const std::string& text) {
  return korvel::odbc::maskPasswords(text);
}

// ---------------------------------------------------------------------------------------------
ODBCSessionImp::ODBCSessionImp(ODBCDatabaseBase& database, ConnectionStringBuilder* builder)
    : ASSessionImp(database),
      builder_(builder),
      database_(database),
      dbc_(connect()),
      keepStatements_(database.config().get("KeepPreparedStatements", false)) {}

ODBCSessionImp::~ODBCSessionImp() = default;

// Returns the full string for the driver and sets `masked` to the form fit for the log. An absent
// setting adds no entry, and Port and Driver count only when Host is set.
std::string ODBCSessionImp::buildConnectionString(std::string& masked) {
  const Config& config = database_.config();
  ConnectionStringBuilder& b = *builder_;
  // The same builder serves every reconnect; without the reset a second connect() would append its
  // entries to those of the first.
  b.clear();
  if (auto v = config.get("DSN")) b.dsn(*v);
  if (auto v = config.get("Database")) b.database(*v);
  if (auto v = config.get("Host")) {
    b.host(*v);
    if (auto p = config.get("Port")) b.port(*p);
    b.driver(config.get("Driver", ""));
  }
  if (auto v = config.get("UserName")) b.user(*v);
  if (auto v = config.get("Password")) b.password(*v);
  if (auto v = config.get("Timeout")) b.timeout(*v);
  b.options();
  // ConnStr is appended as written, without quoting, so it can hold several entries. It may carry
  // a password of its own, hence the separate masking for the log.
  const std::string tail = config.get("ConnStr", "");
  masked = b.maskedResult() + ConnectionStringBuilder::maskPasswords(tail);
  return b.result() + tail;
}

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// ODBC drivers trim connection-string values, braced or not: such a value would log in as
// another text than the one configured.
bool hasOuterSpace(const std::string& value) {
  return !value.empty() && (isSpace(value.front()) || isSpace(value.back()));
}

}  // namespace

// Runs inside the constructor's initializer list, so builder_ and database_ must be declared ahead
// of dbc_ in the class.
DBCHandle ODBCSessionImp::connect() {
  const Config& config = database_.config();
  const std::string user = config.get("UserName", "");
  const std::string password = config.get("Password", "");
  // Tested before the route is chosen, so the rule covers both the connection string and the
  // separate arguments.
  if (user.find('\0') != std::string::npos || password.find('\0') != std::string::npos) {
    raiseError(kErrorGeneric, "The database user name or password holds a NUL character.");
  }
  // Separate arguments avoid the trimming, but that call takes a data source and no host. A
  // password "abc " therefore connects with DSN alone, and raises if DSN is missing or Host is
  // set.
  if (hasOuterSpace(user) || hasOuterSpace(password)) {
    const auto dataSource = config.get("DSN");
    if (!dataSource || config.get("Host")) {
      raiseError(kErrorGeneric,
                 "The database user name or password begins or ends with white space, which a "
                 "connection string cannot carry: configure a data source name (DSN) without a "
                 "host for this database.");
    }
    // Dereferencing is valid here because a missing DSN has raised above.
    logger.info() << "Connecting to data source " << *dataSource
                  << " with the user name and password as separate arguments";
    ENVHandle environment = database_.environment();
    return environment.dbcHandle(*dataSource, user, password, config.get("Database", ""));
  }
  std::string masked;
  const std::string connectionString = buildConnectionString(masked);
  logger.info() << "Connection string: " << masked;
  ENVHandle environment = database_.environment();
  return environment.dbcHandle(connectionString);
}

void ODBCSessionImp::execute(const std::string& sql) {
  STMTHandle statement = dbc_.stmtHandle(sql);
  statement.directExecute();
}

void ODBCSessionImp::do_setAutoCommit(bool on) { dbc_.setAutoCommit(on); }

// commitStatement() may supply SQL that has to run before the driver's own commit; an empty text
// means the driver call is enough. do_rollback() follows the same pattern.
void ODBCSessionImp::do_commit() {
  const std::string text = commitStatement();
  if (!text.empty()) execute(text);
  dbc_.commit();
}

void ODBCSessionImp::do_rollback() {
  const std::string text = rollbackStatement();
  if (!text.empty()) execute(text);
  dbc_.rollback();
}

// Returns a prepared statement for `text`, reusing a kept one if possible. A non-exclusive caller
// gets the kept statement even if others hold it; an exclusive caller gets it only while unshared,
// and otherwise receives a fresh one that is not kept.
STMTHandle ODBCSessionImp::keptStatement(const std::string& text, bool exclusive) {
  const auto found =
      keepStatements_ && !dbc_.forcePrepareOnExec() ? keptByText_.find(text) : keptByText_.end();
  if (found != keptByText_.end()) {
    STMTHandle& statement = found->second->second;
    if (!exclusive) {
      // Splicing relinks the node without copying it, so the iterator stored in keptByText_ stays
      // valid.
      kept_.splice(kept_.begin(), kept_, found->second);
      return statement;
    }
    if (!statement.isShared()) {
      kept_.splice(kept_.begin(), kept_, found->second);
      // The previous user may have left an open result and bound columns, which must not leak into
      // the new exclusive use.
      statement.discardResults();
      statement.unbindColumns();
      return statement;
    }
  }
  // With `found` set, the kept statement is in use elsewhere. Keeping a second one for the same
  // text would leave a list node that the index does not point to.
  if (!keepStatements_ || dbc_.forcePrepareOnExec() || found != keptByText_.end()) {
    STMTHandle fresh(dbc_, text);
    fresh.prepare(std::string());
    return fresh;
  }
  STMTHandle fresh(dbc_, text);
  // Prepared before either container is touched, so a failure here leaves the kept statements as
  // they were.
  fresh.prepare(std::string());
  if (kept_.size() >= kKeptStatements) {
    // The index entry goes first because its key is read from the node that pop_back() destroys.
    keptByText_.erase(kept_.back().first);
    kept_.pop_back();
  }
  kept_.emplace_front(text, fresh);
  keptByText_.emplace(text, kept_.begin());
  return fresh;
}

// The index is emptied first, since it holds iterators into kept_.
void ODBCSessionImp::dropKeptStatements() noexcept {
  keptByText_.clear();
  kept_.clear();
}

void ODBCSessionImp::do_reinit() {
  // Connecting comes first: if it raises, the session still has its old connection and kept
  // statements.
  DBCHandle fresh = connect();
  // The server forgot the old connection's prepared statements with it.
  dropKeptStatements();
  dbc_ = fresh;
  // A new connection knows nothing of the session's auto-commit mode, so it is applied again.
  dbc_.setAutoCommit(getAutoCommit());
}

}  // namespace rdbms
