// Package import: an archive becomes a registered package with its files in the package
// repository. The archive is outside input: it is copied once into a staging folder of the
// repository, and everything after reads that copy, which nobody else can change; every entry
// it holds and every name its descriptor gives is checked, sizes and the bytes read are
// capped, and the files are laid out in the staging folder, renamed into place and only then
// registered, in one transaction. A failure removes what this import made and leaves the
// registry as it was; the leftovers of an import that was killed are reclaimed by the next.
#include "korvel/ipc/FileLock.h"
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
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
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
// The repository's folder of imports in progress: one folder each, named "<pid>.<GUID>".
// Each account stages in a folder of its own, ".staging.<uid>": another account's leftovers
// (a killed import of root's, say) neither block nor get touched by this one's imports.
fs::path stagingFolderOf(const fs::path& root) {
  return root / (".staging." + std::to_string(::geteuid()));
}
// A staging folder this old is a dead import's, whatever process now has its pid.
const std::time_t kStagingMaxAge = 3600;
// The read budget of an import when the configuration sets none: a multiple of the archive's
// size, with a floor and a cap.
const std::uint64_t kBudgetMultiple = 32;
const std::uint64_t kBudgetFloor = 256ull << 20;
const std::uint64_t kBudgetCap = 4ull << 30;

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
    if (korvel::ipc::lockOpenFile(fd_) != 0) {
      ::close(fd_);
      XIB_THROW("Failed to lock package repository " + root.string() + ".");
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

// The folder of one import in progress under the repository's staging folder: the archive's
// copy, the content laid out from it, and a journal of the repository paths the import may
// leave behind when it is killed. Removed with the import, whatever its outcome.
class Staging {
 public:
  Staging(const fs::path& root, const std::string& guid)
      : parent_(stagingFolderOf(root)),
        folder_(parent_ / (std::to_string(::getpid()) + "." + guid)) {
    if (::mkdir(parent_.c_str(), 0700) != 0 && errno != EEXIST) {
      XIB_THROW("Failed to create package staging folder " + parent_.string() + ".");
    }
    checkStagingFolder(parent_);
    if (::mkdir(folder_.c_str(), 0700) != 0 || ::mkdir(content().c_str(), 0755) != 0) {
      XIB_THROW("Failed to create package staging folder " + folder_.string() + ".");
    }
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    ::rmdir(parent_.c_str());  // when no other import uses it
  }

  fs::path archive() const { return folder_ / "archive.zip"; }
  fs::path content() const { return folder_ / "content"; }

  // Written before anything lands in the repository itself.
  void journal(const Names& paths) const {
    std::ofstream out(folder_ / "journal", std::ios::trunc);
    for (const std::string& path : paths) {
      if (!path.empty()) out << path << '\n';
    }
    if (!out.flush())
      XIB_THROW("Failed to write package staging journal in " + folder_.string() + ".");
  }

  // Only a folder of this account, not a link, is staged in: another account could otherwise
  // read or replace what is laid out.
  static void checkStagingFolder(const fs::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & 0077) != 0) {
      XIB_THROW("Package staging folder " + folder.string() +
                " is not a private folder of this account.");
    }
  }

 private:
  fs::path parent_;
  fs::path folder_;
};

std::uint64_t readBudget(const RegistryConfiguration& configuration, std::uint64_t size) {
  const std::uint64_t set = configuration.packageImportReadLimit();
  if (set != 0) return set;
  const std::uint64_t scaled =
      size > kBudgetCap / kBudgetMultiple ? kBudgetCap : size * kBudgetMultiple;
  return std::min(kBudgetCap, std::max(kBudgetFloor, scaled));
}

// Whether the import that staged in `folder` is dead: its process is gone, is this one (an
// import of this process that could not clean up), or the folder is too old for a live one.
// Runs under the repository lock, which every import holds while it stages.
bool isDeadImport(const fs::path& folder) {
  const std::string name = folder.filename().string();
  const std::size_t dot = name.find('.');
  char* end = nullptr;
  const long pid = dot == std::string::npos ? 0 : std::strtol(name.c_str(), &end, 10);
  if (pid <= 0 || end != name.c_str() + dot) return true;
  if (pid == ::getpid()) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  struct stat status {};
  return ::lstat(folder.c_str(), &status) != 0 ||
         std::time(nullptr) - status.st_mtime > kStagingMaxAge;
}

