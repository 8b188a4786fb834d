/*
 * Runs statements on a MySQL or MariaDB server through the client library, which is loaded at the
 * first connect. execute() and query() mask the statement for logs and errors, then share send(),
 * which may reconnect once when the server has dropped the connection. Most other methods build
 * their SQL and go through those two. The connection handle is the shared state: connect() sets it
 * only after a successful login, and disconnect() clears it.
 */
#include "dbprovider/MySQLDatabaseProvider.h"

#include "MariaDbClient.h"
#include "VMySQLRecordSet.h"
#include "dbprovider/SqlText.h"
#include "winutil/Logging.h"
#include "winutil/Registry.h"
#include "winutil/Text.h"

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace korvel_util {

namespace {

using winutil::vexception;
using winutil::LogLevel::Info;

// The client library's codes for a connection found dead when sending and for one that broke
// during the statement; send() treats both as a reason to reconnect.
constexpr unsigned int kServerGone = 2006;
constexpr unsigned int kServerLost = 2013;

// Ignores case. A string shorter than six characters fails at its terminating NUL, which matches
// no letter. The cast is needed because toupper() is undefined for negative char values.
bool startsWithInsert(const std::string& sql) {
  static const char kInsert[] = "INSERT";
  for (std::size_t i = 0; i < 6; ++i) {
    if (std::toupper(static_cast<unsigned char>(sql[i])) != kInsert[i]) return false;
  }
  return true;
}

// A name as a LIKE pattern that matches only itself ("\" is LIKE's escape character).
std::string likeLiteral(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

MySQLDatabaseProvider::MySQLDatabaseProvider() = default;

MySQLDatabaseProvider::~MySQLDatabaseProvider() { disconnect(); }

// The operation name becomes the location of the exception. A non-null handle also implies that
// client_ is set, because connect() assigns client_ first.
st_mysql* MySQLDatabaseProvider::connection(const char* operation) {
  if (connection_ == nullptr) {
    throw vexception("Not connected to a database", WINUTIL_LOCATION("", operation));
  }
  return connection_;
}

// A missing value and a configured 0 both fall back to the default, so the setting cannot switch
// the bound off.
unsigned int MySQLDatabaseProvider::readWriteTimeoutSeconds() {
  std::uint32_t configured = 0;
  if (winutil::registry::lookup(winutil::registry::HKEY_LOCAL_MACHINE,
                                winutil::registry::kConfigKey, "MySQLReadWriteTimeout", &configured,
                                1) == 0 &&
      configured > 0) {
    return configured;
  }
  return kDefaultReadWriteTimeout;
}

int MySQLDatabaseProvider::connect(const std::string& host, const std::string& database,
                                   const std::string& login, const std::string& password, int port,
                                   const std::string& socket) {
  // The old connection goes first, so a failed connect leaves the object disconnected rather than
  // on the previous server.
  disconnect();
  // The client library takes C strings: a NUL would cut a password or name short and log in
  // with another one.
  for (const std::string* text : {&host, &database, &login, &password, &socket}) {
    if (text->find('\0') != std::string::npos) {
      throw VDatabase::ConnectException(
          "Failed to connect to database: a host, database, login, password or socket name "
          "holds a NUL character",
          WINUTIL_LOCATION("", "MySQLDatabaseProvider::connect"));
    }
  }
  std::uint32_t timeout = 120;
  std::uint32_t configured = 0;
  if (winutil::registry::lookup(winutil::registry::HKEY_LOCAL_MACHINE,
                                winutil::registry::kConfigKey, "MySQLConnectionTimeout",
                                &configured, 1) == 0) {
    // Without a setting the limit is 120 seconds. A configured value is raised to at least 60: 30
    // becomes 60, while 300 stays 300.
    timeout = configured < 60 ? 60 : configured;
  }
  client_ = &MariaDbClient::get();
  MYSQL* handle = client_->init(nullptr);
  if (handle == nullptr) {
    throw vexception("Insufficient memory to allocate new object",
                     WINUTIL_LOCATION("", "MySQLDatabaseProvider::connect"));
  }
  const unsigned int seconds = timeout;
  // Connection options have to be set between init and real_connect to affect the handshake.
  client_->options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
  // Every wait on the server once connected has a bound too: a server that stops answering
  // fails the statement (as a lost connection) instead of holding the caller for ever.
  const unsigned int readWrite = readWriteTimeoutSeconds();
  client_->options(handle, MYSQL_OPT_READ_TIMEOUT, &readWrite);
  client_->options(handle, MYSQL_OPT_WRITE_TIMEOUT, &readWrite);
  // utf8mb4 from the handshake on: 4-byte characters survive, and escaping knows the charset.
  client_->options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // An empty database or socket is passed as null, which means no default database and the
  // library's default socket; an empty string would be taken as a name.
  if (client_->real_connect(handle, host.c_str(), login.c_str(), password.c_str(),
                            database.empty() ? nullptr : database.c_str(),
                            static_cast<unsigned int>(port),
                            socket.empty() ? nullptr : socket.c_str(), 0) == nullptr) {
    // The message is copied before close, which frees the handle that holds it.
    const std::string error = client_->error(handle);
    client_->close(handle);
    throw VDatabase::ConnectException("Failed to connect to database: " + error,
                                      WINUTIL_LOCATION("", "MySQLDatabaseProvider::connect"));
  }
  // A lost connection surfaces as an error, for the reconnect handler to mend.
  const my_bool reconnect = 0;
  client_->options(handle, MYSQL_OPT_RECONNECT, &reconnect);
  // Must be set before execute(), which refuses to run without a connection.
  connection_ = handle;
  execute("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
  return 0;
}

bool MySQLDatabaseProvider::isConnected() { return connection_ != nullptr; }

// A dead connection gives false; having no connection at all raises an exception.
bool MySQLDatabaseProvider::ping() {
  MYSQL* c = connection("MySQLDatabaseProvider::ping");
  return client_->ping(c) == 0;
}

// Clearing the handle makes repeated calls harmless, including the one from the destructor.
void MySQLDatabaseProvider::disconnect() {
  if (connection_ != nullptr) {
    client_->close(connection_);
    connection_ = nullptr;
  }
}

std::string MySQLDatabaseProvider::version() {
  RecordSetPtr rows(query("select version()"));
  if (!rows->next()) {
    throw vexception("Unable to get MySQLDatabaseProvider version",
                     WINUTIL_LOCATION("", "MySQLDatabaseProvider::version"));
  }
  return rows->value(0, "", false);
}

std::string MySQLDatabaseProvider::providerName() { return "MySQL"; }

// Needs an open connection because the escaping depends on its character set.
std::string MySQLDatabaseProvider::escape(const std::string& text) {
  MYSQL* c = connection("MySQLDatabaseProvider::escape");
  // In the worst case each byte gains a backslash, and the library adds a NUL. For a'b that
  // reserves 7 bytes; 4 are used, and resize() cuts the rest.
  std::string out(text.size() * 2 + 1, '\0');
  const unsigned long n = client_->real_escape_string(c, &out[0], text.data(), text.size());
  out.resize(n);
  return out;
}

void MySQLDatabaseProvider::useDatabase(const std::string& database) {
  execute("USE " + backquoted(database));
}

// Returns 0 on success or the client's error code, leaving the exception to the caller. Callers
// check the connection first, because the handle goes straight to the library here.
unsigned int MySQLDatabaseProvider::send(const std::string& sql, const char* reconnectLine) {
  for (int attempt = 0;; ++attempt) {
    // Read again on each pass, since reconnecting replaces the handle.
    MYSQL* c = connection_;
    if (client_->real_query(c, sql.data(), sql.size()) == 0) return 0;
    const unsigned int error = client_->errno_(c);
    // Only the first attempt may reconnect, so a statement is sent at most twice and a second loss
    // is reported as an error.
    if ((error == kServerGone || error == kServerLost) && attempt == 0 &&
        reconnectHandler_ != nullptr) {
      winutil::logMessage(Info, "%s", reconnectLine);
      reconnectHandler_->reconnect(*this);
      // Raises an exception if the handler returned without restoring a connection.
      connection(reconnectLine);
      continue;
    }
    return error;
  }
}

void MySQLDatabaseProvider::execute(const std::string& sql) {
  connection("MySQLDatabaseProvider::execute");
  const MaskedStatement shown = maskStatement(sql);
  winutil::logMessage(Info, "MySQLDatabaseProvider Execute: %s", shown.text.c_str());
  const unsigned int error = send(sql, "MySQLDatabaseProvider::execute reconnect");
  if (error != 0) {
    // Server messages often quote part of the statement, so the secrets found while masking are
    // removed from that text too.
    throw vexception("Can't execute " + shown.text + ": MySql error " + std::to_string(error) +
                         ":" + scrubSecrets(lastError(), shown.secrets),
                     WINUTIL_LOCATION("", "MySQLDatabaseProvider::execute"));
  }
  // Rows nobody asked for would leave the connection out of step for the next statement.
  if (client_->field_count(connection_) > 0) {
    if (MYSQL_RES* unread = client_->store_result(connection_)) client_->free_result(unread);
  }
}

IDatabaseRecordSet* MySQLDatabaseProvider::query(const std::string& sql) {
  connection("MySQLDatabaseProvider::query");
  const MaskedStatement shown = maskStatement(sql);
  winutil::logMessage(Info, "MySQLDatabaseProvider Query: %s", shown.text.c_str());
  const unsigned int error = send(sql, "MySQLDatabaseProvider::query reconnect");
  if (error != 0) {
    throw vexception("Can't query " + shown.text + ": MySQLDatabaseProvider error " +
                         std::to_string(error) + ":" + scrubSecrets(lastError(), shown.secrets),
                     WINUTIL_LOCATION("", "MySQLDatabaseProvider::query"));
  }
  MYSQL_RES* result = client_->store_result(connection_);
  // A statement that yields no rows, such as an UPDATE, also ends here: it has run, but there is
  // no result to return.
  if (result == nullptr) {
    throw vexception("Can't get result for query " + shown.text + " MySQLDatabaseProvider error " +
                         scrubSecrets(lastError(), shown.secrets),
                     WINUTIL_LOCATION("", "MySQLDatabaseProvider::query"));
  }
  // store_result has already fetched all rows to the client, so other statements may run while the
  // caller reads them. The caller takes over the new object.
  return new VMySQLRecordSet(*client_, result);
}

void MySQLDatabaseProvider::replace(const std::string& /*deleteSql*/,
                                    const std::string& insertSql) {
  // Something must follow the keyword, and leading white space is not accepted.
  if (insertSql.size() <= 6 || !startsWithInsert(insertSql)) {
    throw vexception(
        "Can't execute replace(). Invalid INSERT request: " + maskStatement(insertSql).text,
        WINUTIL_LOCATION("", "MySQLDatabaseProvider::replace"));
  }
  // MySQL's REPLACE removes a row with the same key itself, which is why the delete statement is
  // not needed. "INSERT INTO t ..." becomes "REPLACE INTO t ...".
  execute("REPLACE" + insertSql.substr(6));
}

// MySQL accepts explicit values in an AUTO_INCREMENT column without a switch.
void MySQLDatabaseProvider::setIdentityInsert(const std::string& /*table*/) {}

std::int64_t MySQLDatabaseProvider::lastInsertId() {
  MYSQL* c = connection("MySQLDatabaseProvider::lastInsertId");
  return static_cast<std::int64_t>(client_->insert_id(c));
}

// The level rises only after the server has accepted the statement. commit() and rollback() lower
// it before sending, so it drops even when their statement fails.
void MySQLDatabaseProvider::begin() {
  execute("START TRANSACTION");
  ++transactionLevel_;
}

void MySQLDatabaseProvider::commit() {
  --transactionLevel_;
  execute("COMMIT");
}

void MySQLDatabaseProvider::rollback() {
  --transactionLevel_;
  execute("ROLLBACK");
}

// With this and commitIfBegun() empty, the transaction level reflects explicit begin(), commit()
// and rollback() calls alone.
void MySQLDatabaseProvider::beginIfNone(const std::string& /*name*/) {}

void MySQLDatabaseProvider::commitIfBegun() {}

std::int64_t MySQLDatabaseProvider::nextId(const std::string& /*table*/,
                                           const std::string& /*column*/) {
  execute("insert into ms_jet_counter(val) values( 0 )");
  // Must be read before the delete, which resets the connection's insert id. The delete then keeps
  // the newest row: after id 8, rows up to 7 go and 8 stays.
  const std::int64_t id = lastInsertId();
  execute("delete from ms_jet_counter where id < " + std::to_string(id));
  return id;
}

bool MySQLDatabaseProvider::tableExists(const std::string& table) {
  // Two layers of escaping, in this order: a_b becomes a\_b for LIKE, then a\\_b for the string
  // literal. The server's parser undoes the second, and LIKE sees an underscore that matches only
  // itself.
  RecordSetPtr rows(query("show tables like '" + escape(likeLiteral(table)) + "'"));
  // The server may compare without regard to case: the name must match exactly.
  std::string name;
  while (rows->next()) {
    if (rows->getValue(0, name, false) && name == table) return true;
  }
  return false;
}

int MySQLDatabaseProvider::transactionLevel() { return transactionLevel_; }

// Gives an empty string without a connection. The text belongs to the latest call on the handle,
// so it must be read before another statement is sent.
std::string MySQLDatabaseProvider::lastError() {
  return connection_ != nullptr ? std::string(client_->error(connection_)) : std::string();
}

void MySQLDatabaseProvider::setUserPassword(const std::string& login,
                                            const std::string& newPassword,
                                            const std::string& /*oldPassword*/) {
  // The session stays on the mysql database afterwards.
  execute("use mysql");
  const std::string user = escape(login);
  // MySQL keeps one account per user and host, so a login known at 'localhost' and '%' needs two
  // ALTER USER statements. The hosts are gathered first, and the result is released before the
  // accounts are changed.
  std::vector<std::string> hosts;
  {
    RecordSetPtr rows(query("SELECT Host FROM mysql.user WHERE User='" + user + "'"));
    std::string host;
    while (rows->next()) {
      if (rows->getValue(0, host, false)) hosts.push_back(host);
    }
  }
  // Without this check an unknown login would pass as a successful change.
  if (hosts.empty()) {
    throw vexception(
        "Unable to change the password of database login " + login + ": no such account",
        WINUTIL_LOCATION("", "MySQLDatabaseProvider::setUserPassword"));
  }
  const std::string password = escape(newPassword);
  for (const std::string& host : hosts) {
    execute("ALTER USER '" + user + "'@'" + escape(host) + "' IDENTIFIED BY '" + password + "'");
  }
  execute("FLUSH PRIVILEGES");
}

// The handler is not owned: it must outlive its use here. A null pointer turns reconnecting off,
// and a lost connection is then reported at once.
void MySQLDatabaseProvider::setReconnectHandler(IReconnectHandler* handler) {
  reconnectHandler_ = handler;
}

}  // namespace korvel_util
