/*
 * Hands out sessions, statement builders, type mappings and table descriptions, each call taking
 * the object's mutex before it reaches the driver's do_ method. Table descriptions are kept in
 * domainCache_ by name, so a table is described by the driver at most once while its entry stays
 * there. Sessions made by a driver pass through setSessionAttributes, which gives them the
 * configured auto-commit mode before a caller sees them. The mutex is recursive because these
 * methods call one another while holding it.
 */
#include "rdbms/driver/ASDatabaseImp.h"

#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/Errors.h"
#include "rdbms/query/ASDomainImp.h"

namespace rdbms {

using Lock = std::lock_guard<std::recursive_mutex>;

ASDatabaseImp::ASDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : config_(config),
      varcharEncryptionAllowed_(false),
      encrypter_(encrypter),
      defaultAutoCommit_(false),
      forcePrepareOnExec_(false) {
  defaultAutoCommit_ = config_.get("AutoCommit", false);
  forcePrepareOnExec_ = config_.get("ForcePrepareOnExec", false);
  varcharEncryptionAllowed_ = config_.get("VarcharEncryptionAllowed", false);
}

ASDatabaseImp::~ASDatabaseImp() = default;

ASSession ASDatabaseImp::session() {
  Lock lock(mutex_);
  return do_session();
}

PlainSQLSession ASDatabaseImp::plainSQLSession() {
  Lock lock(mutex_);
  return do_plainSQLSession();
}

ASDeleter ASDatabaseImp::deleter(const ASDomain& table) {
  Lock lock(mutex_);
  return do_deleter(table);
}

ASInserter ASDatabaseImp::inserter(const ASDomain& table) {
  Lock lock(mutex_);
  return do_inserter(table);
}

ASInserter ASDatabaseImp::inserter(const ASDomain& table, const ASProject& select) {
  Lock lock(mutex_);
  return do_inserter(table, select);
}

ASUpdater ASDatabaseImp::updater(const ASDomain& table) {
  Lock lock(mutex_);
  return do_updater(table);
}

DBTypePair ASDatabaseImp::getDBTypePair(DBType type) {
  Lock lock(mutex_);
  return do_getDBTypePair(type);
}

DBTypePair ASDatabaseImp::getDBTypePair(int sqlType, int columnSize, int decimalDigits) {
  Lock lock(mutex_);
  return do_getDBTypePair(sqlType, columnSize, decimalDigits);
}

StrBinding_t ASDatabaseImp::getStringsBindingType() {
  Lock lock(mutex_);
  return do_getStringsBindingType();
}

void ASDatabaseImp::addMeta(const std::string& table, const VornColumnMeta* records) {
  Lock lock(mutex_);
  config_.addMeta(table, records);
}

ASDomain ASDatabaseImp::domain(const std::string& table) {
  // This lock is taken again on the same thread by session() and by the two-argument overload; a
  // plain mutex would deadlock here.
  Lock lock(mutex_);
  // A session is opened even for a cached table: a driver may rely on it.
  return domain(table, session());
}

ASDomain ASDatabaseImp::domain(const std::string& table, const ASSession& session) {
  Lock lock(mutex_);
  ASDomainMeta meta = ensureDomainRegistered(table, session);
  return ASDomain(*new ASDomainImp(meta, ASDatabase(*this)));
}

void ASDatabaseImp::reseedTableIdentity(ASSession& session, const std::string& table,
                                        unsigned value) {
  Lock lock(mutex_);
  // Going through domain() also registers the table, so a first reseed may load its description
  // over the caller's session.
  ASDomainMeta meta = domain(table, session).getMeta();
  bool identity = false;
  // The loop stops at the first identity column. A table without attributes never enters it and is
  // refused below, before the driver is asked to do anything.
  for (unsigned i = 0; i < meta.attributesAmount() && !identity; ++i) {
    identity = meta[i].isIdentity();
  }
  if (!identity) {
    reportError(kErrorGeneric,
                "Cannot reseed table '" + table + "' because it does not have identity field.");
  }
  do_reseedTableIdentity(session, table, value);
}

void ASDatabaseImp::setSessionAttributes(ASSession session) {
  Lock lock(mutex_);
  session.setAutoCommit(defaultAutoCommit_);
}

ASSession ASDatabaseImp::session(ASSessionImp& body) {
  ASSession handle(body);
  setSessionAttributes(handle);
  return handle;
}

PlainSQLSession ASDatabaseImp::plainSQLSession(ASSessionImp& body) {
  ASSession handle(body);
  setSessionAttributes(handle);
  return handle.toPlain();
}

// Looks in the cache first, then in the records configured for the table, and asks the driver only
// when both lack it. The caller must hold the mutex, since the cache is read and changed here
// without a lock.
ASDomainMeta ASDatabaseImp::ensureDomainRegistered(const std::string& table,
                                                   const ASSession& session) {
  auto cached = domainCache_.find(table);
  // A cached entry wins over the configuration: records given to addMeta for a table count only if
  // they arrive before its first lookup.
  if (cached != domainCache_.end()) return cached->second;
  const Config::VornMeta& registered = config_.getVornMeta();
  auto records = registered.find(table);
  ASDomainMeta meta(table);
  if (records != registered.end()) {
    meta.setVornMeta(records->second, *this);
  } else {
    meta = loadDomainMeta(table, session);
  }
  // Stored only once the description is complete; if loading raises, no entry remains and the next
  // call tries again.
  domainCache_.emplace(table, meta);
  return meta;
}

}  // namespace rdbms
