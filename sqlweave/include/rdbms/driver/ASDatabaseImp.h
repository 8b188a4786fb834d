// The database body that every driver derives from: the configuration it was opened with,
// the encrypter, the table-metadata cache and the one lock that guards them, with the
// driver's operations as virtual slots (the order is part of the plug-in contract).
//
// Tables registered with column metadata records (Config::addMeta, addMeta) are described
// from the records; any other table is described by the driver (loadDomainMeta). Metadata is
// cached per exact table name for the life of the body and never refreshed.
//
// Thread safety: the public operations that reach the driver or the cache run under one
// recursive lock, so a driver may call back into the body on the same thread. The getters
// and DBMSName take no lock. Failures raise rdbms::Error (Errors.h).
#pragma once

#include "rdbms/ASDomainMeta.h"
#include "rdbms/Config.h"
#include "rdbms/DBType.h"
#include "rdbms/Encrypter_t.h"
#include "rdbms/Reference.h"
#include "rdbms/VornColumnMeta.h"
#include "rdbms/sqlweave_export.h"

#include <map>
#include <mutex>
#include <string>

namespace rdbms {

class ASDomain;
class ASProject;
class ASSession;
class ASSessionImp;
class PlainSQLSession;
class ASInserter;
class ASUpdater;
class ASDeleter;

class SQLWEAVE_EXPORT ASDatabaseImp : public Reference {
 public:
  // Copies the configuration and reads its flags "AutoCommit", "ForcePrepareOnExec" and
  // "VarcharEncryptionAllowed". The encrypter may be null and must outlive the body.
  ASDatabaseImp(const Config& config, const Encrypter_t* encrypter);
  ~ASDatabaseImp() override;

  // Called once per record flagged identity while registered records become table
  // metadata; the result is not used.
  virtual bool registerIdentityColumn(const std::string& table, const std::string& column) = 0;
  // The database product's name.
  virtual std::string DBMSName() = 0;

  // Each of these takes the lock around the driver's slot.
  ASSession session();
  PlainSQLSession plainSQLSession();
  ASDeleter deleter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table, const ASProject& select);
  ASUpdater updater(const ASDomain& table);
  DBTypePair getDBTypePair(DBType type);
  DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits);
  StrBinding_t getStringsBindingType();

  // A new instance of `table` over its cached metadata (described on first use). The form
  // without a session opens one first, under the lock.
  ASDomain domain(const std::string& table);
  ASDomain domain(const std::string& table, const ASSession& session);
  // Fails with code 1000 before the driver is asked when the table has no identity column.
  void reseedTableIdentity(ASSession& session, const std::string& table, unsigned value);
  // Registers (or replaces) the record array of `table`; the array is not copied. A table
  // already in the cache keeps its metadata.
  void addMeta(const std::string& table, const VornColumnMeta* records);

  const Config& config() const { return config_; }
  const Encrypter_t* encrypter() const { return encrypter_; }
  bool forcePrepareOnExec() const { return forcePrepareOnExec_; }
  bool getDefaultAutoCommit() const { return defaultAutoCommit_; }

 protected:
  // Applied to every new session once, before its caller gets it; the default sets the
  // session's auto-commit mode to "AutoCommit".
  virtual void setSessionAttributes(ASSession session);
  // Describes a table that has no registered records, reading the server's catalogue
  // through `session`.
  virtual ASDomainMeta loadDomainMeta(const std::string& table, ASSession session) = 0;
  virtual ASSession do_session() = 0;
  virtual PlainSQLSession do_plainSQLSession() = 0;
  virtual ASDeleter do_deleter(const ASDomain& table) = 0;
  virtual ASInserter do_inserter(const ASDomain& table, const ASProject& select) = 0;
  virtual ASInserter do_inserter(const ASDomain& table) = 0;
  virtual ASUpdater do_updater(const ASDomain& table) = 0;
  virtual DBTypePair do_getDBTypePair(int sqlType, int columnSize, int decimalDigits) = 0;
  virtual DBTypePair do_getDBTypePair(DBType type) = 0;
  virtual StrBinding_t do_getStringsBindingType() = 0;
  virtual void do_reseedTableIdentity(ASSession& session, const std::string& table,
                                      unsigned value) = 0;

  // For a driver's do_session and do_plainSQLSession: wrap a new session body in a handle
  // and apply setSessionAttributes.
  ASSession session(ASSessionImp& body);
  PlainSQLSession plainSQLSession(ASSessionImp& body);

  bool isVarcharEncryptionAllowed() const { return varcharEncryptionAllowed_; }
  // The metadata of `table`: cached, else built from its registered records, else
  // described by the driver. A failure caches nothing. Call with the lock held.
  ASDomainMeta ensureDomainRegistered(const std::string& table, const ASSession& session);

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  Config config_;                                    // the meta map guarded by mutex_
  std::map<std::string, ASDomainMeta> domainCache_;  // guarded by mutex_
  bool varcharEncryptionAllowed_;
  const Encrypter_t* encrypter_;
  bool defaultAutoCommit_;
  bool forcePrepareOnExec_;
  // Guards domainCache_, the registered metadata and the driver's shared state; the flags
  // above are set once in the constructor and read without it.
  std::recursive_mutex mutex_;
};

}  // namespace rdbms
