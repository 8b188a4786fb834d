// Package import: an archive becomes a registered package with its files in the package
// repository. The archive is outside input: every name it holds and every name its descriptor
// gives is checked before anything is written, sizes are capped, and the repository's files
// are laid out before the registry rows, which are committed last; a failure removes what
// this import made and leaves the registry as it was.
#include "registry/ArchiveMemberReader.h"
#include "registry/RegistryImp.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/Transaction.h"
#include "xib/Controller/Vercmp.h"
#include "xib/Meta/EntryPoint.h"
#include "xib/Meta/LicenseInfo.h"
#include "xib/Meta/LicenseText.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/PresentationInfo.h"
#include "xib/Meta/ScreenshotInfo.h"
#include "xib/Meta/ScriptInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Meta/ServicePresentationInfo.h"
#include "xib/Meta/VendorInfo.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Util/Exception.h"
#include "xib/Util/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {

namespace fs = std::filesystem;
namespace Reg = ::Xib::Registry;

namespace {

const char* const kDescriptorName = "APP-META.xml";
const std::uint64_t kDescriptorLimit = 8u << 20;

using Names = std::vector<std::string>;

void addName(Names& names, const std::string& name) {
  if (!name.empty()) names.push_back(name);
}

// Holds the repository's import lock: imports into one repository run one at a time, so two
// imports of one package cannot both pass the duplicate check. The lock is taken on the
// repository directory itself (no file of its own appears there); the kernel drops it with
// the process.
class RepositoryLock {
 public:
  explicit RepositoryLock(const fs::path& root) {
    fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) XIB_THROW("Failed to lock package repository " + root.string() + ".");
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        XIB_THROW("Failed to lock package repository " + root.string() + ".");
      }
    }
  }
  RepositoryLock(const RepositoryLock&) = delete;
  RepositoryLock& operator=(const RepositoryLock&) = delete;
  ~RepositoryLock() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// What an import made on disk until it is told the import stands.
class LayoutGuard {
 public:
  LayoutGuard(const std::string& root, const fs::path& content, const fs::path& archive,
              const fs::path& descriptor)
      : root_(root), content_(content), archive_(archive), descriptor_(descriptor) {}
  LayoutGuard(const LayoutGuard&) = delete;
  LayoutGuard& operator=(const LayoutGuard&) = delete;
  ~LayoutGuard() {
    if (kept_ || (!archiveMade && !contentMade)) return;
    Meta::removeCachedPackageInfo(descriptor_.string());
    try {
      remove_package_content(root_, contentMade ? content_.string() : std::string(),
                             archiveMade ? archive_.string() : std::string());
    } catch (const std::exception& failure) {
      Util::logger().error() << "Failed to remove the files of a failed package import: "
                             << failure.what();
    }
  }
  void keep() { kept_ = true; }

  // Only what this import made is removed: never a file of the same name made by another.
  bool archiveMade = false;
  bool contentMade = false;

 private:
  std::string root_;
  fs::path content_;
  fs::path archive_;
  fs::path descriptor_;
  bool kept_ = false;
};

}  // namespace

Names collectPackageFiles(const Meta::PackageInfo& descriptor) {
  Names names;
  addName(names, descriptor.vendor().icon());
  addName(names, descriptor.packager().icon());
  const Meta::PresentationInfo presentation = descriptor.presentation();
  addName(names, presentation.icon());
  for (const auto& screenshot : presentation.screenshot()) addName(names, screenshot.path());
  const auto languages = presentation.languages();
  for (const Meta::ServiceInfo& service : descriptor.servicesRecursive()) {
    const Meta::ServicePresentationInfo servicePresentation = service.presentation();
    addName(names, servicePresentation.icon());
    for (const auto& entry : servicePresentation.entryPoints()) addName(names, entry.icon());
    const Meta::LicenseInfo license = service.license();
    for (const std::string& language : languages) addName(names, license.text(language).file());
    addName(names, license.text("").file());
  }
  return names;
}

Names collectScriptFiles(const Meta::PackageInfo& descriptor) {
  Names names;
  for (const Meta::ServiceInfo& service : descriptor.servicesRecursive()) {
    for (const auto& script : service.scripts(std::list<std::string>())) {
      addName(names, script.name());
    }
  }
  return names;
}

std::string findImportedPackageUID(const RegistryConfiguration& configuration,
                                   const Meta::PackageInfo& descriptor) {
  const std::string fullVersion = descriptor.version() + "-" + descriptor.release();
  Reg::PackageBrowser::Filter filter;
  filter.series(descriptor.id(), descriptor.name()).minVersion(fullVersion);
  Reg::PackageBrowser browser(configuration, filter);
  browser.browse();
  while (browser.hasNext()) {
    const Reg::Package package = browser.next();
    if (vercmp(package.getFullVersion(), fullVersion) == 0) return package.getUID();
  }
  return std::string();
}

