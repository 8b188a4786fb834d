/*
 * Passes database calls through ref_ to an ASDatabaseImp, which answers for configuration, type
 * mapping and string binding and makes the sessions, domains and statement builders. The body is
 * either loaded for a configuration by loadDriverDatabase or handed in by reference, so dialect
 * differences stay behind it.
 */
#include "rdbms/ASDatabase.h"

#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/driver/ASDatabaseImp.h"
#include "rdbms/driver/LibraryHandle.h"

namespace rdbms {

ASDatabase::ASDatabase(const Config& config, const Encrypter_t* encrypter)
    : ref_(*loadDriverDatabase(config, encrypter)) {}

// The Config, made with an empty VornMeta, is a temporary that ends when the delegated constructor
// returns, so whatever the body keeps of it must be a copy.
ASDatabase::ASDatabase(const std::map<std::string, std::string>& parameters,
                       const Encrypter_t* encrypter)
    : ASDatabase(Config(parameters, Config::VornMeta()), encrypter) {}

ASDatabase::ASDatabase(ASDatabaseImp& body) : ref_(body) {}
ASDatabase::ASDatabase(const ASDatabase& other) = default;
ASDatabase::ASDatabase(ASDatabase&& other) noexcept = default;
ASDatabase& ASDatabase::operator=(const ASDatabase& other) = default;
ASDatabase& ASDatabase::operator=(ASDatabase&& other) noexcept = default;
ASDatabase::~ASDatabase() = default;

const Config& ASDatabase::config() const { return ref_->config(); }
// A reference into the body's configuration, not a copy, so it must not be used after the body is
// gone.
const Config::Data& ASDatabase::getParameters() const { return ref_->config().data(); }
const Encrypter_t* ASDatabase::encrypter() const { return ref_->encrypter(); }
bool ASDatabase::forcePrepareOnExec() const { return ref_->forcePrepareOnExec(); }
std::string ASDatabase::DBMSName() const { return ref_->DBMSName(); }
void ASDatabase::addMeta(const std::string& table, const VornColumnMeta* records) {
  ref_->addMeta(table, records);
}
DBTypePair ASDatabase::getDBTypePair(DBType type) const { return ref_->getDBTypePair(type); }
DBTypePair ASDatabase::getDBTypePair(int sqlType, int columnSize, int decimalDigits) const {
  return ref_->getDBTypePair(sqlType, columnSize, decimalDigits);
}
StrBinding_t ASDatabase::getStringsBindingType() const { return ref_->getStringsBindingType(); }

// An ODBCSessionImp connects while it is constructed, so where the driver makes a new one here, a
// failed connection surfaces from this call rather than from the first statement.
ASSession ASDatabase::session() { return ref_->session(); }
PlainSQLSession ASDatabase::plainSQLSession() { return ref_->plainSQLSession(); }
ASDomain ASDatabase::domain(const std::string& table) { return ref_->domain(table); }
ASDomain ASDatabase::domain(const std::string& table, const ASSession& session) {
  return ref_->domain(table, session);
}
// No session is given to the builders here; the ODBC ones take it at execute and prepare again
// when its connection differs from the last one used.
ASDeleter ASDatabase::deleter(const ASDomain& table) { return ref_->deleter(table); }
ASInserter ASDatabase::inserter(const ASDomain& table) { return ref_->inserter(table); }
// In an ODBCInserterImp the text of `select` takes the place of the VALUES list.
ASInserter ASDatabase::inserter(const ASDomain& table, const ASProject& select) {
  return ref_->inserter(table, select);
}
ASUpdater ASDatabase::updater(const ASDomain& table) { return ref_->updater(table); }
void ASDatabase::reseedTableIdentity(ASSession& session, const std::string& table, unsigned value) {
  ref_->reseedTableIdentity(session, table, value);
}

}  // namespace rdbms