// Removes the staging folders of dead imports and the repository paths their journals name
// that no registered package uses (an import killed between laying out and committing, or
// before it removed a replaced package's files).
void reclaimDeadImports(const RegistryConfiguration& configuration, const fs::path& root) {
  const fs::path staging = stagingFolderOf(root);
  struct stat status {};
  if (::lstat(staging.c_str(), &status) != 0) return;
  Staging::checkStagingFolder(staging);
  std::set<std::string> inUse;
  bool inUseRead = false;
  for (const auto& entry : fs::directory_iterator(staging)) {
    if (!isDeadImport(entry.path())) continue;
    Names paths;
    {
      std::ifstream journal(entry.path() / "journal");
      for (std::string line; std::getline(journal, line);) paths.push_back(line);
    }
    for (const std::string& path : paths) {
      if (!fs::exists(fs::symlink_status(path))) continue;
      if (!inUseRead) {
        Reg::PackageBrowser browser(configuration, Reg::PackageBrowser::Filter());
        browser.browse();
        while (browser.hasNext()) {
          const Reg::Package package = browser.next();
          inUse.insert(package.getContentRootURI());
          inUse.insert(package.getArchiveURI());
        }
        inUseRead = true;
      }
      if (inUse.count(path) != 0) continue;
      // Only a folder or a file directly under the repository goes.
      const bool folder = fs::is_directory(fs::symlink_status(path));
      remove_package_content(root.string(), folder ? path : std::string(),
                             folder ? std::string() : path);
    }
    fs::remove_all(entry.path());
  }
}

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

