/*
 * Keeps a package series record in step with its row in the xib_package_series table. Setters
 * change the fields in memory, insert and update write them out, and load or takeRow fill them
 * from a stored row. The look-ups return an id, or 0 for no match, which PackageDBOImp takes as no
 * series yet. findOrInsert pairs insert with a locking read so that concurrent imports end up
 * sharing one row. Statements run in the caller's session and are not committed here.
 */
#include "registry/dba_sqlweave/PackageSeries.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSession.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/Errors.h"
#include "registry/dba_sqlweave/TableRows.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

// A look-up after a refused insert that still finds nothing (the other transaction's row was
// removed again) is retried this often before the refusal is raised.
constexpr int kInsertAttempts = 3;

// MariaDB reports a duplicate key as a constraint failure with its own error number.
bool isDuplicateKey(const rdbms::Error& failure) {
  constexpr std::int32_t kDuplicateEntry = 1062;
  // A constraint failure with another native number, such as a broken foreign key, is not taken
  // for a duplicate.
  return failure.code() == rdbms::kErrorDuplicateKey ||
         (failure.code() == rdbms::kErrorConstraint && failure.hasNativeError() &&
          failure.nativeError() == kDuplicateEntry);
}

rdbms::ASExpression intValue(std::int32_t value) {
  return rdbms::ASExpression(rdbms::Buffer_t<int, int>(value));
}

// The select sets no order, so if several rows match, the database decides which id comes back.
std::int32_t findFirst(Controller::RdbmsSession& session, const char* column,
                       const std::string& text, bool namedSeriesOnly = false) {
  PackageSeriesTable row(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << row.columns.id;
  rdbms::ASExpression condition = attributeEquals(row.table[column], text);
  // Compares two columns of the same row: for the name "blog", a series with ID "blog" and name
  // "blog" matches, one with ID "app-17" and name "blog" does not.
  if (namedSeriesOnly) {
    condition = condition && (row.columns.xib_package_id == row.columns.xib10_name);
  }
  cursor.Project().where(condition);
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

// Reads by id_, which must be set before; when no row has that id the fields stay as they were.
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

// Takes values a caller's own select has already read, which saves a query; id_ is left alone and
// must come from the constructor.
void PackageSeries::takeRow(const std::string& packageID, const std::string& xib10Name,
                            const std::string& commercialName) {
  packageID_ = packageID;
  xib10Name_ = xib10Name;
  commercialName_ = commercialName;
  persistent = true;
}

std::int32_t PackageSeries::insert(Controller::RdbmsSession& session) {
  checkNotRemoved();
  PackageSeriesTable row(session);
  rdbms::ASInserter inserter = row.table.inserter();
  inserter << row.columns.id << row.columns.xib_package_id << row.columns.xib10_name
           << row.columns.commercial_name;
  // A null id lets the database assign the key, which is read back from this same buffer after the
  // insert.
  row.values.id.SetNull();
  row.values.xib_package_id = packageID_;
  row.values.xib10_name = xib10Name_;
  row.values.commercial_name = commercialName_;
  session.execute(inserter);
  // Set after the execute, so an insert that throws leaves the record unchanged and findOrInsert
  // can try it again.
  id_ = row.values.id.value();
  persistent = true;
  return id_;
}

std::int32_t PackageSeries::update(Controller::RdbmsSession& session) {
  checkPersistent();
  PackageSeriesTable row(session);
  rdbms::ASUpdater updater = row.table.updater();
  // All three columns are written, whichever of them changed.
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
  // Only a series made for a package without an ID is known by its name (its package ID is
  // that name); another vendor's series of the same name is not.
  return findFirst(session, "xib10_name", text, true);
}

// When inserted stays false, just the package ID is known to match: the names held here may differ
// from the stored ones, so the caller must reload them.
std::int32_t PackageSeries::findOrInsert(Controller::RdbmsSession& session, bool& inserted) {
  inserted = false;
  for (int attempt = 1;; ++attempt) {
    try {
      insert(session);
      inserted = true;
      return id_;
    } catch (const rdbms::Error& failure) {
      // With a limit of 3, the first two duplicates lead to a look-up and the third is rethrown;
      // any other error leaves at once.
      if (!isDuplicateKey(failure) || attempt >= kInsertAttempts) throw;
    }
    // Another transaction committed this series between our look-up and our insert. Our
    // snapshot predates it: only a locking read sees the committed row.
    rdbms::ASCursor read = session.asSession().toPlain().cursor(
        "SELECT id FROM xib_package_series WHERE xib_package_id = ? LOCK IN SHARE MODE",
        {rdbms::DBVStr(packageID_)});
    const bool found = read.Fetch() == 1;
    const int id = found ? rdbms::Buffer_t<int, int>(read[0]).value() : 0;
    read.close();
    if (found) {
      // The shared lock lasts until the transaction ends, so the series cannot be deleted before
      // the caller's package row refers to it.
      id_ = id;
      persistent = true;
      return id_;
    }
  }
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
