// The database body that every driver derives from: the configuration it was opened with,
// the encrypter, the table-metadata cache and the one lock that guards them.
//
// Tables registered with column metadata records (Config::addMeta, addMeta) are described
// from the records; any other table is described by the driver (loadDomainMeta). Metadata is
// cached per exact table name for the life of the body and never refreshed.
//
// Thread safety: the cache and the driver's type mapping are used under one recursive lock,
// so a driver may call back into the body on the same thread. The getters take no lock.
// Failures raise through raiseError (Errors.h).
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

class SQLWEAVE_EXPORT ASDatabaseImp : public Reference {
 public:
  // Copies the configuration and reads its flags "AutoCommit", "ForcePrepareOnExec" and
  // "VarcharEncryptionAllowed". The encrypter may be null and must outlive the body.
  ASDatabaseImp(const Config& config, const Encrypter_t* encrypter);
  ~ASDatabaseImp() override;

  // Called once per record flagged identity while registered records become table
  // metadata; the result is not used.
  virtual bool noteIdentityColumn(const std::string& table, const std::string& column);

  // Registers (or replaces) the record array of `table`; the array is not copied. A table
  // already in the cache keeps its metadata.
  void addMeta(const std::string& table, const VornColumnMeta* records);
  // The (type code, ODBC SQL type) pair of a type code, as the driver maps it.
  DBTypePair getDBTypePair(DBType type);

  // A new instance of `table` over its cached metadata (described on first use).
  ASDomain domain(const std::string& table);

  const Config& config() const { return config_; }
  const Encrypter_t* encrypter() const { return encrypter_; }
  bool forcePrepareOnExec() const { return forcePrepareOnExec_; }
  bool getDefaultAutoCommit() const { return defaultAutoCommit_; }

 protected:
  bool isVarcharEncryptionAllowed() const { return varcharEncryptionAllowed_; }

  // The metadata of `table`: cached, else built from its registered records, else
  // described by the driver. A failure caches nothing. Call with the lock held.
  ASDomainMeta ensureDomainRegistered(const std::string& table);
  // Describes a table that has no registered records. The default raises
  // "No column metadata for table \"<table>\"."; drivers read the server's catalogue.
  virtual ASDomainMeta loadDomainMeta(const std::string& table);
  // The default answers the library's shared mapping (TypeMapping.h).
  virtual DBTypePair do_getDBTypePair(DBType type);

  std::recursive_mutex& mutex() { return mutex_; }

 private:
  Config config_;
  std::map<std::string, ASDomainMeta> domainCache_;  // guarded by mutex_
  bool varcharEncryptionAllowed_;
  const Encrypter_t* encrypter_;
  bool defaultAutoCommit_;
  bool forcePrepareOnExec_;
  // Guards domainCache_ and the driver's type mapping; the flags above are set once in the
  // constructor and read without it.
  std::recursive_mutex mutex_;
};

}  // namespace rdbms
