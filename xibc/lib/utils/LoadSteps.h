// The load and unload hooks of the units whose process-wide objects must come into existence in
// a fixed order. The library's initializer (utils/LibraryInit.cpp) calls them; each unit
// defines its own hooks beside its sources, so the foundation includes no later unit's header.
#pragma once

namespace Xib {
namespace LoadSteps {

// lib/meta/package/PackageCache.cpp: creates the empty package cache (limit 0) and drops it with
// the packages it still holds.
void createPackageCache();
void dropPackageCache();

// lib/meta/document/ParserInitializer.cpp: constructs and destroys the one XML parser initializer.
void startXmlParser();
void stopXmlParser();

// lib/registry/BackupArchive.cpp: builds the serializers and type information of the backup
// archive's records and lists (the serialization library keeps them until unload).
void registerBackupArchiveTypes();

// lib/registry/dba_sqlweave/Sessions.cpp: creates the per-thread slot of registry transaction
// contexts (a thread's contexts are released when it ends) and deletes it.
void createTransactionContextSlot();
void dropTransactionContextSlot();

// lib/utils/SymmetricEncryption.cpp: installs the default key, which is never destroyed.
void createDefaultKey();

}  // namespace LoadSteps
}  // namespace Xib
