#include "registry/dba_sqlweave/PackageSeries.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "registry/dba_sqlweave/TableRows.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

rdbms::ASExpression intValue(std::int32_t value) {
  return rdbms::ASExpression(rdbms::Buffer_t<int, int>(value));
}


std::int32_t findFirst(Controller::RdbmsSession& session, const char* column,
                       const std::string& text) {
  PackageSeriesTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id;
  cursor.Project().where(attributeEquals(row.table[column], text));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  if (cursor.Fetch() != 1) return 0;
  return row.values.id.value();
}

}  // namespace

void PackageSeries::setPackageID(const std::string& value) {
  packageID_ = value;
  modified = true;
}

void PackageSeries::setXib10Name(const std::string& value) {
  xib10Name_ = value;
  modified = true;
}

void PackageSeries::setCommercialName(const std::string& value) {
  commercialName_ = value;
  modified = true;
}

bool PackageSeries::load(Controller::RdbmsSession& session) {
  PackageSeriesTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.xib_package_id << row.columns.xib10_name
                   << row.columns.commercial_name;
  cursor.Project().where(row.columns.id == intValue(id_));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  if (cursor.Fetch() != 1) return false;
  packageID_ = textOf(row.values.xib_package_id);
  xib10Name_ = textOf(row.values.xib10_name);
  commercialName_ = textOf(row.values.commercial_name);
  persistent = true;
  return true;
}

std::int32_t PackageSeries::insert(Controller::RdbmsSession& session) {
  checkNotRemoved();
  PackageSeriesTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.xib_package_id << row.columns.xib10_name
           << row.columns.commercial_name;
  row.values.id.SetNull();
  row.values.xib_package_id = packageID_;
  row.values.xib10_name = xib10Name_;
  row.values.commercial_name = commercialName_;
  session.execute(inserter);
  id_ = row.values.id.value();
  persistent = true;
  return id_;
}

std::int32_t PackageSeries::update(Controller::RdbmsSession& session) {
  checkPersistent();
  PackageSeriesTable row(session);
  rdbms::ASUpdater updater = row.table.updater();
  updater << row.columns.xib_package_id.assign(rdbms::DBVStr(packageID_))
          << row.columns.xib10_name.assign(rdbms::DBVStr(xib10Name_))
          << row.columns.commercial_name.assign(rdbms::DBVStr(commercialName_));
  updater.where(row.columns.id == intValue(id_));
  session.execute(updater);
  persistent = true;
  return id_;
}

void PackageSeries::remove(Controller::RdbmsSession& session) {
  checkPersistent();
  PackageSeriesTable row(session);
  rdbms::ASDeleter deleter = row.table.deleter();
  deleter.where(row.columns.id == intValue(id_));
  session.execute(deleter);
  removed = true;
}

std::int32_t PackageSeries::findByPackageID(Controller::RdbmsSession& session,
                                            const std::string& text) {
  return findFirst(session, "xib_package_id", text);
}

std::int32_t PackageSeries::findByXib10Name(Controller::RdbmsSession& session,
                                            const std::string& text) {
  return findFirst(session, "xib10_name", text);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
