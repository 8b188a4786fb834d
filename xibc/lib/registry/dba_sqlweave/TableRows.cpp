/*
 * Checks text lengths against column widths, and defines the members of the row classes from the
 * column lists in the header. The checks return normally when a text fits and throw a message
 * naming the item and its limit when it does not. The row classes never call them, so code that
 * fills the buffers must do so first if it wants that message. Each row class opens its table,
 * looks up its attributes in it, then ties each attribute to a buffer in its own `values`; that
 * tie belongs to the object, so assignment moves values only.
 */
#include "registry/dba_sqlweave/TableRows.h"

#include "utils/TextLength.h"
#include "xib/Util/Exception.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

// Both limits are inclusive: a 64-character name passes and one of 65 throws. The name is checked
// first, so the message about the value can quote it in full. `password` changes only the wording,
// not the limit, because `storedLength` already measures the encrypted form.
void checkSettingFits(const std::string& name, std::size_t storedLength, bool password) {
  const std::size_t nameLength = Util::utf16Length(name);
  if (nameLength > kSettingNameWidth) {
    XIB_THROW("The setting name '" + name.substr(0, kSettingNameWidth) + "...' is " +
              std::to_string(nameLength) + " characters long; the limit is " +
              std::to_string(kSettingNameWidth) + " characters.");
  }
  if (storedLength > kSettingValueWidth) {
    // By the estimate in the message, a password of 2970 characters takes about 2970 * 4/3 + 40 =
    // 4000, so that is roughly the longest that fits.
    XIB_THROW("The value of setting '" + name + "' is too long: " +
              (password ? "encrypted, it takes " : "it takes ") + std::to_string(storedLength) +
              " characters; the limit is " + std::to_string(kSettingValueWidth) + " characters" +
              (password ? " (a password value takes about 4/3 of its length "
                          "plus 40 characters when encrypted)."
                        : "."));
  }
}

// Works on the text as it will be stored, so a password must be encrypted before the call; passing
// the plain text would measure too short a value.
void checkSettingFits(const std::string& name, const std::string& storedValue, bool password) {
  Util::checkSettingText(name, storedValue);
  checkSettingFits(name, Util::utf16Length(storedValue), password);
}

// Validity comes before length because a UTF-16 length has a meaning only for well-formed UTF-8.
// The message gives `what` and the two numbers but never the text itself, which may be very long.
void checkTextFits(const std::string& what, const std::string& text, std::size_t width) {
  if (!Util::isUtf8(text)) XIB_THROW(what + " is not valid UTF-8 text.");
  const std::size_t length = Util::utf16Length(text);
  if (length > width) {
    XIB_THROW(what + " is too long: it takes " + std::to_string(length) +
              " characters; the limit is " + std::to_string(width) + " characters.");
  }
}

// The name is proved valid before anything else, since the later messages quote it as it stands.
// The value is left to checkTextFits, under a label built from `kind` and the name.
void checkNamedValueFits(const char* kind, const std::string& name, const std::string& value,
                         std::size_t nameWidth, std::size_t valueWidth) {
  if (!Util::isUtf8(name)) {
    // The raw bytes are not valid text here, so the message shows them through printableText.
    XIB_THROW(std::string("The ") + kind + " name '" + Util::printableText(name) +
              "' is not valid UTF-8 text.");
  }
  const std::size_t nameLength = Util::utf16Length(name);
  if (nameLength > nameWidth) {
    XIB_THROW(std::string("The ") + kind + " name '" + name.substr(0, nameWidth) + "...' is " +
              std::to_string(nameLength) + " characters long; the limit is " +
              std::to_string(nameWidth) + " characters.");
  }
  checkTextFits(std::string("The value of ") + kind + " '" + name + "'", value, valueWidth);
}

// The same for every kind of column.
#define XIB_ROW_EACH(LIST, F) LIST(F, F, F, F, F)
// The column name is the list entry turned into a string: W(op_name, 128) becomes
// op_name(table["op_name"]), so renaming an entry changes the column that is looked up. The width
// falls into the variadic part and is ignored. The trailing comma lets `count` follow as the last
// initializer.
#define XIB_ROW_INIT(name, ...) name(table[#name]),
// Ties the attribute to the buffer inside this very object, so the buffer must stay in place for
// as long as the attribute is used.
#define XIB_ROW_BIND(name, ...) columns.name.bind(values.name);
#define XIB_ROW_ASSIGN(name, ...) values.name.assign(other.values.name);
#define XIB_ROW_PROJECT(name, ...) cursor.Project() << columns.name;