// The archive members an import lays out: the files the descriptor names and "scripts/" with
// each script name. Raises for a name that would leave the content directory.
std::set<std::string> packageMembers(const Meta::PackageInfo& descriptor) {
  std::set<std::string> members;
  for (const std::string& name : collectPackageFiles(descriptor)) members.insert(name);
  for (const std::string& name : collectScriptFiles(descriptor)) members.insert("scripts/" + name);
  for (const std::string& name : members) {
    if (!isSafeMemberName(name)) {
      XIB_THROW("Package descriptor names a file outside the package: '" + name + "'.");
    }
  }
  return members;
}

// Extracts the members into `content` in one pass over the archive; each must be there.
void extractPackageFiles(const fs::path& content, const std::string& archive,
                         const std::set<std::string>& members) {
  if (members.empty()) return;
  std::set<std::string> found;
  std::unique_ptr<std::ofstream> out;
  ArchiveMemberReader reader(archive);
  reader.scan([&](const std::string& name) { return members.count(name) != 0; },
              [&](const std::string& name) -> std::ostream& {
                // A member the archive holds twice is taken at its last occurrence.
                found.insert(name);
                const fs::path target = content / name;
                fs::create_directories(target.parent_path());
                out.reset(new std::ofstream(target, std::ios::binary | std::ios::trunc));
                if (!*out) XIB_THROW("Failed to create package file " + target.string() + ".");
                return *out;
              });
  out.reset();
  for (const std::string& name : members) {
    if (found.count(name) == 0)
      XIB_THROW("Failed to find " + name + " in archive " + archive + ". ");
  }
}

Reg::Package Registry::importPackage(const std::string& path) {
  Impl& impl = body();
  const RegistryConfiguration& configuration = impl.configuration;
  const std::string root = configuration.getPackageRepositoryPath();
  if (root.empty())
    XIB_THROW("Package repository root path not defined in Registry configuration.");
  if (!fs::is_directory(root)) {
    XIB_THROW("Package repository root path " + root + " is not a directory.");
  }
  // Only a plain file is read: a FIFO or a device would hang or never end.
  struct stat source {};
  if (::stat(path.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
    XIB_THROW("Failed to open archive " + path + " for reading.");
  }

  std::ostringstream text;
  ArchiveMemberReader(path).extract(kDescriptorName, text, kDescriptorLimit);
  const Meta::PackageInfo descriptor(text.str());
  const std::set<std::string> members = packageMembers(descriptor);

  // Under the lock and in a transaction begun after it, the duplicate check reads what the
  // previous import committed (a snapshot of a session read earlier could miss it).
  RepositoryLock lock(root);
  Transaction transaction(impl.descriptor);
  Reg::Package package(configuration, descriptor);
  const std::string existing = findImportedPackageUID(configuration, descriptor);
  std::string oldContent;
  std::string oldArchive;
  if (!existing.empty()) {
    if (!configuration.packageReimportAllowed()) {
      XIB_THROW("Package '" + descriptor.name() + "' with version '" + descriptor.version() + "-" +
                descriptor.release() + "' already imported with UID " + existing + ".");
    }
    package.load(existing);
    oldContent = package.getContentRootURI();
    oldArchive = package.getArchiveURI();
    if (vercmp(descriptor.specVersion(), package.getSpecVersion()) < 0) {
      XIB_THROW(
          "Reimport of the package based on the earlier version of the packaging standard is not "
          "permitted.");
    }
  }

  const std::string guid = createGUID();
  const fs::path content = fs::path(root) / guid;
  const fs::path archive = fs::path(root) / (guid + ".zip");
  const fs::path metafile = content / kDescriptorName;
  LayoutGuard layout(root, content, archive, metafile);
  if (fs::exists(fs::symlink_status(archive))) {
    XIB_THROW("Package archive " + archive.string() + " already exists.");
  }
  // From here a partly written copy is this import's own, removed on failure.
  layout.archiveMade = true;
  fs::copy_file(path, archive);
  if (!fs::create_directory(content))
    XIB_THROW("Package directory " + content.string() + " already exists.");
  layout.contentMade = true;
  Meta::removeCachedPackageInfo(metafile.string());
  {
    const std::string& all = text.str();
    std::ofstream out(metafile, std::ios::trunc);
    out << all.substr(0, all.find('\0'));
    if (!out.flush()) XIB_THROW("Failed to write package descriptor " + metafile.string() + ".");
  }
  extractPackageFiles(content, archive.string(), members);

  Reg::PackageConfiguration defaults(configuration);
  fillPackageConfiguration(defaults, descriptor);
  package.relocate(content.string(), archive.string(), metafile.string());
  package.save();
  Reg::PackageConfigurationBrowser::Filter filter;
  filter.series(package.getSeries());
  Reg::PackageConfigurationBrowser configurations(configuration, filter);
  configurations.browse();
  while (configurations.hasNext()) {
    Reg::PackageConfiguration stored = configurations.next();
    stored.preloadAllSettings();
    stored.mergeSettings(defaults);
    stored.save();
  }
  transaction.commit();
  layout.keep();

  if (!existing.empty()) {
    try {
      remove_package_content(root, oldContent, oldArchive);
    } catch (const std::exception& failure) {
      XIB_THROW("Package '" + descriptor.name() + "' was imported again with UID " + existing +
                ", but its previous files could not be removed: " + failure.what());
    }
  }
  return package;
}

}  // namespace Controller
}  // namespace Xib
