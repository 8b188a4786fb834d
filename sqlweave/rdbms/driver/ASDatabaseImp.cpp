#include "rdbms/driver/ASDatabaseImp.h"

#include "rdbms/ASDatabase.h"
#include "rdbms/ASDomain.h"
#include "rdbms/Errors.h"
#include "rdbms/TypeMapping.h"
#include "rdbms/query/ASDomainImp.h"

namespace rdbms {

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

bool ASDatabaseImp::noteIdentityColumn(const std::string&, const std::string&) { return false; }

void ASDatabaseImp::addMeta(const std::string& table, const VornColumnMeta* records) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  config_.addMeta(table, records);
}

DBTypePair ASDatabaseImp::getDBTypePair(DBType type) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return do_getDBTypePair(type);
}

DBTypePair ASDatabaseImp::do_getDBTypePair(DBType type) { return rdbms::getDBTypePair(type); }

ASDomain ASDatabaseImp::domain(const std::string& table) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ASDomainMeta meta = ensureDomainRegistered(table);
  return ASDomain(*new ASDomainImp(meta, ASDatabase(*this)));
}

ASDomainMeta ASDatabaseImp::ensureDomainRegistered(const std::string& table) {
  auto cached = domainCache_.find(table);
  if (cached != domainCache_.end()) return cached->second;
  const Config::VornMeta& registered = config_.getVornMeta();
  auto records = registered.find(table);
  ASDomainMeta meta(table);
  if (records != registered.end()) {
    meta.setVornMeta(records->second, *this);
  } else {
    meta = loadDomainMeta(table);
  }
  domainCache_.emplace(table, meta);
  return meta;
}

ASDomainMeta ASDatabaseImp::loadDomainMeta(const std::string& table) {
  raiseError(kErrorGeneric, "No column metadata for table \"" + table + "\".");
}

}  // namespace rdbms