// Generates the members of one row class. `table` is initialized before `columns`, following their
// declaration order in the class, because the attributes are looked up in it. Both constructors
// must call bindColumns(), or fetched values would have no buffer to land in. The count is bound
// and assigned with the rest but not projected: SQL does not let an aggregate stand beside plain
// columns without grouping.
#define XIB_ROW_DEFINE(Class, LIST, tableName)                                                    \
  const char* const Class::TABLE = tableName;                                                     \
  Class::Columns::Columns(const rdbms::ASDomain& table)                                           \
      : XIB_ROW_EACH(LIST, XIB_ROW_INIT) count(table.Count()) {}                                  \
  Class::Class(Controller::RdbmsSession session) : table(session.domain(TABLE)), columns(table) { \
    bindColumns();                                                                                \
  }                                                                                               \
  Class::Class(const rdbms::ASDomain& domain) : table(domain.clone()), columns(table) {           \
    bindColumns();                                                                                \
  }                                                                                               \
  Class& Class::operator=(const Class& other) {                                                   \
    if (this != &other) {                                                                         \
      XIB_ROW_EACH(LIST, XIB_ROW_ASSIGN)                                                          \
      values.count.assign(other.values.count);                                                    \
    }                                                                                             \
    return *this;                                                                                 \
  }                                                                                               \
  Class::~Class() = default;                                                                      \
  void Class::projectColumns(rdbms::ASCursor& cursor) const {                                     \
    XIB_ROW_EACH(LIST, XIB_ROW_PROJECT)                                                           \
  }                                                                                               \
  void Class::bindColumns() {                                                                     \
    XIB_ROW_EACH(LIST, XIB_ROW_BIND)                                                              \
    columns.count.bind(values.count);                                                             \
  }

// Class, column list and table name must belong together; the compiler cannot notice a list paired
// with the wrong table. The table name need not resemble the class name: ResourceLinkTable reads
// xib_resource_adjacency_list.
XIB_ROW_DEFINE(ApplicationTable, XIB_ROWS_APPLICATION, "xib_application")
XIB_ROW_DEFINE(PackageConfigurationTable, XIB_ROWS_PACKAGE_CONFIGURATION,
               "xib_package_configuration")
XIB_ROW_DEFINE(PackageGlobalSettingTable, XIB_ROWS_PACKAGE_GLOBAL_SETTING,
               "xib_package_global_setting")
XIB_ROW_DEFINE(PackageResourceConfigurationTable, XIB_ROWS_PACKAGE_RESOURCE_CONFIGURATION,
               "xib_package_resource_configuration")
XIB_ROW_DEFINE(PackageResourceSettingTable, XIB_ROWS_PACKAGE_RESOURCE_SETTING,
               "xib_package_resource_setting")
XIB_ROW_DEFINE(PackageSeriesTable, XIB_ROWS_PACKAGE_SERIES, "xib_package_series")
XIB_ROW_DEFINE(PackageTable, XIB_ROWS_PACKAGE, "xib_package")
XIB_ROW_DEFINE(RegistryObjectTable, XIB_ROWS_REGISTRY_OBJECT, "xib_registry_object")
XIB_ROW_DEFINE(RegistryObjectSettingTable, XIB_ROWS_REGISTRY_OBJECT_SETTING,
               "xib_registry_object_setting")
XIB_ROW_DEFINE(ResourceTable, XIB_ROWS_RESOURCE, "xib_resource")
XIB_ROW_DEFINE(ApplicationBackupTable, XIB_ROWS_APPLICATION_BACKUP, "xib_application_backup")
XIB_ROW_DEFINE(ResourceBackupTable, XIB_ROWS_RESOURCE_BACKUP, "xib_resource_backup")
XIB_ROW_DEFINE(ResourceRequirementBackupTable, XIB_ROWS_RESOURCE_REQUIREMENT_BACKUP,
               "xib_resource_requirement_backup")
XIB_ROW_DEFINE(ResourceLinkTable, XIB_ROWS_RESOURCE_LINK, "xib_resource_adjacency_list")
XIB_ROW_DEFINE(ResourceLogTable, XIB_ROWS_RESOURCE_LOG, "xib_resource_log")
XIB_ROW_DEFINE(ResourceUsageReportTable, XIB_ROWS_RESOURCE_USAGE_REPORT,
               "xib_resource_usage_report")
XIB_ROW_DEFINE(ResourceUsageCounterTable, XIB_ROWS_RESOURCE_USAGE_COUNTER,
               "xib_resource_usage_counter")

RegistryObjectValueTable::Columns::Columns(const rdbms::ASDomain& table)
    : XIB_ROW_EACH(XIB_ROWS_REGISTRY_OBJECT_VALUE, XIB_ROW_INIT) count(table.Count()) {}

// Written out by hand because the table name comes from the caller, so there is no TABLE constant.
// The table or view named must have the columns registry_object_id, name and value. Binding
// happens right here, as the class has no bindColumns().
RegistryObjectValueTable::RegistryObjectValueTable(Controller::RdbmsSession session,
                                                   const std::string& tableName)
    : table(session.domain(tableName)), columns(table) {
  XIB_ROW_EACH(XIB_ROWS_REGISTRY_OBJECT_VALUE, XIB_ROW_BIND)
  columns.count.bind(values.count);
}

// The two objects may stand over different tables: this one keeps its own table and bindings and
// takes over just the buffered row and count.
RegistryObjectValueTable& RegistryObjectValueTable::operator=(
    const RegistryObjectValueTable& other) {
  if (this != &other) {
    XIB_ROW_EACH(XIB_ROWS_REGISTRY_OBJECT_VALUE, XIB_ROW_ASSIGN)
    values.count.assign(other.values.count);
  }
  return *this;
}

RegistryObjectValueTable::~RegistryObjectValueTable() = default;

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
