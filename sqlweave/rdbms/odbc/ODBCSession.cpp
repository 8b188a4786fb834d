#include "rdbms/driver/ODBCSession.h"

#include "rdbms/Errors.h"

#include <cctype>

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
void ConnectionStringBuilder::driver(const std::string& value) {
  append("Driver", value.empty() ? defaultDriver() : value);
}
void ConnectionStringBuilder::database(const std::string& value) { append("Database", value); }

void ConnectionStringBuilder::clear() {
  result_.clear();
  masked_.clear();
}

std::string ConnectionStringBuilder::quoteValue(const std::string& value) {
  if (value.find_first_of(";{}") == std::string::npos) return value;
  std::string quoted = "{";
  for (const char c : value) {
    quoted += c;
    if (c == '}') quoted += '}';
  }
  return quoted + "}";
}

void ConnectionStringBuilder::append(const std::string& key, const std::string& value) {
  const std::string entry = key + "=" + quoteValue(value) + ";";
  result_ += entry;
  masked_ += entry;
}

void ConnectionStringBuilder::appendSecret(const std::string& key, const std::string& value) {
  result_ += key + "=" + quoteValue(value) + ";";
  masked_ += key + "=***;";
}

std::string ConnectionStringBuilder::maskPasswords(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t equals = text.find('=', pos);
    if (equals == std::string::npos) {
      out += text.substr(pos);
      break;
    }
    std::string key = text.substr(pos, equals - pos);
    std::string lower;
    for (const char c : key) {
      if (!std::isspace(static_cast<unsigned char>(c))) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    // The value runs to the next ';', or past a braced part with "}}" standing for '}'.
    std::size_t end = equals + 1;
    if (end < text.size() && text[end] == '{') {
      ++end;
      while (end < text.size()) {
        if (text[end] == '}') {
          if (end + 1 < text.size() && text[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
    }
    end = text.find(';', end);
    if (end == std::string::npos) end = text.size();
    out += key + "=";
    out +=
        (lower == "pwd" || lower == "password") ? "***" : text.substr(equals + 1, end - equals - 1);
    if (end < text.size()) out += ";";
    pos = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
ODBCSessionImp::ODBCSessionImp(ODBCDatabaseBase& database, ConnectionStringBuilder* builder)
    : ASSessionImp(database), builder_(builder), database_(database), dbc_(connect()) {}

ODBCSessionImp::~ODBCSessionImp() = default;

std::string ODBCSessionImp::buildConnectionString(std::string& masked) {
  const Config& config = database_.config();
  ConnectionStringBuilder& b = *builder_;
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
  b.options();
  const std::string tail = config.get("ConnStr", "");
  masked = b.maskedResult() + ConnectionStringBuilder::maskPasswords(tail);
  return b.result() + tail;
}

DBCHandle ODBCSessionImp::connect() {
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

void ODBCSessionImp::do_reinit() {
  DBCHandle fresh = connect();
  dbc_ = fresh;
  dbc_.setAutoCommit(getAutoCommit());
}

}  // namespace rdbms
