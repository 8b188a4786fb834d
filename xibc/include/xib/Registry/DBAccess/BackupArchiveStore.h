// The backup archive's side in the registry database: the capture of an application backup
// into archive records, the lookup of an archive's package, and the extraction of an archive
// into new registry rows. Used by Xib::Registry::BackupArchive; each call runs on the calling
// thread's registry session (its open transaction, else a one-use session).
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/BackupArchive.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// The records of the application backup whose registry object has `uid`; the package
// configuration's lists are read only when `withPackageConfiguration`. Raises
// Xib::Util::Exception "Failed to find application backup with UID ..." when there is none.
XIB_EXPORT details::application_backup_info captureApplicationBackup(
    const Controller::Registry::StorageDescriptor& storage, const std::string& uid,
    bool withPackageConfiguration);

// The row id of the archive's package, 0 when it is not registered.
XIB_EXPORT std::int32_t findArchivePackage(const Controller::Registry::StorageDescriptor& storage,
                                           const details::package_backup_info& package);

// Writes `info` as a new application backup in one registry transaction and returns its UID;
// on failure the transaction is rolled back and the failure rethrown.
XIB_EXPORT std::string extractApplicationBackup(
    const Controller::Registry::StorageDescriptor& storage,
    const details::application_backup_info& info);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
