// The database handle: hands out table instances over the body's cached metadata.
//
// A handle (Reference.h): copies share the body, and every table instance made by it keeps
// the body alive. Thread safety as for ASDatabaseImp.
#pragma once

#include "rdbms/Config.h"
#include "rdbms/DBType.h"
#include "rdbms/Encrypter_t.h"
#include "rdbms/Reference.h"
#include "rdbms/VornColumnMeta.h"
#include "rdbms/driver/ASDatabaseImp.h"
#include "rdbms/sqlweave_export.h"

#include <string>

namespace rdbms {

class ASDomain;

class SQLWEAVE_EXPORT ASDatabase {
 public:
  // Takes a share of a body made with `new` (by a driver factory).
  explicit ASDatabase(ASDatabaseImp& body);

  const Config& config() const { return ref_->config(); }
  const Encrypter_t* encrypter() const { return ref_->encrypter(); }
  bool forcePrepareOnExec() const { return ref_->forcePrepareOnExec(); }
  void addMeta(const std::string& table, const VornColumnMeta* records) {
    ref_->addMeta(table, records);
  }
  DBTypePair getDBTypePair(DBType type) { return ref_->getDBTypePair(type); }
  ASDomain domain(const std::string& table);

  ASDatabaseImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASDatabaseImp> ref_;
};

}  // namespace rdbms
