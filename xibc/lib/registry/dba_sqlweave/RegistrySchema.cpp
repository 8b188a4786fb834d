/*
 * Holds the registry's database schema twice: as column descriptor arrays that the database layer
 * is given, and as SQL that creates the tables and views. registrySchemaTables() pairs each table
 * or view name with its descriptor array, and registerRegistrySchema() passes those pairs to a
 * database object. registrySchemaStatements() gives the SQL in the order it has to run, and
 * registrySchemaUpgrades() gives the changes that CREATE TABLE IF NOT EXISTS cannot make to an
 * existing table. The two descriptions are not derived from each other, so a column added, renamed
 * or resized in one must be changed in the other as well. The last statement records the schema
 * version that registrySchemaVersion() reports.
 */
#include "xib/Registry/DBAccess/RegistrySchema.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

using Meta = rdbms::VornColumnMeta;

// The version of the schema the statements below make: 1 had no record of it, 2 widened the
// operation mark. Raised with every change an older library or registry cannot work with.
#define XIB_SCHEMA_VERSION_TEXT "2"
// Must stay equal to the macro above, which is the same number as a string literal so that it can
// be pasted into the SQL. If only one of them is raised, the registry records a different version
// from the one registrySchemaVersion() returns.
constexpr int kSchemaVersion = 2;

// Wide text, narrow text, int32, int64, double, timestamp; `id` is the only flagged column.
constexpr std::int32_t kWide = 1;
// Also the type of the generated ids and of the columns that refer to them, which are INT in the
// statements.
constexpr std::int32_t kInt = 3;
// Used just for the columns the views make with CAST AS DOUBLE; no table stores a double.
constexpr std::int32_t kDouble = 4;
// Goes with columns declared through XIB_NARROW, which are ascii rather than utf8mb4.
constexpr std::int32_t kNarrow = 5;
// Needed where 32 bits are too few: BIGINT columns, and the views' integer reading, which can have
// 18 digits.
constexpr std::int32_t kBigint = 16;
// Goes with DATETIME columns. DATETIME stores no time zone, so writers and readers have to agree
// on one; the default of `creation_time` is in UTC.
constexpr std::int32_t kTimestamp = 100;
// Marks a column as the primary key whose value the server generates, matching AUTO_INCREMENT
// PRIMARY KEY in the statements.
constexpr std::int32_t kIdFlags = Meta::kKey | Meta::kIdentity;

// For text, size is the character length in the SQL, so 36 here goes with VARCHAR(36) there;
// numbers and timestamps give 0. A length changed in one place has to be changed in the other.
#define XIB_COLUMN(name, size, type) \
  { name, name, size, type, 0 }
// Setting values may be passwords: every column they are read through is secret, so no log
// line shows them in clear.
#define XIB_VALUE_COLUMN(name, size, type) \
  { name, name, size, type, Meta::kSecret }
// For tables with a generated `id` only. Tables whose rows merely hang on a parent, such as the
// settings and tags, have no such column and start with the parent's id instead.
#define XIB_ID_COLUMN \
  { "id", "id", 0, kInt, kIdFlags }
// The arrays are handed on as bare pointers with no length, so this entry with a null name is what
// marks the end. An array without it would be read past its last column.
#define XIB_END_OF_COLUMNS \
  { nullptr, nullptr, 0, 0, 0 }

