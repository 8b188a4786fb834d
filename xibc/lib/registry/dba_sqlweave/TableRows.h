// Row classes of the registry tables: one per table, each opening its table on a session and
// holding one attribute and one bound value buffer per column, plus the table's row count.
// After each fetch of a cursor that projects the attributes, the buffers hold that row; an
// inserter that lists them takes its values from the buffers.
//
// Values made on the stack by the operation that uses them. Every member is public; the
// classes share one shape, generated from the column lists below.
#pragma once

#include "rdbms/ASAttribute.h"
#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASExpression.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"
#include "xib/Controller/Transaction.h"
#include "xib/xib_export.h"

#include <cstddef>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace rows {
using Int = rdbms::Buffer_t<int, int>;
using Wide = rdbms::DBVStr;
using Narrow = rdbms::DBStr;
using Time = rdbms::TimestampBuffer;
using Big = rdbms::Buffer_t<long long, long long>;
}  // namespace rows

// Column lists: I(name) int32, W(name, width) wide text, N(name, width) narrow text,
// T(name) timestamp, B(name) int64. Widths in characters, as the row classes bind them.
// clang-format off
#define XIB_ROWS_APPLICATION(I, W, N, T, B) \
  I(id) I(registry_object_id) I(master_app_id) I(package_config_id) I(package_id) W(name, 256) \
      W(op_name, 128) W(op_host, 255) I(op_pid) W(op_start, 20)
#define XIB_ROWS_PACKAGE_CONFIGURATION(I, W, N, T, B) \
  I(id) W(uid, 36) I(series_id) N(is_primary, 1)
#define XIB_ROWS_PACKAGE_GLOBAL_SETTING(I, W, N, T, B) \
  I(package_config_id) W(name, 64) W(value, 4000) I(order_num)
#define XIB_ROWS_PACKAGE_RESOURCE_CONFIGURATION(I, W, N, T, B) \
  I(id) I(package_config_id) W(service_id, 64) W(resource_type, 256)
#define XIB_ROWS_PACKAGE_RESOURCE_SETTING(I, W, N, T, B) \
  I(resource_config_id) W(name, 64) W(value, 4000) I(order_num)
#define XIB_ROWS_PACKAGE_SERIES(I, W, N, T, B) \
  I(id) W(xib_package_id, 256) W(xib10_name, 256) W(commercial_name, 256)
#define XIB_ROWS_PACKAGE(I, W, N, T, B)                                                          \
  I(id) I(registry_object_id) I(series_id) I(master_series_id) W(master_package_id, 256)      \
  W(master_match, 256) W(name, 256) W(version, 16) W(release, 16) W(content_root_uri, 256)    \
  W(archive_uri, 256) W(metafile_uri, 256) W(source_uri, 256) N(is_addon, 1)                 \
  W(spec_version, 16)
#define XIB_ROWS_REGISTRY_OBJECT(I, W, N, T, B) \
  I(id) W(uid, 36) W(type, 256) T(creation_time) N(enabled, 1)
#define XIB_ROWS_REGISTRY_OBJECT_SETTING(I, W, N, T, B) \
  I(registry_object_id) W(name, 64) W(value, 4000) I(order_num) W(uuid, 255)
#define XIB_ROWS_RESOURCE(I, W, N, T, B) \
  I(id) I(registry_object_id) I(app_id) I(parent_resource_id) W(service_id, 64) W(resource_type, 256)
#define XIB_ROWS_APPLICATION_BACKUP(I, W, N, T, B) \
  I(id) I(registry_object_id) W(app_uid, 36) I(package_id) W(ext_backup_id, 256)
#define XIB_ROWS_RESOURCE_BACKUP(I, W, N, T, B)                                                  \
  I(id) I(registry_object_id) I(app_backup_id) W(resource_uid, 36) W(service_id, 64)          \
  W(ext_backup_id, 256) W(parent_resource_uid, 36) I(parent_resource_backup_id)
#define XIB_ROWS_RESOURCE_REQUIREMENT_BACKUP(I, W, N, T, B)                                      \
  I(id) I(resource_backup_id) W(uid, 36) W(type, 256) W(requirement_id, 256)                  \
  W(ext_backup_id, 256) W(branch, 256)
#define XIB_ROWS_RESOURCE_LINK(I, W, N, T, B)                                                    \
  I(id) I(base_resource_id) I(dependent_resource_id) N(relation, 1) W(uniqueness_scope, 255)   \
  W(branch, 255) W(requirement_id, 255)
#define XIB_ROWS_RESOURCE_LOG(I, W, N, T, B) \
  I(id) I(resource_id) W(uid, 36) I(severity) W(content, 4000) T(log_time)
#define XIB_ROWS_RESOURCE_USAGE_REPORT(I, W, N, T, B) \
  I(id) I(resource_id) B(last_update_timestamp) I(poll_interval)
#define XIB_ROWS_RESOURCE_USAGE_COUNTER(I, W, N, T, B) \
  I(id) I(report_id) W(counter_id, 64) W(unit, 32) I(value) B(limit_value)
#define XIB_ROWS_REGISTRY_OBJECT_VALUE(I, W, N, T, B) I(registry_object_id) W(name, 64) W(value, 4000)
// clang-format on

#define XIB_ROW_ATTRIBUTE(name, ...) rdbms::ASAttribute name;
#define XIB_ROW_INT_BUFFER(name) rows::Int name;
#define XIB_ROW_WIDE_BUFFER(name, width) rows::Wide name{width};
#define XIB_ROW_NARROW_BUFFER(name, width) rows::Narrow name{width};
#define XIB_ROW_TIME_BUFFER(name) rows::Time name;
#define XIB_ROW_BIG_BUFFER(name) rows::Big name;

