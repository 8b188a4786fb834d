/*
 * Decides by name whether a property is a password setting of a package or of one of its services,
 * and sends it through password conversion or returns a clone. The constructor gathers the
 * password ids from the package's metadata once, and the four conversion methods only look them
 * up. forDescriptor shares built encrypters through a process-wide cache keyed by path, whose
 * entries count only while the file's identity is unchanged.
 */
#include "registry/dba_sqlweave/SettingsEncrypter.h"

#include "platform/Mutex.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Registry/PasswordSettings.h"

#include <sys/stat.h>

#include <ctime>
#include <mutex>
#include <unordered_map>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

bool isPassword(const Controller::SettingMeta& meta) {
  return meta.type() == Controller::SettingMeta::SETTING_VALUE_TYPE_PASSWORD;
}

// What tells one descriptor file from another, or from itself rewritten.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // The change time also moves when a program sets the modification time back, so a rewrite that
  // restores the old modification time still shows.
  timespec changed{};

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// stat follows symbolic links, so the identity is that of the target. On false the identity is
// left untouched and forDescriptor bypasses the cache.
bool identify(const std::string& path, FileIdentity& identity) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified = status.st_mtim;
  identity.changed = status.st_ctim;
  return true;
}

// File times advance in steps (a clock tick; whole seconds where the file system keeps no
// fraction): a file written within one step before it was read may be written again without
// its times changing, so it is not kept.
long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

bool settledBefore(const FileIdentity& identity, const timespec& read) {
  // Two zero fractions are taken to mean whole-second times; a chance hit only demands the longer
  // wait. With fractions, a file read at 100.05 s has its limit at 99.95 s: times of 99.90 s are
  // settled, 99.98 s is not.
  const bool wholeSeconds = identity.modified.tv_nsec == 0 && identity.changed.tv_nsec == 0;
  const long long step = wholeSeconds ? 2000000000LL : 100000000LL;
  const long long limit = nanoseconds(read) - step;
  return nanoseconds(identity.modified) < limit && nanoseconds(identity.changed) < limit;
}

struct EncrypterCache {
  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const SettingsEncrypter> encrypter;
  };
  static constexpr std::size_t kMostEntries = 64;

  korvel::Mutex mutex;
  std::unordered_map<std::string, Entry> entries KORVEL_GUARDED_BY(mutex);
};

EncrypterCache& encrypterCache() {
  static EncrypterCache* cache = new EncrypterCache;  // outlives every static destructor
  return *cache;
}

}  // namespace

std::shared_ptr<const SettingsEncrypter> SettingsEncrypter::forDescriptor(const std::string& path) {
  FileIdentity before;
  const bool known = !path.empty() && identify(path, before);
  EncrypterCache& cache = encrypterCache();
  if (known) {
    // The lock covers the lookup only, so parsing a descriptor does not hold up other callers. Two
    // threads may then both parse the same file, and the later store replaces the earlier.
    korvel::MutexLock lock(cache.mutex);
    auto found = cache.entries.find(path);
    if (found != cache.entries.end() && found->second.identity == before) {
      return found->second.encrypter;
    }
  }
  // Taken before parsing starts: a later time would let a file pass as settled although it was
  // written just before it was read.
  timespec read{};
  ::clock_gettime(CLOCK_REALTIME, &read);
  auto encrypter = std::make_shared<const SettingsEncrypter>(Meta::getPackageInfo(path));
  // Kept only when the file read is the one examined before, and settled.
  FileIdentity after;
  // A file replaced during the read differs here; its encrypter is still returned to this caller
  // but not kept.
  if (known && identify(path, after) && after == before && settledBefore(before, read)) {
    korvel::MutexLock lock(cache.mutex);
    // At 64 entries the whole cache is emptied, even if this path is among them, and then holds
    // just the new one. Encrypters already handed out live on through their shared pointers.
    if (cache.entries.size() >= EncrypterCache::kMostEntries) cache.entries.clear();
    cache.entries[path] = EncrypterCache::Entry{before, encrypter};
  }
  return encrypter;
}

SettingsEncrypter::SettingsEncrypter(const Meta::PackageInfo& package) {
  for (const auto& entry : package.globalSettingsMetaRecursive()) {
    if (isPassword(entry.second)) globalPasswords_.insert(entry.second.id());
  }
  for (const Meta::ServiceInfo& service : package.servicesRecursive()) {
    for (const auto& entry : service.settingSetMetaRecursive()) {
      // The service's set is created only once a password is found, which keeps services without
      // any absent from the map.
      if (isPassword(entry.second)) servicePasswords_[service.id()].insert(entry.second.id());
    }
  }
}

bool SettingsEncrypter::isGlobalPassword(const std::string& name) const {
  return globalPasswords_.count(name) != 0;
}

bool SettingsEncrypter::isServicePassword(const std::string& serviceID,
                                          const std::string& name) const {
  // find adds no entry for an unknown service, which simply has no passwords.
  auto service = servicePasswords_.find(serviceID);
  return service != servicePasswords_.end() && service->second.count(name) != 0;
}

Property SettingsEncrypter::decryptGlobalProperty(const Property& property) const {
  return isGlobalPassword(property.getName()) ? decryptPasswordProperty(property)
                                              : property.clone();
}

Property SettingsEncrypter::encryptGlobalProperty(const Property& property) const {
  return isGlobalPassword(property.getName()) ? encryptPasswordProperty(property)
                                              : property.clone();
}

Property SettingsEncrypter::decryptServiceProperty(const std::string& serviceID,
                                                   const Property& property) const {
  // The service matters as much as the name: one name may be a password in one service and plain
  // in another.
  return isServicePassword(serviceID, property.getName()) ? decryptPasswordProperty(property)
                                                          : property.clone();
}

Property SettingsEncrypter::encryptServiceProperty(const std::string& serviceID,
                                                   const Property& property) const {
  return isServicePassword(serviceID, property.getName()) ? encryptPasswordProperty(property)
                                                          : property.clone();
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