namespace {

// What one read of the archive gave: the descriptor's text, the descriptor, and its files
// laid out in the content folder.
struct ReadPackage {
  std::string text;
  std::unique_ptr<Meta::PackageInfo> descriptor;
};

// Reads the archive once: every entry is checked, the descriptor is read and parsed where it
// comes, and the members it names are laid out into `content` as they come after it. Only
// members that came before the descriptor need a second pass, which reads nothing else.
ReadPackage readPackage(ArchiveMemberReader& reader, const fs::path& content,
                        const std::string& shown) {
  ReadPackage result;
  std::ostringstream text;
  std::set<std::string> members;
  std::set<std::string> early;  // the regular members before the descriptor
  std::set<std::string> found;
  std::unique_ptr<std::ofstream> out;
  fs::path made;  // the folder the last member went to (members of one folder come together)
  auto open = [&](const std::string& name) -> std::ostream& {
    if (name == kDescriptorName && !result.descriptor) return text;
    const fs::path target = content / name;
    if (target.parent_path() != made) {
      fs::create_directories(target.parent_path());
      made = target.parent_path();
    }
    out.reset(new std::ofstream(target, std::ios::binary | std::ios::trunc));
    if (!*out) XIB_THROW("Failed to create package file " + target.string() + ".");
    return *out;
  };
  auto done = [&](const std::string& name) {
    if (name == kDescriptorName && !result.descriptor) {
      result.text = text.str();
      result.descriptor.reset(new Meta::PackageInfo(result.text));
      members = packageMembers(*result.descriptor);
      // The descriptor named as a file of its own is laid out too.
      if (members.count(name) != 0) early.insert(name);
      return;
    }
    if (!out->flush()) XIB_THROW("Failed to write package file " + (content / name).string() + ".");
    out.reset();
    found.insert(name);
  };
  reader.scan(
      [&](const std::string& name) -> std::uint64_t {
        if (name == kDescriptorName) return kDescriptorLimit;
        if (!result.descriptor) {
          early.insert(name);
          return 0;
        }
        return members.count(name) != 0 ? UINT64_MAX : 0;
      },
      open, done);
  if (!result.descriptor) {
    XIB_THROW(std::string("Failed to find ") + kDescriptorName + " in archive " + shown + ". ");
  }
  std::set<std::string> again;
  std::set_intersection(members.begin(), members.end(), early.begin(), early.end(),
                        std::inserter(again, again.end()));
  if (!again.empty()) {
    reader.scan(
        [&](const std::string& name) -> std::uint64_t {
          return again.count(name) != 0 ? UINT64_MAX : 0;
        },
        open, done);
  }
  for (const std::string& name : members) {
    if (found.count(name) == 0) XIB_THROW("Failed to find " + name + " in archive " + shown + ". ");
  }
  return result;
}

// The archive at `path`, opened once; its size. Only a plain file is read: a FIFO or a device
// would hang or never end. Whatever is at the path afterwards is not read.
int openArchiveFile(const std::string& path, std::uint64_t& size) {
  struct stat source {};
  const int input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (input < 0 || ::fstat(input, &source) != 0 || !S_ISREG(source.st_mode)) {
    if (input >= 0) ::close(input);
    XIB_THROW("Failed to open archive " + path + " for reading.");
  }
  size = static_cast<std::uint64_t>(source.st_size);
  return input;
}

// The UID of the registered package of the descriptor's version, or empty. The copy's writer
// writes its last blocks meanwhile; the copy is finished before the check's answer counts, so
// that a copy that failed is reported as such whatever the check found (or whatever failed
// there), as when the copy was finished first.
std::string findStoredVersion(ArchiveMemberReader& reader, const Reg::Package& package) {
  std::string existing;
  try {
    existing = package.findStoredVersion();
  } catch (...) {
    reader.finishCopy();
    throw;
  }
  reader.finishCopy();
  return existing;
}

// The descriptor's text, up to its first NUL, as the content's descriptor file.
void writeDescriptor(const fs::path& content, const std::string& text) {
  const fs::path staged = content / kDescriptorName;
  std::ofstream out(staged, std::ios::trunc);
  out << text.substr(0, text.find('\0'));
  if (!out.flush()) XIB_THROW("Failed to write package descriptor " + staged.string() + ".");
}

// A version registered already (UID `existing`) is imported again only where the configuration
// allows it and from a descriptor of the same packaging standard or a later one; `package`
// becomes the registered one, and its old locations are kept to be removed once the import
// stands.
void takeOverStoredVersion(const RegistryConfiguration& configuration,
                           const Meta::PackageInfo& descriptor, const std::string& existing,
                           Reg::Package& package, std::string& oldContent,
                           std::string& oldArchive) {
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

// Every stored configuration of the series takes the descriptor's new defaults.
void mergeDefaultSettings(const RegistryConfiguration& configuration,
                          const Reg::PackageConfiguration& defaults, std::int32_t series) {
  Reg::PackageConfigurationBrowser::Filter filter;
  filter.series(series);
  Reg::PackageConfigurationBrowser configurations(configuration, filter);
  configurations.browse();
  while (configurations.hasNext()) {
    Reg::PackageConfiguration stored = configurations.next();
    stored.preloadAllSettings();
    stored.mergeSettings(defaults);
    stored.save();
  }
}

}  // namespace

Reg::Package Registry::importPackage(const std::string& path) {
  Impl& impl = body();
  const RegistryConfiguration& configuration = impl.configuration;
  const std::string root = configuration.getPackageRepositoryPath();
  if (root.empty())
    XIB_THROW("Package repository root path not defined in Registry configuration.");
  if (!fs::is_directory(root)) {
    XIB_THROW("Package repository root path " + root + " is not a directory.");
  }
  std::uint64_t size = 0;
  const int input = openArchiveFile(path, size);
  std::unique_ptr<int, void (*)(int*)> inputGuard(new int(input), [](int* fd) {
    ::close(*fd);
    delete fd;
  });

  // Imports into one repository run one at a time: two imports of one package cannot both
  // pass the duplicate check, and whatever is staged when the lock is taken is a dead
  // import's.
  RepositoryLock lock(root);
  reclaimDeadImports(configuration, root);
  const std::string guid = createGUID();
  Staging staging(root, guid);
  ArchiveLimits limits;
  limits.readBudget = readBudget(configuration, size);
  ArchiveMemberReader reader(input, staging.archive().string(), limits, path);
  const ReadPackage read = readPackage(reader, staging.content(), path);
  const Meta::PackageInfo& descriptor = *read.descriptor;
  checkSettingIdsFit(descriptor);

  // In a transaction begun under the lock, the duplicate check reads what the previous import
  // committed (a snapshot of a session read earlier could miss it).
  Transaction transaction(impl.descriptor);
  Reg::Package package(configuration, descriptor);
  const std::string existing = findStoredVersion(reader, package);
  inputGuard.reset();
  writeDescriptor(staging.content(), read.text);
  std::string oldContent;
  std::string oldArchive;
  if (!existing.empty()) {
    takeOverStoredVersion(configuration, descriptor, existing, package, oldContent, oldArchive);
  }

  const fs::path content = fs::path(root) / guid;
  const fs::path archive = fs::path(root) / (guid + ".zip");
  const fs::path metafile = content / kDescriptorName;
  if (fs::exists(fs::symlink_status(archive)) || fs::exists(fs::symlink_status(content))) {
    XIB_THROW("Package " + content.string() + " already exists.");
  }
  staging.journal({content.string(), archive.string(), oldContent, oldArchive});
  LayoutGuard layout(root, content, archive, metafile);
  Meta::removeCachedPackageInfo(metafile.string());
  fs::rename(staging.content(), content);
  layout.contentMade = true;
  fs::rename(staging.archive(), archive);
  layout.archiveMade = true;

  Reg::PackageConfiguration defaults(configuration);
  fillPackageConfiguration(defaults, descriptor);
  package.relocate(content.string(), archive.string(), metafile.string());
  package.save();
  mergeDefaultSettings(configuration, defaults, package.getSeries());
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
