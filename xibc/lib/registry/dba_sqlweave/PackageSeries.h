// One row of "xib_package_series": the group of all versions of one package. Held by value by
// the package and package configuration database objects; its operations run on the session
// the owner passes and never commit.
#pragma once

#include "registry/dba_sqlweave/DBObject.h"
#include "xib/Controller/Transaction.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class PackageSeries : public DBObject {
 public:
  explicit PackageSeries(std::int32_t id = 0) : id_(id) {}

  std::int32_t getId() const { return id_; }
  const std::string& getPackageID() const { return packageID_; }
  const std::string& getXib10Name() const { return xib10Name_; }
  const std::string& getCommercialName() const { return commercialName_; }
  void setPackageID(const std::string& value);
  void setXib10Name(const std::string& value);
  void setCommercialName(const std::string& value);

  // The row with this record's id; false (nothing changed) when there is none.
  bool load(Controller::RdbmsSession& session);
  // The row with this record's id as another statement read it.
  void takeRow(const std::string& packageID, const std::string& xib10Name,
               const std::string& commercialName);
  // A new row; returns the id the database gave it.
  std::int32_t insert(Controller::RdbmsSession& session);
  std::int32_t update(Controller::RdbmsSession& session);
  void remove(Controller::RdbmsSession& session);

  // Inserts the row, or, when a concurrent transaction stored a series of the same package ID
  // first, takes that series' id (`inserted` false; the record's other fields are then not the
  // row's).
  std::int32_t findOrInsert(Controller::RdbmsSession& session, bool& inserted);

  // The id of the first series whose package ID equals `text`, or of the first series of a
  // package without ID whose name equals `text`; 0 for none.
  static std::int32_t findByPackageID(Controller::RdbmsSession& session, const std::string& text);
  static std::int32_t findByXib10Name(Controller::RdbmsSession& session, const std::string& text);

 private:
  std::int32_t id_;
  std::string packageID_;
  std::string xib10Name_;
  std::string commercialName_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
