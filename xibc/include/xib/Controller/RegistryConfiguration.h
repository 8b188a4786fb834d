// The registry's configuration: the package repository, whether packages may be imported again,
// the registry database's parameters with the factory of database objects over them, and the
// capacity of the descriptor cache. A handle: copies share one configuration, which is used
// by one thread at a time.
#pragma once

#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Controller {

class XIB_EXPORT RegistryConfiguration {
 public:
  using Parameters = std::map<std::string, std::string>;

  // Defaults: no repository, no reimport, no parameters, cache length 1024.
  RegistryConfiguration();
  // Defaults, then the settings of the XML file at `path`. Raises Xib::Util::Exception naming
  // the file and what is wrong with it: "Cannot read the Xib registry configuration file
  // <path>: " and why (there is no such file, it is a folder, this account may not read it, not
  // a regular file, too large), or "Failed to parse the Xib registry configuration file <path>:
  // it is not a well-formed XML document." (or it is empty).
  explicit RegistryConfiguration(const std::string& path);
  RegistryConfiguration(const RegistryConfiguration& other);
  RegistryConfiguration& operator=(const RegistryConfiguration& other);
  ~RegistryConfiguration();

  std::string getPackageRepositoryPath() const;
  bool packageReimportAllowed() const;
  // Bytes one package import may read from its archive and unpack from its members together
  // (the "PackageImportReadLimit" element of the file); 0, the default, stands for 32 times
  // the archive's size, at least 256 MiB and at most 4 GiB.
  std::uint64_t packageImportReadLimit() const;
  std::uint32_t maxAllowedMetaInfoCacheLength() const;
  const Parameters& getDBParams() const;
  // The descriptor of the registry database over getDBParams(), kept with them: handles and
  // transactions share it instead of building one each.
  const Registry::StorageDescriptor& getStorageDescriptor() const;
  const std::shared_ptr<::Xib::Registry::DBOAbstractFactory>& getDBOFactory() const;
  // A new factory over the current parameters; the caller owns it.
  ::Xib::Registry::DBOAbstractFactory* newDBOFactory() const;

  void setDBAuthInfo(const std::string& userName, const std::string& password);
  void setDBConnectionInfo(const std::string& driver, const std::string& driverLibrary,
                           const std::string& host, const std::string& port,
                           const std::string& database);
  void setDBSourceInfo(const std::string& driverLibrary, const std::string& dataSourceName,
                       const std::string& database);
  // Seconds a registry connection waits for the database server before the call fails
  // (default 60; the "Timeout" child of the file's "Database" element). 1 to 86400. A row that
  // another transaction holds is waited for half of it at most (at least 1 s).
  void setDBTimeout(std::uint32_t seconds);
  void setIdentitySequenceNameTemplate(const std::string& nameTemplate);
  void resetIdentitySequenceNameTemplate();
  // The file that holds the registry's encryption key of protected values (16 bytes; see
  // korvel/crypto/KeyFile.h): the "EncryptionKeyFile" element of the configuration file (a
  // relative path is taken from the file's folder), else the configuration file's path with
  // ".key" appended; empty for a configuration not read from a file. xib-registry-setup
  // creates it. Whenever a configuration is read or this is set while the process has no
  // current key, the key in that file (when there is one that the process may read) becomes
  // the current key; a file there that is not a private key file raises Xib::Util::Exception.
  std::string getEncryptionKeyFile() const;
  void setEncryptionKeyFile(const std::string& path);

  void setPackageRepositoryPath(const std::string& path);
  void setPackageReimportAllowed(bool allowed);
  void setPackageImportReadLimit(std::uint64_t bytes);

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Controller
}  // namespace Xib