// The columns part: the attributes, then the row count of the table.
#define XIB_ROW_COLUMNS(LIST)                                                        \
  struct Columns {                                                                   \
    explicit Columns(const rdbms::ASDomain& table);                                  \
    LIST(XIB_ROW_ATTRIBUTE, XIB_ROW_ATTRIBUTE, XIB_ROW_ATTRIBUTE, XIB_ROW_ATTRIBUTE, \
         XIB_ROW_ATTRIBUTE)                                                          \
    rdbms::ASExpression count;                                                       \
  };
#define XIB_ROW_VALUES(LIST)                                                                  \
  struct Values {                                                                             \
    LIST(XIB_ROW_INT_BUFFER, XIB_ROW_WIDE_BUFFER, XIB_ROW_NARROW_BUFFER, XIB_ROW_TIME_BUFFER, \
         XIB_ROW_BIG_BUFFER)                                                                  \
    rows::Int count;                                                                          \
  };

#define XIB_ROW_CLASS(Class, LIST)                                                    \
  class XIB_NO_EXPORT Class {                                                         \
   public:                                                                            \
    explicit Class(Controller::RdbmsSession session);                                 \
    /* Over a copy of `domain` (same table), for a second instance in a statement. */ \
    explicit Class(const rdbms::ASDomain& domain);                                    \
    Class(const Class&) = delete;                                                     \
    /* Copies the buffers' values, the count included; nothing else. */               \
    Class& operator=(const Class& other);                                             \
    ~Class();                                                                         \
    /* Projects every column (not the count) into `cursor`, in list order. */         \
    void projectColumns(rdbms::ASCursor& cursor) const;                               \
    static const char* const TABLE;                                                   \
    rdbms::ASDomain table;                                                            \
    XIB_ROW_COLUMNS(LIST)                                                             \
    Columns columns;                                                                  \
    XIB_ROW_VALUES(LIST)                                                              \
    Values values;                                                                    \
                                                                                      \
   private:                                                                           \
    void bindColumns();                                                               \
  };

XIB_ROW_CLASS(ApplicationTable, XIB_ROWS_APPLICATION)
XIB_ROW_CLASS(PackageConfigurationTable, XIB_ROWS_PACKAGE_CONFIGURATION)
XIB_ROW_CLASS(PackageGlobalSettingTable, XIB_ROWS_PACKAGE_GLOBAL_SETTING)
XIB_ROW_CLASS(PackageResourceConfigurationTable, XIB_ROWS_PACKAGE_RESOURCE_CONFIGURATION)
XIB_ROW_CLASS(PackageResourceSettingTable, XIB_ROWS_PACKAGE_RESOURCE_SETTING)
XIB_ROW_CLASS(PackageSeriesTable, XIB_ROWS_PACKAGE_SERIES)
XIB_ROW_CLASS(PackageTable, XIB_ROWS_PACKAGE)
XIB_ROW_CLASS(RegistryObjectTable, XIB_ROWS_REGISTRY_OBJECT)
XIB_ROW_CLASS(RegistryObjectSettingTable, XIB_ROWS_REGISTRY_OBJECT_SETTING)
XIB_ROW_CLASS(ResourceTable, XIB_ROWS_RESOURCE)
XIB_ROW_CLASS(ApplicationBackupTable, XIB_ROWS_APPLICATION_BACKUP)
XIB_ROW_CLASS(ResourceBackupTable, XIB_ROWS_RESOURCE_BACKUP)
XIB_ROW_CLASS(ResourceRequirementBackupTable, XIB_ROWS_RESOURCE_REQUIREMENT_BACKUP)
XIB_ROW_CLASS(ResourceLinkTable, XIB_ROWS_RESOURCE_LINK)
XIB_ROW_CLASS(ResourceLogTable, XIB_ROWS_RESOURCE_LOG)
XIB_ROW_CLASS(ResourceUsageReportTable, XIB_ROWS_RESOURCE_USAGE_REPORT)
XIB_ROW_CLASS(ResourceUsageCounterTable, XIB_ROWS_RESOURCE_USAGE_COUNTER)

// The widths of the name and value columns of the setting tables, in characters.
constexpr std::size_t kSettingNameWidth = 64;
constexpr std::size_t kSettingValueWidth = 4000;

// Refuses a setting whose name, or whose value as it is stored (`storedValue`: protected when
// `password`), does not fit its column, with a message that names the setting and the limit.
void checkSettingFits(const std::string& name, const std::string& storedValue,
                      bool password = false);
// The same for a value of `storedLength` characters.
void checkSettingFits(const std::string& name, std::size_t storedLength, bool password = false);

// Refuses a text of more than `width` characters, with a message that names it (`what`, as
// "The content of a resource log entry") and the limit.
void checkTextFits(const std::string& what, const std::string& text, std::size_t width);
// Refuses a name and value pair of `kind` ("tag", "log parameter") whose name or value does not
// fit its column, with a message that names the pair and the limit.
void checkNamedValueFits(const char* kind, const std::string& name, const std::string& value,
                         std::size_t nameWidth, std::size_t valueWidth);

// The same shape over a table or view named by the caller.
class RegistryObjectValueTable {
 public:
  RegistryObjectValueTable(Controller::RdbmsSession session, const std::string& tableName);
  RegistryObjectValueTable(const RegistryObjectValueTable&) = delete;
  RegistryObjectValueTable& operator=(const RegistryObjectValueTable& other);
  ~RegistryObjectValueTable();
  rdbms::ASDomain table;
  XIB_ROW_COLUMNS(XIB_ROWS_REGISTRY_OBJECT_VALUE)
  Columns columns;
  XIB_ROW_VALUES(XIB_ROWS_REGISTRY_OBJECT_VALUE)
  Values values;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