// The common parent row: packages, applications, resources and both of their backups each point to
// one row here through a unique `registry_object_id`, and are deleted with it by cascade.
// `enabled` defaults to 'y' and `creation_time` to the current UTC time, so an insert may leave
// both out.
const Meta kRegistryObject[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("uid", 36, kWide),
    XIB_COLUMN("type", 256, kWide),
    XIB_COLUMN("creation_time", 0, kTimestamp),
    XIB_COLUMN("enabled", 1, kNarrow),
    XIB_END_OF_COLUMNS,
};
// The index on owner and name is not unique, so one object can have several rows with the same
// name; code that reads a setting must not count on a single row. The typed views below all draw
// on this table, but they do not pass on `order_num` or `uuid`.
const Meta kRegistryObjectSetting[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_VALUE_COLUMN("value", 4000, kWide),
    XIB_COLUMN("order_num", 0, kInt),
    XIB_COLUMN("uuid", 255, kWide),
    XIB_END_OF_COLUMNS,
};
// A view, not a table. It has a row only for settings whose text is a boolean word: 'Yes' gives 1
// and 'false' gives 0, while '1' is absent here and appears in the integer view.
const Meta kSettingBool[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_VALUE_COLUMN("value", 0, kInt),
    XIB_END_OF_COLUMNS,
};
// 64 bits because the text may have up to 18 digits: '3000000000' is accepted and would not fit an
// int32.
const Meta kSettingInt[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_VALUE_COLUMN("value", 0, kBigint),
    XIB_END_OF_COLUMNS,
};
// Whole numbers appear here too, since the float pattern also accepts them: '42' has a row in this
// view as well as in the integer one.
const Meta kSettingFloat[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_VALUE_COLUMN("value", 0, kDouble),
    XIB_END_OF_COLUMNS,
};
// A text with a date and no time is read as midnight of that day.
const Meta kSettingDate[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_VALUE_COLUMN("value", 0, kTimestamp),
    XIB_END_OF_COLUMNS,
};
// Has a row for each setting whose text is not NULL, whatever its form, so '42' is found here and
// also in the integer and float views.
const Meta kSettingString[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_VALUE_COLUMN("value", 4000, kWide),
    XIB_END_OF_COLUMNS,
};
// Describes the view the five typed views are built on. It has one row for each row of
// xib_registry_object_setting, so settings of packages and applications show up as well as those
// of resources. A NULL text matches no pattern and falls to the ELSE branch: its `type` is
// 'string' and all its value columns are NULL. Several typed columns can be filled at once: '42'
// has type 'integer', `int_value` 42 and `float_value` 42.
const Meta kResourceConfiguration[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_COLUMN("type", 64, kWide),
    XIB_VALUE_COLUMN("value", 4000, kWide),
    XIB_VALUE_COLUMN("bool_value", 0, kInt),
    XIB_VALUE_COLUMN("int_value", 0, kBigint),
    XIB_VALUE_COLUMN("float_value", 0, kDouble),
    XIB_VALUE_COLUMN("date_value", 0, kTimestamp),
    // The text again, under the column name the expression language's string type reads.
    XIB_VALUE_COLUMN("string_value", 4000, kWide),
    XIB_END_OF_COLUMNS,
};
// Unlike a setting's value, a tag's value is not marked secret, and it is limited to 256
// characters. The short limit lets the table index name and value together, which serves a search
// for objects by tag.
const Meta kRegistryObjectTag[] = {
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_COLUMN("value", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// A package must belong to a series, and the series cannot be deleted while the package exists.
// `master_series_id` is looser: deleting that series just sets it to NULL. The unique key on
// series, version and release does not stop duplicates when version or release is NULL, because
// the server treats NULLs in a unique key as different.
const Meta kPackage[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("series_id", 0, kInt),
    XIB_COLUMN("master_series_id", 0, kInt),
    XIB_COLUMN("master_package_id", 256, kWide),
    XIB_COLUMN("master_match", 256, kWide),
    XIB_COLUMN("name", 256, kWide),
    XIB_COLUMN("version", 16, kWide),
    XIB_COLUMN("release", 16, kWide),
    XIB_COLUMN("content_root_uri", 256, kWide),
    XIB_COLUMN("archive_uri", 256, kWide),
    XIB_COLUMN("metafile_uri", 256, kWide),
    XIB_COLUMN("source_uri", 256, kWide),
    XIB_COLUMN("is_addon", 1, kNarrow),
    XIB_COLUMN("spec_version", 16, kWide),
    XIB_END_OF_COLUMNS,
};
// An application keeps its package and its package configuration from being deleted, while
// deleting its master application only clears `master_app_id`. The cascade from the registry
// object is refused as long as a resource still names the application, so its resources have to be
// deleted first. The `op_` columns can all be NULL, and the length of `op_name` must agree with
// the CREATE, ALTER and upgrade statements.
const Meta kApplication[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("master_app_id", 0, kInt),
    XIB_COLUMN("package_config_id", 0, kInt),
    XIB_COLUMN("package_id", 0, kInt),
    XIB_COLUMN("name", 256, kWide),
    XIB_COLUMN("op_name", 128, kWide),
    XIB_COLUMN("op_host", 255, kWide),
    XIB_COLUMN("op_pid", 0, kInt),
    XIB_COLUMN("op_start", 20, kWide),
    XIB_END_OF_COLUMNS,
};
// The application is named by its uid as plain text with no foreign key, so a backup can outlive
// the application it was made from. The package is a real reference: it cannot be deleted while a
// backup points to it.
const Meta kApplicationBackup[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("app_uid", 36, kWide),
    XIB_COLUMN("package_id", 0, kInt),
    XIB_COLUMN("ext_backup_id", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// Belongs to a series rather than to one package, so it is not tied to a version. It has its own
// `uid` and no registry object, which is why its settings are in separate tables. It cannot be
// deleted while an application uses it.
const Meta kPackageConfiguration[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("uid", 36, kWide),
    XIB_COLUMN("series_id", 0, kInt),
    XIB_COLUMN("is_primary", 1, kNarrow),
    XIB_END_OF_COLUMNS,
};
// Owned by a package configuration and deleted with it. The typed views do not cover these rows,
// so a reader gets the text and has to convert it itself.
const Meta kPackageGlobalSetting[] = {
    XIB_COLUMN("package_config_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_COLUMN("value", 4000, kWide),
    XIB_COLUMN("order_num", 0, kInt),
    XIB_END_OF_COLUMNS,
};
// One row for each service of a configuration. The unique key on configuration and service treats
// rows with a NULL `service_id` as different, so it does not limit those.
const Meta kPackageResourceConfiguration[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("package_config_id", 0, kInt),
    XIB_COLUMN("service_id", 64, kWide),
    XIB_COLUMN("resource_type", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// Deleting a package configuration reaches these rows in two steps: it cascades to the resource
// configurations, and from each of them to its settings.
const Meta kPackageResourceSetting[] = {
    XIB_COLUMN("resource_config_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_COLUMN("value", 4000, kWide),
    XIB_COLUMN("order_num", 0, kInt),
    XIB_END_OF_COLUMNS,
};
// Must exist before its packages and configurations, and can be deleted only after both are gone.
// `xib_package_id` is unique, but `xib10_name` is merely indexed, so a search by that name may
// give several series.
const Meta kPackageSeries[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("xib_package_id", 256, kWide),
    XIB_COLUMN("xib10_name", 256, kWide),
    XIB_COLUMN("commercial_name", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// Resources form a tree through `parent_resource_id`. A parent cannot be deleted while a child
// points to it, so a tree has to be deleted from the leaves up, and before the application that
// `app_id` names.
const Meta kResource[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("parent_resource_id", 0, kInt),
    XIB_COLUMN("app_id", 0, kInt),
    XIB_COLUMN("service_id", 64, kWide),
    XIB_COLUMN("resource_type", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// Keeps two kinds of link. `parent_resource_backup_id` and `app_backup_id` are foreign keys
// between backups and block the deletion of the row they point to; `resource_uid` and
// `parent_resource_uid` are plain text naming the live resources, so they stay valid as data after
// those resources are gone.
const Meta kResourceBackup[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("registry_object_id", 0, kInt),
    XIB_COLUMN("parent_resource_backup_id", 0, kInt),
    XIB_COLUMN("app_backup_id", 0, kInt),
    XIB_COLUMN("resource_uid", 36, kWide),
    XIB_COLUMN("parent_resource_uid", 36, kWide),
    XIB_COLUMN("service_id", 64, kWide),
    XIB_COLUMN("ext_backup_id", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// Deleted together with its resource. No key makes `uid` unique here.
const Meta kResourceRequirement[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("resource_id", 0, kInt),
    XIB_COLUMN("uid", 36, kWide),
    XIB_COLUMN("type", 256, kWide),
    XIB_COLUMN("requirement_id", 256, kWide),
    XIB_COLUMN("branch", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// The requirement as stored with a resource backup: it hangs on the backup and not on the live
// requirement, so deleting the resource does not touch it. It adds `ext_backup_id` to the columns
// of the live table.
const Meta kResourceRequirementBackup[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("resource_backup_id", 0, kInt),
    XIB_COLUMN("uid", 36, kWide),
    XIB_COLUMN("type", 256, kWide),
    XIB_COLUMN("requirement_id", 256, kWide),
    XIB_COLUMN("ext_backup_id", 256, kWide),
    XIB_COLUMN("branch", 256, kWide),
    XIB_END_OF_COLUMNS,
};
// Named counters, where the row starts at 0 if no value is given. The primary key is the text
// `sequence_id`, which is not flagged as a key here because only generated ids are.
const Meta kSettingsSequences[] = {
    XIB_COLUMN("sequence_id", 256, kWide),
    XIB_COLUMN("counter", 0, kInt),
    XIB_END_OF_COLUMNS,
};
// A package can list a service once; the rows go when the package is deleted.
const Meta kPackageService[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("package_id", 0, kInt),
    XIB_COLUMN("service_id", 64, kWide),
    XIB_COLUMN("resource_type", 256, kWide),
    XIB_COLUMN("service_class", 64, kWide),
    XIB_END_OF_COLUMNS,
};
// The unique key on `resource_id` allows one report per resource, so a new report has to update or
// replace the old row. `last_update_timestamp` is a plain 64-bit number, not a DATETIME, and must
// not be given the timestamp type.
const Meta kResourceUsageReport[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("resource_id", 0, kInt),
    XIB_COLUMN("last_update_timestamp", 0, kBigint),
    XIB_COLUMN("poll_interval", 0, kInt),
    XIB_END_OF_COLUMNS,
};
// Within a report each non-NULL `counter_id` can occur once. The rows hang on the report, so
// replacing a report by deleting it removes its counters too.
const Meta kResourceUsageCounter[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("report_id", 0, kInt),
    XIB_COLUMN("counter_id", 64, kWide),
    XIB_COLUMN("unit", 32, kWide),
    XIB_COLUMN("value", 0, kInt),
    XIB_COLUMN("limit_value", 0, kBigint),
    XIB_END_OF_COLUMNS,
};
// Each row links a dependent resource to the one it is based on, and the two ends act differently
// on deletion. If resource 7 depends on resource 3, deleting 7 removes the link, while deleting 3
// is refused until the link is gone. The same pair may be linked more than once under different
// requirement ids, and a NULL `requirement_id` is not held to be a duplicate.
const Meta kResourceAdjacencyList[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("base_resource_id", 0, kInt),
    XIB_COLUMN("dependent_resource_id", 0, kInt),
    XIB_COLUMN("relation", 1, kNarrow),
    XIB_COLUMN("uniqueness_scope", 255, kWide),
    XIB_COLUMN("branch", 255, kWide),
    XIB_COLUMN("requirement_id", 255, kWide),
    XIB_END_OF_COLUMNS,
};
// `uid` is unique over the entries of all resources, so storing the same entry twice fails.
// `log_time` has no default: a writer that leaves it out stores NULL. Entries are deleted with
// their resource.
const Meta kResourceLog[] = {
    XIB_ID_COLUMN,
    XIB_COLUMN("resource_id", 0, kInt),
    XIB_COLUMN("uid", 36, kWide),
    XIB_COLUMN("severity", 0, kInt),
    XIB_COLUMN("content", 4000, kWide),
    XIB_COLUMN("log_time", 0, kTimestamp),
    XIB_END_OF_COLUMNS,
};
// Parameters of one log entry, deleted with it; a name may occur more than once.
const Meta kLogParam[] = {
    XIB_COLUMN("resource_log_id", 0, kInt),
    XIB_COLUMN("name", 64, kWide),
    XIB_COLUMN("value", 4000, kWide),
    XIB_END_OF_COLUMNS,
};

#undef XIB_COLUMN
#undef XIB_ID_COLUMN
#undef XIB_END_OF_COLUMNS

// Trailing options of every table: transactions and foreign keys, and texts compared byte for
// byte without padding ('a' and 'a ' differ).
#define XIB_TABLE_OPTIONS " ENGINE=InnoDB DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin"
// Single-character flags and other narrow texts.
#define XIB_NARROW(n) "VARCHAR(" #n ") CHARACTER SET ascii COLLATE ascii_bin"

// Typed readings of a setting's text: each is NULL unless the text has the type's form, so
// reading the view never fails on a value.
#define XIB_INT_TEXT "s.`value` REGEXP '^[+-]?[0-9]{1,18}$'"
// The integer pattern above stops at 18 digits because any such number fits 64 bits; a text of 19
// digits is therefore typed 'float'. Here the limits keep the result inside a double's range: at
// most 200 digits before the point and a two-digit exponent stay below 1e300. '5.', '.5' and '1e5'
// match, while '.' and '1e100' do not and are typed 'string'.
#define XIB_FLOAT_TEXT \
  "s.`value` REGEXP "  \
  "'^[+-]?([0-9]{1,200}([.][0-9]{0,200})?|[.][0-9]{1,200})([eE][+-]?[0-9]{1,2})?$'"
// LOWER is needed because the column's collation compares bytes, so 'TRUE' would not equal 'true'.
// For the same reason 'yes' followed by a space does not match. Like the other patterns, this one
// names the column through the alias `s`, which the query using it has to give the setting table.
#define XIB_TRUE_TEXT "LOWER(s.`value`) IN ('true', 'yes')"
// Separate from the true words so that a text in neither list gives NULL in `bool_value` instead
// of 0.
#define XIB_FALSE_TEXT "LOWER(s.`value`) IN ('false', 'no')"
// Checks the shape and not the calendar. A text with month 13 matches and gets the type 'date',
// but its CAST gives NULL, so it has no row in the date view.
#define XIB_DATE_TEXT \
  "s.`value` REGEXP '^[0-9]{4}-[0-9]{2}-[0-9]{2}([ T][0-9]{2}:[0-9]{2}:[0-9]{2})?$'"

}  // namespace

// A registry may record a higher number than this, since the last statement never lowers it. A
// recorded version above this one means that a newer library has worked on the registry.
int registrySchemaVersion() { return kSchemaVersion; }

// Pairs of a version and the statement that brings an older registry to it. They are needed
// because CREATE TABLE IF NOT EXISTS skips a table that exists, and ADD COLUMN IF NOT EXISTS skips
// a column that exists even if it is too short. The creation statements end by raising the
// recorded version, so a caller choosing upgrades by that version has to read it before running
// them.
const std::vector<std::pair<int, std::string>>& registrySchemaUpgrades() {
  // Keep the entries in rising order of version, so that running them from first to last applies
  // each change on top of the earlier ones. IF EXISTS covers a registry whose table has no
  // `op_name` yet: the ALTER among the creation statements adds it at full length.
  static const std::vector<std::pair<int, std::string>> upgrades = {
      // 2: an update's mark names the package it leaves and the one it goes to.
      {2, "ALTER TABLE `xib_application` MODIFY COLUMN IF EXISTS `op_name` VARCHAR(128) NULL"},
  };
  return upgrades;
}

// Takes the database object by value, adds the descriptors to that parameter and returns it, so a
// caller should go on with the returned object.
rdbms::ASDatabase registerRegistrySchema(rdbms::ASDatabase database) {
  // Views are registered in the same way as tables. Both pointers refer to string literals and
  // constant arrays that last as long as the program, so they stay valid if they are kept.
  for (const auto& table : registrySchemaTables()) database.addMeta(table.first, table.second);
  return database;
}

// A table or view missing from this list has no descriptor registered, even if the statements
// create it. xib_schema_version is not listed, so it has to be read without one.
const std::vector<std::pair<const char*, const rdbms::VornColumnMeta*>>& registrySchemaTables() {
  // The names must be spelled exactly as in the SQL, including `xib_settings_sequenses`. Being
  // local to the function, the list is built on the first call, which C++ makes safe between
  // threads, and the returned reference stays valid until the program ends.
  static const std::vector<std::pair<const char*, const rdbms::VornColumnMeta*>> tables = {
      {"xib_registry_object", kRegistryObject},
      {"xib_registry_object_setting", kRegistryObjectSetting},
      {"xib_v_registry_object_setting_bool", kSettingBool},
      {"xib_v_registry_object_setting_int", kSettingInt},
      {"xib_v_registry_object_setting_float", kSettingFloat},
      {"xib_v_registry_object_setting_date", kSettingDate},
      {"xib_v_registry_object_setting_string", kSettingString},
      {"xib_v_resource_configuration", kResourceConfiguration},
      {"xib_registry_object_tag", kRegistryObjectTag},
      {"xib_package", kPackage},
      {"xib_application", kApplication},
      {"xib_application_backup", kApplicationBackup},
      {"xib_package_configuration", kPackageConfiguration},
      {"xib_package_global_setting", kPackageGlobalSetting},
      {"xib_package_resource_configuration", kPackageResourceConfiguration},
      {"xib_package_resource_setting", kPackageResourceSetting},
      {"xib_package_series", kPackageSeries},
      {"xib_resource", kResource},
      {"xib_resource_backup", kResourceBackup},
      {"xib_resource_requirement", kResourceRequirement},
      {"xib_resource_requirement_backup", kResourceRequirementBackup},
      {"xib_settings_sequenses", kSettingsSequences},
      {"xib_package_service", kPackageService},
      {"xib_resource_usage_report", kResourceUsageReport},
      {"xib_resource_usage_counter", kResourceUsageCounter},
      {"xib_resource_adjacency_list", kResourceAdjacencyList},
      {"xib_resource_log", kResourceLog},
      {"xib_log_param", kLogParam},
  };
  return tables;
}

// Can be run again on an existing registry: tables and columns are skipped if present, views are
// replaced, and the version row is inserted or raised. This matters because the server commits
// each CREATE or ALTER at once, so a run that fails midway cannot be rolled back and has to be
// repeated from the start. The views use the rights of the user who queries them, so that user
// also needs access to the setting table.
const std::vector<std::string>& registrySchemaStatements() {
  // Order counts: a table comes after those its foreign keys refer to, and the typed views come
  // after xib_v_resource_configuration, which they select from. Each element is one statement made
  // of adjacent literals, so the comma at its end is essential; without it the compiler would join
  // two statements into one string. The version row always has id 1, so there is only one, and
  // GREATEST keeps a recorded 3 when this library writes 2.
  static const std::vector<std::string> statements = {
      "CREATE TABLE IF NOT EXISTS `xib_registry_object` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `uid` VARCHAR(36) NOT NULL,"
      " `type` VARCHAR(256) NOT NULL,"
      " `creation_time` DATETIME NOT NULL DEFAULT (UTC_TIMESTAMP()),"
      " `enabled` " XIB_NARROW(1) " NOT NULL DEFAULT 'y',"
      " UNIQUE KEY `uq_registry_object_uid` (`uid`),"
      " KEY `ix_registry_object_type` (`type`)"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_registry_object_setting` ("
      " `registry_object_id` INT NOT NULL,"
      " `name` VARCHAR(64) NOT NULL,"
      " `value` VARCHAR(4000) NULL,"
      " `order_num` INT NULL,"
      " `uuid` VARCHAR(255) NULL,"
      " KEY `ix_registry_object_setting_owner` (`registry_object_id`, `name`),"
      " KEY `ix_registry_object_setting_name` (`name`),"
      " CONSTRAINT `fk_registry_object_setting_owner` FOREIGN KEY (`registry_object_id`)"
      "  REFERENCES `xib_registry_object` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_registry_object_tag` ("
      " `registry_object_id` INT NOT NULL,"
      " `name` VARCHAR(64) NOT NULL,"
      " `value` VARCHAR(256) NULL,"
      " KEY `ix_registry_object_tag_owner` (`registry_object_id`),"
      " KEY `ix_registry_object_tag_name_value` (`name`, `value`),"
      " CONSTRAINT `fk_registry_object_tag_owner` FOREIGN KEY (`registry_object_id`)"
      "  REFERENCES `xib_registry_object` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_package_series` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `xib_package_id` VARCHAR(256) NULL,"
      " `xib10_name` VARCHAR(256) NULL,"
      " `commercial_name` VARCHAR(256) NULL,"
      " UNIQUE KEY `uq_package_series_package_id` (`xib_package_id`),"
      " KEY `ix_package_series_xib10_name` (`xib10_name`)"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_package` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `registry_object_id` INT NOT NULL,"
      " `series_id` INT NOT NULL,"
      " `master_series_id` INT NULL,"
      " `master_package_id` VARCHAR(256) NULL,"
      " `master_match` VARCHAR(256) NULL,"
      " `name` VARCHAR(256) NULL,"
      " `version` VARCHAR(16) NULL,"
      " `release` VARCHAR(16) NULL,"
      " `content_root_uri` VARCHAR(256) NULL,"
      " `archive_uri` VARCHAR(256) NULL,"
      " `metafile_uri` VARCHAR(256) NULL,"
      " `source_uri` VARCHAR(256) NULL,"
      " `is_addon` " XIB_NARROW(1) " NULL,"
      " `spec_version` VARCHAR(16) NULL,"
      " UNIQUE KEY `uq_package_owner` (`registry_object_id`),"
      " UNIQUE KEY `uq_package_version` (`series_id`, `version`, `release`),"
      " KEY `ix_package_master_package_id` (`master_package_id`),"
      " CONSTRAINT `fk_package_owner` FOREIGN KEY (`registry_object_id`)"
      "  REFERENCES `xib_registry_object` (`id`) ON DELETE CASCADE,"
      " CONSTRAINT `fk_package_series` FOREIGN KEY (`series_id`)"
      "  REFERENCES `xib_package_series` (`id`) ON DELETE RESTRICT,"
      " CONSTRAINT `fk_package_master_series` FOREIGN KEY (`master_series_id`)"
      "  REFERENCES `xib_package_series` (`id`) ON DELETE SET NULL"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_package_service` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `package_id` INT NOT NULL,"
      " `service_id` VARCHAR(64) NULL,"
      " `resource_type` VARCHAR(256) NULL,"
      " `service_class` VARCHAR(64) NULL,"
      " UNIQUE KEY `uq_package_service` (`package_id`, `service_id`),"
      " CONSTRAINT `fk_package_service_package` FOREIGN KEY (`package_id`)"
      "  REFERENCES `xib_package` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_package_configuration` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `uid` VARCHAR(36) NOT NULL,"
      " `series_id` INT NOT NULL,"
      " `is_primary` " XIB_NARROW(1) " NULL,"
      " UNIQUE KEY `uq_package_configuration_uid` (`uid`),"
      " CONSTRAINT `fk_package_configuration_series` FOREIGN KEY (`series_id`)"
      "  REFERENCES `xib_package_series` (`id`) ON DELETE RESTRICT"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_package_global_setting` ("
      " `package_config_id` INT NOT NULL,"
      " `name` VARCHAR(64) NOT NULL,"
      " `value` VARCHAR(4000) NULL,"
      " `order_num` INT NULL,"
      " KEY `ix_package_global_setting_owner` (`package_config_id`, `name`),"
      " CONSTRAINT `fk_package_global_setting_owner` FOREIGN KEY (`package_config_id`)"
      "  REFERENCES `xib_package_configuration` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_package_resource_configuration` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `package_config_id` INT NOT NULL,"
      " `service_id` VARCHAR(64) NULL,"
      " `resource_type` VARCHAR(256) NULL,"
      " UNIQUE KEY `uq_package_resource_configuration` (`package_config_id`, `service_id`),"
      " CONSTRAINT `fk_package_resource_configuration_owner` FOREIGN KEY (`package_config_id`)"
      "  REFERENCES `xib_package_configuration` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_package_resource_setting` ("
      " `resource_config_id` INT NOT NULL,"
      " `name` VARCHAR(64) NOT NULL,"
      " `value` VARCHAR(4000) NULL,"
      " `order_num` INT NULL,"
      " KEY `ix_package_resource_setting_owner` (`resource_config_id`, `name`),"
      " CONSTRAINT `fk_package_resource_setting_owner` FOREIGN KEY (`resource_config_id`)"
      "  REFERENCES `xib_package_resource_configuration` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_application` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `registry_object_id` INT NOT NULL,"
      " `master_app_id` INT NULL,"
      " `package_config_id` INT NULL,"
      " `package_id` INT NULL,"
      " `name` VARCHAR(256) NULL,"
      " `op_name` VARCHAR(128) NULL,"
      " `op_host` VARCHAR(255) NULL,"
      " `op_pid` INT NULL,"
      " `op_start` VARCHAR(20) NULL,"
      " UNIQUE KEY `uq_application_owner` (`registry_object_id`),"
      " CONSTRAINT `fk_application_owner` FOREIGN KEY (`registry_object_id`)"
      "  REFERENCES `xib_registry_object` (`id`) ON DELETE CASCADE,"
      " CONSTRAINT `fk_application_master` FOREIGN KEY (`master_app_id`)"
      "  REFERENCES `xib_application` (`id`) ON DELETE SET NULL,"
      " CONSTRAINT `fk_application_configuration` FOREIGN KEY (`package_config_id`)"
      "  REFERENCES `xib_package_configuration` (`id`) ON DELETE RESTRICT,"
      " CONSTRAINT `fk_application_package` FOREIGN KEY (`package_id`)"
      "  REFERENCES `xib_package` (`id`) ON DELETE RESTRICT"
      ")" XIB_TABLE_OPTIONS,

      // The life-cycle operation running on the application (its name, host, process id and
      // the process's start time), added to registries made before it existed.
      "ALTER TABLE `xib_application`"
      " ADD COLUMN IF NOT EXISTS `op_name` VARCHAR(128) NULL,"
      " ADD COLUMN IF NOT EXISTS `op_host` VARCHAR(255) NULL,"
      " ADD COLUMN IF NOT EXISTS `op_pid` INT NULL,"
      " ADD COLUMN IF NOT EXISTS `op_start` VARCHAR(20) NULL",

      "CREATE TABLE IF NOT EXISTS `xib_application_backup` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `registry_object_id` INT NOT NULL,"
      " `app_uid` VARCHAR(36) NULL,"
      " `package_id` INT NULL,"
      " `ext_backup_id` VARCHAR(256) NULL,"
      " UNIQUE KEY `uq_application_backup_owner` (`registry_object_id`),"
      " KEY `ix_application_backup_app_uid` (`app_uid`),"
      " CONSTRAINT `fk_application_backup_owner` FOREIGN KEY (`registry_object_id`)"
      "  REFERENCES `xib_registry_object` (`id`) ON DELETE CASCADE,"
      " CONSTRAINT `fk_application_backup_package` FOREIGN KEY (`package_id`)"
      "  REFERENCES `xib_package` (`id`) ON DELETE RESTRICT"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `registry_object_id` INT NOT NULL,"
      " `parent_resource_id` INT NULL,"
      " `app_id` INT NULL,"
      " `service_id` VARCHAR(64) NULL,"
      " `resource_type` VARCHAR(256) NULL,"
      " UNIQUE KEY `uq_resource_owner` (`registry_object_id`),"
      " KEY `ix_resource_type` (`resource_type`),"
      " CONSTRAINT `fk_resource_owner` FOREIGN KEY (`registry_object_id`)"
      "  REFERENCES `xib_registry_object` (`id`) ON DELETE CASCADE,"
      " CONSTRAINT `fk_resource_parent` FOREIGN KEY (`parent_resource_id`)"
      "  REFERENCES `xib_resource` (`id`) ON DELETE RESTRICT,"
      " CONSTRAINT `fk_resource_application` FOREIGN KEY (`app_id`)"
      "  REFERENCES `xib_application` (`id`) ON DELETE RESTRICT"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource_backup` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `registry_object_id` INT NOT NULL,"
      " `parent_resource_backup_id` INT NULL,"
      " `app_backup_id` INT NULL,"
      " `resource_uid` VARCHAR(36) NULL,"
      " `parent_resource_uid` VARCHAR(36) NULL,"
      " `service_id` VARCHAR(64) NULL,"
      " `ext_backup_id` VARCHAR(256) NULL,"
      " UNIQUE KEY `uq_resource_backup_owner` (`registry_object_id`),"
      " KEY `ix_resource_backup_resource_uid` (`resource_uid`),"
      " CONSTRAINT `fk_resource_backup_owner` FOREIGN KEY (`registry_object_id`)"
      "  REFERENCES `xib_registry_object` (`id`) ON DELETE CASCADE,"
      " CONSTRAINT `fk_resource_backup_parent` FOREIGN KEY (`parent_resource_backup_id`)"
      "  REFERENCES `xib_resource_backup` (`id`) ON DELETE RESTRICT,"
      " CONSTRAINT `fk_resource_backup_application_backup` FOREIGN KEY (`app_backup_id`)"
      "  REFERENCES `xib_application_backup` (`id`) ON DELETE RESTRICT"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource_requirement` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `resource_id` INT NOT NULL,"
      " `uid` VARCHAR(36) NULL,"
      " `type` VARCHAR(256) NULL,"
      " `requirement_id` VARCHAR(256) NULL,"
      " `branch` VARCHAR(256) NULL,"
      " CONSTRAINT `fk_resource_requirement_owner` FOREIGN KEY (`resource_id`)"
      "  REFERENCES `xib_resource` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource_requirement_backup` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `resource_backup_id` INT NOT NULL,"
      " `uid` VARCHAR(36) NULL,"
      " `type` VARCHAR(256) NULL,"
      " `requirement_id` VARCHAR(256) NULL,"
      " `ext_backup_id` VARCHAR(256) NULL,"
      " `branch` VARCHAR(256) NULL,"
      " KEY `ix_resource_requirement_backup_uid` (`uid`),"
      " CONSTRAINT `fk_resource_requirement_backup_owner` FOREIGN KEY (`resource_backup_id`)"
      "  REFERENCES `xib_resource_backup` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_settings_sequenses` ("
      " `sequence_id` VARCHAR(256) NOT NULL PRIMARY KEY,"
      " `counter` INT NOT NULL DEFAULT 0"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource_usage_report` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `resource_id` INT NOT NULL,"
      " `last_update_timestamp` BIGINT NULL,"
      " `poll_interval` INT NULL,"
      " UNIQUE KEY `uq_resource_usage_report_resource` (`resource_id`),"
      " CONSTRAINT `fk_resource_usage_report_resource` FOREIGN KEY (`resource_id`)"
      "  REFERENCES `xib_resource` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource_usage_counter` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `report_id` INT NOT NULL,"
      " `counter_id` VARCHAR(64) NULL,"
      " `unit` VARCHAR(32) NULL,"
      " `value` INT NULL,"
      " `limit_value` BIGINT NULL,"
      " UNIQUE KEY `uq_resource_usage_counter` (`report_id`, `counter_id`),"
      " CONSTRAINT `fk_resource_usage_counter_report` FOREIGN KEY (`report_id`)"
      "  REFERENCES `xib_resource_usage_report` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource_adjacency_list` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `base_resource_id` INT NOT NULL,"
      " `dependent_resource_id` INT NOT NULL,"
      " `relation` " XIB_NARROW(1) " NULL,"
      " `uniqueness_scope` VARCHAR(255) NULL,"
      " `branch` VARCHAR(255) NULL,"
      " `requirement_id` VARCHAR(255) NULL,"
      " UNIQUE KEY `uq_resource_link` (`dependent_resource_id`, `base_resource_id`,"
      "  `requirement_id`),"
      " KEY `ix_resource_link_base` (`base_resource_id`),"
      " CONSTRAINT `fk_resource_link_dependent` FOREIGN KEY (`dependent_resource_id`)"
      "  REFERENCES `xib_resource` (`id`) ON DELETE CASCADE,"
      " CONSTRAINT `fk_resource_link_base` FOREIGN KEY (`base_resource_id`)"
      "  REFERENCES `xib_resource` (`id`) ON DELETE RESTRICT"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_resource_log` ("
      " `id` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
      " `resource_id` INT NOT NULL,"
      " `uid` VARCHAR(36) NOT NULL,"
      " `severity` INT NULL,"
      " `content` VARCHAR(4000) NULL,"
      " `log_time` DATETIME NULL,"
      " UNIQUE KEY `uq_resource_log_uid` (`uid`),"
      " KEY `ix_resource_log_time` (`resource_id`, `log_time`),"
      " CONSTRAINT `fk_resource_log_resource` FOREIGN KEY (`resource_id`)"
      "  REFERENCES `xib_resource` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      "CREATE TABLE IF NOT EXISTS `xib_log_param` ("
      " `resource_log_id` INT NOT NULL,"
      " `name` VARCHAR(64) NOT NULL,"
      " `value` VARCHAR(4000) NULL,"
      " KEY `ix_log_param_owner` (`resource_log_id`),"
      " CONSTRAINT `fk_log_param_owner` FOREIGN KEY (`resource_log_id`)"
      "  REFERENCES `xib_resource_log` (`id`) ON DELETE CASCADE"
      ")" XIB_TABLE_OPTIONS,

      // The typed columns hold the setting's text read as that type, or NULL when the text has
      // another form; `type` names the first form the text has. "string_value" repeats the text
      // under the name the value-type table of the expression language gives it.
      "CREATE OR REPLACE SQL SECURITY INVOKER VIEW `xib_v_resource_configuration` AS SELECT"
      " s.`registry_object_id` AS `registry_object_id`,"
      " s.`name` AS `name`,"
      " CAST(CASE WHEN " XIB_INT_TEXT " THEN 'integer'"
      "  WHEN " XIB_FLOAT_TEXT " THEN 'float'"
      "  WHEN " XIB_TRUE_TEXT " OR " XIB_FALSE_TEXT " THEN 'boolean'"
      "  WHEN " XIB_DATE_TEXT " THEN 'date'"
      "  ELSE 'string' END AS CHAR(64)) AS `type`,"
      " s.`value` AS `value`,"
      " CASE WHEN " XIB_TRUE_TEXT " THEN 1 WHEN " XIB_FALSE_TEXT " THEN 0 END AS `bool_value`,"
      " CASE WHEN " XIB_INT_TEXT " THEN CAST(s.`value` AS SIGNED) END AS `int_value`,"
      " CASE WHEN " XIB_FLOAT_TEXT " THEN CAST(s.`value` AS DOUBLE) END AS `float_value`,"
      " CASE WHEN " XIB_DATE_TEXT " THEN CAST(s.`value` AS DATETIME) END AS `date_value`,"
      " s.`value` AS `string_value`"
      " FROM `xib_registry_object_setting` s",

      "CREATE OR REPLACE SQL SECURITY INVOKER VIEW `xib_v_registry_object_setting_bool` AS"
      " SELECT `registry_object_id`, `name`, `bool_value` AS `value`"
      " FROM `xib_v_resource_configuration` WHERE `bool_value` IS NOT NULL",
      "CREATE OR REPLACE SQL SECURITY INVOKER VIEW `xib_v_registry_object_setting_int` AS"
      " SELECT `registry_object_id`, `name`, `int_value` AS `value`"
      " FROM `xib_v_resource_configuration` WHERE `int_value` IS NOT NULL",
      "CREATE OR REPLACE SQL SECURITY INVOKER VIEW `xib_v_registry_object_setting_float` AS"
      " SELECT `registry_object_id`, `name`, `float_value` AS `value`"
      " FROM `xib_v_resource_configuration` WHERE `float_value` IS NOT NULL",
      "CREATE OR REPLACE SQL SECURITY INVOKER VIEW `xib_v_registry_object_setting_date` AS"
      " SELECT `registry_object_id`, `name`, `date_value` AS `value`"
      " FROM `xib_v_resource_configuration` WHERE `date_value` IS NOT NULL",
      "CREATE OR REPLACE SQL SECURITY INVOKER VIEW `xib_v_registry_object_setting_string` AS"
      " SELECT `registry_object_id`, `name`, `value`"
      " FROM `xib_v_resource_configuration` WHERE `value` IS NOT NULL",

      // The schema's version, written last: a registry says it is up to date only once every
      // statement before has run.
      "CREATE TABLE IF NOT EXISTS `xib_schema_version` ("
      " `id` TINYINT NOT NULL PRIMARY KEY,"
      " `version` INT NOT NULL"
      ")" XIB_TABLE_OPTIONS,
      "INSERT INTO `xib_schema_version` (`id`, `version`) VALUES (1, " XIB_SCHEMA_VERSION_TEXT
      ") ON DUPLICATE KEY UPDATE `version` = GREATEST(`version`, " XIB_SCHEMA_VERSION_TEXT ")",
  };
  return statements;
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
