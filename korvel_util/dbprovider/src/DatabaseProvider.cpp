/*
 * Chooses the database provider by name, holds record sets by reference count, and restarts the
 * shared identifier counter. DatabaseProviderPtr obtains its provider through
 * CreateDatabaseProvider, so an unsupported name fails in the constructor. reseedCounterTable
 * works through the provider interface alone and reads its rows through RecordSetPtr.
 */
#include "dbprovider/IDatabaseProvider.h"
#include "dbprovider/MySQLDatabaseProvider.h"
#include "dbprovider/SqlText.h"
#include "winutil/KorvelSrvClient.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace korvel_util {

VDatabase::ConnectException::~ConnectException() = default;

IReconnectHandler::~IReconnectHandler() = default;

IDatabaseProvider::~IDatabaseProvider() = default;

void IDatabaseProvider::setReconnectHandler(IReconnectHandler* /*handler*/) {}

// The default is returned whenever getValue reports no value, even if it has written to `out`.
std::string IDatabaseRecordSet::value(int index, const std::string& defaultValue,
                                      bool emptyIsNull) {
  std::string out;
  return getValue(index, out, emptyIsNull) ? out : defaultValue;
}

// An empty name means MySQL. The comparison is case-sensitive, so "mysql" is refused as unknown.
std::unique_ptr<IDatabaseProvider> CreateDatabaseProvider(const std::string& name) {
  if (name.empty() || name == "MySQL") return std::make_unique<MySQLDatabaseProvider>();
  if (name == "MSSQL" || name == "Jet") {
    throw winutil::vexception("Database provider " + name + " is not available in this build",
                              WINUTIL_LOCATION("", "CreateDatabaseProvider"));
  }
  throw winutil::vexception("Unable to build database provider " + name,
                            WINUTIL_LOCATION("", "CreateDatabaseProvider"));
}

DatabaseProviderPtr::DatabaseProviderPtr(const std::string& name)
    : provider_(CreateDatabaseProvider(name)) {}

DatabaseProviderPtr::DatabaseProviderPtr()
    : DatabaseProviderPtr(winutil::getServiceSetting("KORVEL_DATABASE_PROVIDER_NAME", "MySQL")) {}

DatabaseProviderPtr::~DatabaseProviderPtr() = default;

RecordSetPtr::RecordSetPtr(IDatabaseRecordSet* recordSet) : recordSet_(recordSet) {
  // Takes a reference of its own, which the destructor gives back; a null record set is allowed
  // here.
  if (recordSet_ != nullptr) recordSet_->addRef();
}

RecordSetPtr::~RecordSetPtr() {
  if (recordSet_ != nullptr) recordSet_->release();
}

// Needs a non-null record set, unlike the constructor and destructor.
std::string RecordSetPtr::text(int column) const { return recordSet_->value(column, "", true); }

namespace {

// The panel's tables whose identifiers come from the counter, with their identifier columns.
constexpr const char* kCountedTables[][2] = {
    {"clients", "pool_id"},  {"ip_pool", "id"},        {"limits", "id"},
    {"parameters", "id"},    {"permissions", "id"},    {"repository", "rep_id"},
    {"tmpldata", "tmpl_id"}, {"ms_jet_counter", "id"},
};

}  // namespace

// Replaces the counter's content with one row above the highest identifier in use: with maxima 41
// and 57 the new row is (58, 0), and with no identifiers at all (1, 0).
void reseedCounterTable(IDatabaseProvider& provider) {
  long long highest = 0;
  for (const auto& entry : kCountedTables) {
    try {
      RecordSetPtr rows(
          provider.query("select max(" + backquoted(entry[1]) + ") from " + backquoted(entry[0])));
      if (rows->next()) {
        // On an empty table max() gives one row holding NULL; its text is empty and strtoll turns
        // that into 0.
        highest = std::max(highest, std::strtoll(rows.text(0).c_str(), nullptr, 10));
      }
    } catch (const std::exception&) {
      // A table this database lacks has no identifiers to stay above.
    }
  }
  // Deleted after the loop, because the counter table's own highest identifier counts as well.
  provider.execute("delete from ms_jet_counter");
  provider.setIdentityInsert("ms_jet_counter");
  // strtoll stops at LLONG_MAX, where adding 1 would overflow, so that value is kept as it is.
  provider.execute("insert into ms_jet_counter(" + backquoted("id") + ", " + backquoted("val") +
                   ") values( " + std::to_string(highest < LLONG_MAX ? highest + 1 : highest) +
                   ", 0 )");
  provider.setIdentityInsert("");
}

}  // namespace korvel_util
