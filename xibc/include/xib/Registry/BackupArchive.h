// The application backup archive: one application backup of the registry (its settings, its
// resource backups with their settings and requirement backups, optionally the application's
// package configuration) as one XML document, and back.
//
// Made three ways: empty (bound to a configuration), captured from the registry by the UID of
// an application backup, or read from a stream. Reading verifies the document's header
// ("serialization::archive", format versions 10 up to the serialization library's own), caps the
// document at kMaxDocumentBytes, checks every list count against what is left of the document
// before anything is stored, and validates the records; any failure raises and no archive is
// made. Values of the package's password settings travel in clear text: the capture decrypts
// them with the current key and the extraction encrypts them again with the current key. The
// archive never logs a setting value.
//
// Copies share one body, which carries no lock: an archive and its copies are used by one
// thread at a time. Failures: Xib::Util::Exception for the archive's own rules,
// boost::archive::archive_exception for documents the serialization library refuses,
// Velmora::SymmetricEncryption exceptions for protected values, and the database library's
// errors.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/BackupArchiveOptions.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace details {

// The records an archive is held in; field names are the document's element names, fields are
// in document order.

struct setting_backup_info {
  std::string name;
  std::string value;
  std::string uid;
  std::int32_t order_num = 0;
};

struct resource_requirement_backup_info {
  std::string uid;
  std::string type;
  std::string requirement_id;
  std::string ext_backup_id;
  std::string branch;
};

struct resource_configuration_info {
  std::string service_id;
  std::string resource_type;
  std::vector<setting_backup_info> settings;
};

struct resource_backup_info {
  // Not part of the document: the row id of the resource backup during a capture.
  std::int32_t id = 0;
  std::string uid;
  std::string parent_uid;
  std::string resource_uid;
  std::string parent_resource_uid;
  std::string service_id;
  std::string ext_backup_id;
  std::vector<setting_backup_info> settings;
  std::vector<resource_requirement_backup_info> requirements;
};

struct package_backup_info {
  std::string package_id;
  std::string name;
  std::string version;
  std::string release;
};

// The lists are carried only when `complete` is true.
struct package_configuration_info {
  bool complete = false;
  std::string uid;
  std::vector<setting_backup_info> settings;
  std::vector<resource_configuration_info> resource_configurations;
};

struct application_backup_info {
  std::string app_uid;
  std::string ext_backup_id;
  package_backup_info package_info;
  package_configuration_info package_config_info;
  std::vector<setting_backup_info> settings;
  std::vector<resource_backup_info> resources;
};

// The password setting ids of one package: of its global settings, and per service id.
struct password_setting_names {
  std::set<std::string> global_settings;
  std::map<std::string, std::set<std::string>> service_settings;

  bool isGlobal(const std::string& name) const { return global_settings.count(name) != 0; }
  bool isOfService(const std::string& serviceId, const std::string& name) const {
    auto it = service_settings.find(serviceId);
    return it != service_settings.end() && it->second.count(name) != 0;
  }
};

// One message per resource backup whose UID another one already has, and one per loop of parent
// links (a resource backup naming itself, or several naming each other in a ring): the parent
// links must form a forest. Appended to `messages`; never throws.
XIB_EXPORT void validateResourceParents(const application_backup_info& info,
                                        std::vector<std::string>& messages);

// One message per broken rule of a freshly read archive, appended to `messages` in the
// archive's order; never throws.
XIB_EXPORT void validateApplicationBackup(const application_backup_info& info,
                                          std::vector<std::string>& messages);

}  // namespace details

class XIB_EXPORT BackupArchive : public BackupArchiveOptions {
 public:
  // The largest document the reader takes.
  static constexpr std::size_t kMaxDocumentBytes = 32u << 20;

  // An empty archive: empty texts and lists, configuration not complete.
  explicit BackupArchive(const Controller::RegistryConfiguration& configuration);
  // Reads, checks and validates a document from `in` (see above).
  BackupArchive(const Controller::RegistryConfiguration& configuration, std::istream& in);
  // Captures the application backup with registry UID `applicationBackupUid`; the package
  // configuration's content is carried when `options` has opt_with_package_config. Only reads
  // the database (through the thread's open transaction when there is one).
  BackupArchive(const Controller::RegistryConfiguration& configuration,
                const std::string& applicationBackupUid, int options);
  BackupArchive(const BackupArchive& other);
  BackupArchive& operator=(const BackupArchive& other);
  virtual ~BackupArchive();

  // Writes the document; a failing stream raises.
  void dump(std::ostream& out) const;

  // Writes the archive into the registry as a new application backup, all rows in one
  // registry transaction (joining the thread's own), password values encrypted with the
  // current key. Returns the new backup's UID. On failure nothing of it stays.
  std::string extractApplicationBackup();
  // Whether the archive's package is registered (by series id, else by name, with version and
  // release).
  bool packageRegistered();
  // Replaces, in memory, every requirement UID that is a key of `map` by its value (once; a
  // value that is itself a key is not followed).
  void remapResourceReferences(const Util::SharedMap<std::string, std::string>& map);

  // The archive's content, shared by the copies.
  const details::application_backup_info& info() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
