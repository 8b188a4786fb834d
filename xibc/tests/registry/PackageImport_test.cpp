// Package import on a scratch registry, with ZIP archives written here: a small real package
// laid out file by file and row by row, duplicates and reimports, and hostile archives, each
// refused with its message and leaving no row and no file behind.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Xib::Controller::Registry;
using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Package;
using xibtest::ScratchRegistry;
using xibtest::xibMessageOf;
using Strings = std::vector<std::string>;

struct Member {
  Member(std::string name, std::string data, unsigned type = AE_IFREG, std::string link = "",
         std::uint64_t zeros = 0)
      : name(std::move(name)),
        data(std::move(data)),
        type(type),
        link(std::move(link)),
        zeros(zeros) {}
  std::string name;
  std::string data;
  unsigned type = AE_IFREG;
  std::string link;         // target of a symbolic link
  std::uint64_t zeros = 0;  // data of that many zero bytes instead
};

const char* const kDeflated = "zip:compression-level=1,zip:hdrcharset=UTF-8";

void writeZip(const std::string& path, const std::vector<Member>& members,
              const char* options = kDeflated) {
  struct archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  archive_write_set_options(zip, options);
  ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(zip, path.c_str()));
  const std::string block(1 << 20, '\0');
  for (const Member& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, member.name.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, 0644);
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.link.c_str());
    const std::uint64_t size = member.zeros != 0 ? member.zeros : member.data.size();
    archive_entry_set_size(entry, member.type == AE_IFREG ? static_cast<la_int64_t>(size) : 0);
    archive_write_header(zip, entry);
    if (member.zeros != 0) {
      for (std::uint64_t left = member.zeros; left > 0;) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        archive_write_data(zip, block.data(), chunk);
        left -= chunk;
      }
    } else if (!member.data.empty()) {
      archive_write_data(zip, member.data.data(), member.data.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

std::string descriptor(const std::string& version, const std::string& icon = "images/icon.png",
                       const std::string& spec = "1.2", const std::string& padding = "") {
  korvel::testing::descriptors::Package p;
  p.spec = spec;
  p.id = "urn:import";
  p.name = "Importer";
  p.version = version;
  p.presentation = "<summary>s</summary><icon path=\"" + icon +
                   "\"/><screenshot path=\"shots/one.png\"><description>d</description>"
                   "</screenshot>";
  p.globals =
      "<setting id=\"g" + version + "\" type=\"string\" default-value=\"v" + version + "\"/>";
  p.services =
      "<service id=\"main\"><license must-accept=\"true\"><text><name>L</name>"
      "<file>LICENSE.txt</file></text></license><provision><configuration-script "
      "name=\"configure\"><script-language>php</script-language></configuration-script>"
      "</provision></service>";
  p.tail = padding;
  return korvel::testing::descriptors::text(p);
}

std::vector<Member> packageMembers(const std::string& version) {
  return {{"APP-META.xml", descriptor(version)},
          {"images/icon.png", "ICON"},
          {"shots/one.png", "SHOT"},
          {"LICENSE.txt", "licence text"},
          {"scripts/configure", "#!/bin/sh\n"},
          {"htdocs/index.php", "<?php"}};
}

// A descriptor that names no file at all: nothing of the archive is laid out but itself.
std::string bareDescriptor(const std::string& id, const std::string& name,
                           const std::string& version, const std::string& extra = "") {
  korvel::testing::descriptors::Package p;
  p.id = id;
  p.name = name;
  p.version = version;
  p.tail = extra;
  return korvel::testing::descriptors::text(p);
}

// Gives the member `name` of the ZIP file at `path` the Unix mode `mode` in the central
// directory, where readers take it from (libarchive writes no devices into a ZIP file).
void setCentralMode(const std::string& path, const std::string& name, std::uint32_t mode) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string signature("PK\x01\x02", 4);
  for (std::size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 4)) {
    const auto u16 = [&](std::size_t offset) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + offset])) |
             static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + offset + 1])) << 8;
    };
    if (bytes.compare(at + 46, u16(28), name) != 0 || u16(28) != name.size()) continue;
    const std::uint32_t attributes = mode << 16;
    for (int i = 0; i < 4; ++i) bytes[at + 38 + i] = static_cast<char>(attributes >> (8 * i));
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  ADD_FAILURE() << "no central directory entry " << name;
}

class PackageImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xib-import-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    work = pattern;
    repository = work + "/repository";
    fs::create_directory(repository);
    configuration.setPackageRepositoryPath(repository);
    facade = Registry(configuration);
  }
  void TearDown() override {
    Xib::Controller::resetTransactionContext();
    fs::remove_all(work);
  }

  std::string archive(const std::vector<Member>& members, const std::string& name = "p.zip") {
    const std::string path = work + "/" + name;
    writeZip(path, members);
    return path;
  }

  // Every file of the repository, relative, sorted.
  Strings repositoryFiles() {
    Strings files;
    for (const auto& entry : fs::recursive_directory_iterator(repository)) {
      files.push_back(fs::relative(entry.path(), repository).string());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  std::int64_t rows() {
    return registry.queryInt(
        "SELECT (SELECT COUNT(*) FROM xib_registry_object) + "
        "(SELECT COUNT(*) FROM xib_package_series) + "
        "(SELECT COUNT(*) FROM xib_package_configuration)");
  }

  ScratchRegistry registry;
  RegistryConfiguration configuration = xibtest::configurationFor(registry);
  std::string work;
  std::string repository;
  Registry facade;
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(PackageImportTest, ARealPackageLandsFileByFileAndRowByRow) {
  const Package package = facade.importPackage(archive(packageMembers("1.0")));
  const fs::path content = package.getContentRootURI();
  EXPECT_EQ(fs::path(repository), content.parent_path());
  EXPECT_EQ(36u, content.filename().string().size());
  EXPECT_EQ(content.string() + ".zip", package.getArchiveURI());
  EXPECT_EQ((content / "APP-META.xml").string(), package.getMetafileURI());
  EXPECT_EQ(read(work + "/p.zip"), read(package.getArchiveURI()));
  EXPECT_EQ(descriptor("1.0"), read(package.getMetafileURI()));
  EXPECT_EQ("ICON", read(content / "images/icon.png"));
  EXPECT_EQ("SHOT", read(content / "shots/one.png"));
  EXPECT_EQ("licence text", read(content / "LICENSE.txt"));
  EXPECT_EQ("#!/bin/sh\n", read(content / "scripts/configure"));
  EXPECT_FALSE(fs::exists(content / "htdocs")) << "only what the descriptor names";

  const Package stored = facade.getPackage(package.getUID());
  EXPECT_EQ("1.0-1", stored.getFullVersion());
  EXPECT_EQ(package.getContentRootURI(), stored.getContentRootURI());
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_package"));
}

// A package of many blocks, with a member the descriptor does not name between those it does
// (never read, copied at the end), read from the repository's file system, where the kernel
// copies the ranges no pass read, and from another one, where they go through the reader's
// buffer. The copy is the archive byte for byte, and each laid-out file is its member.
TEST_F(PackageImportTest, AManyBlockArchiveIsCopiedByteForByteFromAnyFileSystem) {
  std::mt19937 random(11);
  std::string shot(3u << 20, '\0');
  for (char& byte : shot) byte = static_cast<char>(random());
  auto members = packageMembers("1.0");
  members[2] = {"shots/one.png", shot};
  members.insert(members.begin() + 2, {"htdocs/big.bin", shot.substr(0, 5u << 19)});
  struct stat here {};
  struct stat shm {};
  ASSERT_EQ(0, ::stat(work.c_str(), &here));
  int version = 0;
  for (const std::string& folder : {work, std::string("/dev/shm")}) {
    SCOPED_TRACE(folder);
    if (folder != work && (::stat(folder.c_str(), &shm) != 0 || shm.st_dev == here.st_dev)) {
      std::cout << "[  SKIPPED ] no other file system at " << folder << "\n";
      continue;
    }
    members[0] = {"APP-META.xml", descriptor(std::to_string(++version) + ".0")};
    const std::string path = folder + "/xib-import-" + std::to_string(::getpid()) + ".zip";
    writeZip(path, members);
    const Package package = facade.importPackage(path);
    EXPECT_EQ(read(path), read(package.getArchiveURI()));
    EXPECT_EQ(shot, read(fs::path(package.getContentRootURI()) / "shots/one.png"));
    EXPECT_EQ("ICON", read(fs::path(package.getContentRootURI()) / "images/icon.png"));
    fs::remove(path);
  }
}

// Each account stages in a folder of its own: another account's leftovers (a killed import of
// another account, or a folder made to block this one) neither stop an import nor are touched.
TEST_F(PackageImportTest, AnotherAccountsStagingFolderNeitherBlocksNorIsTouched) {
  const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
  const fs::path theirs = fs::path(repository) / (".staging." + std::to_string(other));
  fs::create_directories(theirs / "123.dead");
  std::ofstream(theirs / "123.dead" / "journal") << repository << "/left-by-them\n";
  fs::create_directories(fs::path(repository) / "left-by-them");
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown(theirs.c_str(), other, other));
  }
  // Not a private folder of this account either way.
  fs::permissions(theirs, fs::perms::all);
  const Package package = facade.importPackage(archive(packageMembers("1.0")));
  EXPECT_TRUE(fs::exists(package.getMetafileURI()));
  EXPECT_TRUE(fs::exists(theirs / "123.dead" / "journal"));
  EXPECT_TRUE(fs::exists(fs::path(repository) / "left-by-them"));
  EXPECT_FALSE(fs::exists(fs::path(repository) / (".staging." + std::to_string(::geteuid()))))
      << "this account's staging folder goes with its import";
}

// A descriptor stored after the files it names: those are laid out all the same.
TEST_F(PackageImportTest, ADescriptorAfterItsFilesNamesThemAllTheSame) {
  auto members = packageMembers("1.0");
  std::rotate(members.begin(), members.begin() + 1, members.end());
  const Package package = facade.importPackage(archive(members));
  const fs::path content = package.getContentRootURI();
  EXPECT_EQ("ICON", read(content / "images/icon.png"));
  EXPECT_EQ("#!/bin/sh\n", read(content / "scripts/configure"));
  EXPECT_EQ(descriptor("1.0"), read(package.getMetafileURI()));
  EXPECT_FALSE(fs::exists(content / "htdocs"));
}

TEST_F(PackageImportTest, NamesAreReadAsUtf8InTheCLocale) {
  const std::string icon =
      "images/\xc3\xaf"
      "con-\xe2\x82\xac.png";
  auto members = packageMembers("1.0");
  members[0].data = descriptor("1.0", icon);
  members.push_back({icon, "UTF"});
  const Package package = facade.importPackage(archive(members));
  EXPECT_EQ("UTF", read(fs::path(package.getContentRootURI()) / icon));
}

TEST_F(PackageImportTest, DuplicatesAreRefusedAndReimportsSwapDirectories) {
  const Package first = facade.importPackage(archive(packageMembers("1.0")));
  const Strings before = repositoryFiles();
  EXPECT_EQ(
      "Package 'Importer' with version '1.0-1' already imported with UID " + first.getUID() + ".",
      xibMessageOf([&] { facade.importPackage(archive(packageMembers("1.0"), "again.zip")); }));
  EXPECT_EQ(before, repositoryFiles());

  // A configuration of the series takes the defaults of a later version.
  Xib::Registry::PackageConfiguration series = facade.newPackageConfiguration(first);
  series.save();
  const Package second = facade.importPackage(archive(packageMembers("2.0"), "two.zip"));
  Xib::Registry::PackageConfiguration::SettingsOut global;
  facade.getPackageConfiguration(series.getUID()).getGlobalSettingsForPackage("2.0-1", global);
  ASSERT_NE(global.end(), global.find("g2.0"));
  EXPECT_EQ("v2.0", global.find("g2.0")->second[0]);

  RegistryConfiguration reimporting = xibtest::configurationFor(registry);
  reimporting.setPackageRepositoryPath(repository);
  reimporting.setPackageReimportAllowed(true);
  Registry again(reimporting);
  const Package reimported = again.importPackage(archive(packageMembers("1.0"), "re.zip"));
  EXPECT_EQ(first.getUID(), reimported.getUID());
  EXPECT_NE(first.getContentRootURI(), reimported.getContentRootURI());
  EXPECT_FALSE(fs::exists(first.getContentRootURI()));
  EXPECT_FALSE(fs::exists(first.getArchiveURI()));
  EXPECT_TRUE(fs::exists(fs::path(reimported.getContentRootURI()) / "images/icon.png"));

  // An older version of the standard may not replace it.
  auto older = packageMembers("1.0");
  older[0].data = descriptor("1.0", "images/icon.png", "1.1");
  // Scripts are declared differently there; this package needs none.
  const std::size_t from = older[0].data.find("<provision>");
  const std::size_t to = older[0].data.find("</provision>") + std::string("</provision>").size();
  older[0].data.erase(from, to - from);
  EXPECT_EQ(
      "Reimport of the package based on the earlier version of the packaging standard is not "
      "permitted.",
      xibMessageOf([&] { again.importPackage(archive(older, "old.zip")); }));
}

// The files are laid out on a thread of the import's own while the registry is written. A
// refusal of the registry's part still waits for the layout, and a fault of the archive is
// reported before one of the registry, as when the two ran one after the other; no thread
// outlives the call.
TEST_F(PackageImportTest, TheArchivesFaultComesFirstAndNoThreadOutlivesTheImport) {
  const auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  const Package first = facade.importPackage(archive(packageMembers("1.0")));
  const auto threadsBefore = threads();
  const Strings filesBefore = repositoryFiles();
  const std::int64_t rowsBefore = rows();
  auto damagedLast = packageMembers("1.0");
  damagedLast.push_back({"zz/../../evil", "x"});
  auto missing = packageMembers("1.0");
  missing[0].data = descriptor("1.0", "images/none.png");
  struct Case {
    std::string label;
    std::vector<Member> members;
    std::string expected;  // the start of the message
  };
  const std::vector<Case> cases = {
      {"duplicate", packageMembers("1.0"),
       "Package 'Importer' with version '1.0-1' already imported with UID " + first.getUID()},
      {"duplicate with a hostile last member", damagedLast,
       "Archive " + work + "/again.zip holds a member "},
      {"duplicate missing a named file", missing,
       "Failed to find images/none.png in archive " + work + "/again.zip. "},
  };
  for (const Case& entry : cases) {
    const std::string path = archive(entry.members, "again.zip");
    const std::string message = xibMessageOf([&] { facade.importPackage(path); });
    EXPECT_EQ(0u, message.rfind(entry.expected, 0)) << entry.label << ": " << message;
    EXPECT_EQ(threadsBefore, threads()) << entry.label;
    EXPECT_EQ(filesBefore, repositoryFiles()) << entry.label;
    EXPECT_EQ(rowsBefore, rows()) << entry.label;
  }
  facade.importPackage(archive(packageMembers("2.0"), "two.zip"));
  EXPECT_EQ(threadsBefore, threads());
}

// The registry's rows of an import are read once its files are laid out: a change that another
// session commits to a configuration of the series while a long layout runs is seen, not
// overwritten with what the configuration held when the import began.
TEST_F(PackageImportTest, AConfigurationChangedDuringTheLayoutKeepsTheChange) {
  const Package first = facade.importPackage(archive(packageMembers("1.0")));
  Xib::Registry::PackageConfiguration series = facade.newPackageConfiguration(first);
  series.save();
  const std::string setting =
      "FROM xib_package_global_setting s INNER JOIN xib_package_configuration c ON c.id = "
      "s.package_config_id WHERE c.uid = '" +
      series.getUID() + "' AND s.name = ";
  ASSERT_EQ(1, registry.queryInt("SELECT COUNT(*) " + setting + "'g1.0'"));
  // A screenshot of 192 MiB of zeros: a layout of a while from a small archive.
  auto members = packageMembers("2.0");
  members[2] = Member("shots/one.png", "", AE_IFREG, "", 192ull << 20);
  const std::string path = archive(members, "two.zip");
  std::string failure;
  std::thread import([&] {
    try {
      facade.importPackage(path);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    Xib::Controller::resetTransactionContext();
  });
  // Changed once the layout has gone well past the descriptor. The rows are read after the
  // layout: the staged file still short of its size once the change is committed shows the
  // change came first, and only then does the outcome say anything.
  bool changed = false;
  bool beforeTheRead = false;
  std::string changeFailure;
  for (int i = 0; i < 20000 && !changed && changeFailure.empty(); ++i) {
    try {
      std::error_code error;
      for (const auto& entry : fs::recursive_directory_iterator(repository, error)) {
        if (entry.path().filename() == "one.png" &&
            entry.path().string().find("/.staging.") != std::string::npos &&
            fs::file_size(entry.path(), error) >= (32u << 20)) {
          registry.execute(
              "UPDATE xib_package_global_setting s INNER JOIN xib_package_configuration c ON "
              "c.id = s.package_config_id SET s.value = 'changed' WHERE c.uid = '" +
              series.getUID() + "' AND s.name = 'g1.0'");
          changed = true;
          const std::uintmax_t laidOut = fs::file_size(entry.path(), error);
          beforeTheRead = !error && laidOut < (192ull << 20);
          break;
        }
      }
    } catch (const std::exception& e) {
      changeFailure = e.what();
    }
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  import.join();
  ASSERT_EQ("", changeFailure);
  ASSERT_EQ("", failure);
  ASSERT_TRUE(changed) << "the layout ended before it was seen";
  ASSERT_TRUE(beforeTheRead) << "the change was committed after the layout: the race was not run";
  EXPECT_EQ("changed", registry.queryText("SELECT s.value " + setting + "'g1.0'"));
  EXPECT_EQ("v2.0", registry.queryText("SELECT s.value " + setting + "'g2.0'"));
}

TEST_F(PackageImportTest, HostileArchivesLeaveNoRowAndNoFile) {
  const std::int64_t rowsBefore = rows();
  auto with = [](std::vector<Member> members, const Member& extra) {
    members.push_back(extra);
    return members;
  };
  auto named = [](const std::string& icon) {
    auto members = packageMembers("1.0");
    members[0].data = descriptor("1.0", icon);
    members.push_back({icon, "X"});
    return members;
  };
  auto described = [](const std::string& text) {
    auto members = packageMembers("1.0");
    members[0].data = text;
    return members;
  };
  struct Case {
    std::string label;
    std::function<std::string()> make;  // the archive's path
    std::string expected;               // the start of the message
  };
  const std::vector<Case> cases = {
      {"traversal member",
       [&] {
         return archive(with(packageMembers("1.0"), {"../evil", "x"}));
       },
       "Archive " + work + "/p.zip holds a member "},
      {"absolute member",
       [&] {
         return archive(with(packageMembers("1.0"), {"/tmp/evil", "x"}));
       },
       "Archive " + work + "/p.zip holds a member "},
      {"backslash member",
       [&] {
         return archive(with(packageMembers("1.0"), {"a\\..\\..\\x", "x"}));
       },
       "Archive " + work + "/p.zip holds a member "},
      {"empty component",
       [&] {
         return archive(with(packageMembers("1.0"), {"a//b", "x"}));
       },
       "Archive " + work + "/p.zip holds a member "},
      {"symlink member",
       [&] {
         return archive(with(packageMembers("1.0"), {"images/link", "", AE_IFLNK, "/etc/passwd"}));
       },
       "Archive " + work + "/p.zip holds a member "},
      {"descriptor names ..", [&] { return archive(named("../../escaped.png")); },
       "Package descriptor names a file outside the package: '../../escaped.png'."},
      {"descriptor names absolute", [&] { return archive(named("/tmp/escaped.png")); },
       "Package descriptor names a file outside the package: '/tmp/escaped.png'."},
      {"missing named file",
       [&] { return archive(described(descriptor("1.0", "images/none.png"))); },
       "Failed to find images/none.png in archive " + work + "/p.zip. "},
      {"descriptor over 8 MiB",
       [&] {
         return archive(described(descriptor("1.0", "images/icon.png", "1.2",
                                             "<!--" + std::string(9 << 20, 'x') + "-->")));
       },
       "Member APP-META.xml of archive " + work + "/p.zip is larger than 8388608 bytes."},
      {"no descriptor",
       [&] {
         auto members = packageMembers("1.0");
         members[0].name = "app-meta.xml";
         return archive(members);
       },
       "Failed to find APP-META.xml in archive " + work + "/p.zip. "},
      {"truncated zip",
       [&] {
         const std::string path = archive(packageMembers("1.0"));
         fs::resize_file(path, fs::file_size(path) / 2);
         return path;
       },
       "Failed to"},
      {"not an archive",
       [&] {
         std::ofstream(work + "/text.zip") << "plain text";
         return work + "/text.zip";
       },
       "Failed to"},
      {"a directory", [&] { return work; }, "Failed to open archive " + work + " for reading."},
      {"100000 members",
       [&] {
         auto members = packageMembers("1.0");
         for (int i = 0; i < 100000; ++i) members.push_back({"many/" + std::to_string(i), ""});
         return archive(members);
       },
       "Archive "},
      {"2 GiB member",
       [&] {
         return archive(with(packageMembers("1.0"), {"big.bin", "", AE_IFREG, "", 2ull << 30}));
       },
       "Member big.bin of archive " + work + "/p.zip is larger than 536870912 bytes."},
  };
  for (const Case& entry : cases) {
    const std::string path = entry.make();
    const std::string message = xibMessageOf([&] { facade.importPackage(path); });
    EXPECT_EQ(0u, message.rfind(entry.expected, 0)) << entry.label << ": " << message;
    EXPECT_EQ(rowsBefore, rows()) << entry.label;
    EXPECT_EQ(Strings(), repositoryFiles()) << entry.label;
  }
  EXPECT_FALSE(fs::exists("/tmp/escaped.png"));
  EXPECT_FALSE(fs::exists(work + "/escaped.png"));
}

TEST_F(PackageImportTest, TwoProcessesImportingOnePackageGiveOnePackage) {
  const std::string path = archive(packageMembers("1.0"));
  korvel::testing::ChildProcess first(XIB_REGISTRY_IMPORT_HELPER,
                                      {registry.name(), repository, path});
  korvel::testing::ChildProcess second(XIB_REGISTRY_IMPORT_HELPER,
                                       {registry.name(), repository, path});
  ASSERT_EQ("ready", first.readLine());
  ASSERT_EQ("ready", second.readLine());
  first.writeLine("go");
  second.writeLine("go");
  Strings lines = {first.readLine(120000), second.readLine(120000)};
  EXPECT_EQ(0, first.finish());
  EXPECT_EQ(0, second.finish());
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(0u, lines[0].rfind("error Package 'Importer' with version '1.0-1' already imported "
                               "with UID ",
                               0))
      << lines[0];
  ASSERT_EQ(0u, lines[1].rfind("ok ", 0)) << lines[1];
  EXPECT_NE(std::string::npos, lines[0].find(lines[1].substr(3))) << "names the one package";
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_package"));
  // Its directory, its archive and nothing else.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(repository), fs::directory_iterator()));
}

// A setting id longer than the registry's setting tables take would import, and then no
// configuration of the package could be saved: the import refuses it, naming it and the limit.
TEST_F(PackageImportTest, ASettingIdTooLongForTheRegistryIsRefused) {
  const std::string fits(64, 'f');
  const std::string id(65, 's');
  const struct {
    const char* label;
    std::string globals;
    std::string services;
    std::string expected;
  } cases[] = {
      {"global", "<setting id=\"" + id + "\" type=\"string\"/>", "<service id=\"main\"/>",
       "The setting '" + id +
           "' of the package's global settings has an id of 65 characters; the limit is 64 "
           "characters, so the package cannot be imported."},
      {"service", "<setting id=\"" + fits + "\" type=\"string\"/>",
       "<service id=\"main\"><settings><setting id=\"" + id +
           "\" type=\"string\"/></settings></service>",
       "The setting '" + id +
           "' of service 'main' has an id of 65 characters; the limit is 64 characters, so the "
           "package cannot be imported."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    korvel::testing::descriptors::Package p;
    p.id = "urn:long-setting";
    p.name = "LongSetting";
    p.globals = c.globals;
    p.services = c.services;
    const std::int64_t rowsBefore = rows();
    const Strings filesBefore = repositoryFiles();
    EXPECT_EQ(
        c.expected, xibMessageOf([&] {
          facade.importPackage(archive({{"APP-META.xml", korvel::testing::descriptors::text(p)}}));
        }));
    EXPECT_EQ(rowsBefore, rows());
    EXPECT_EQ(filesBefore, repositoryFiles());
  }
  // An id of 64 characters imports, and a configuration of the package can be saved.
  korvel::testing::descriptors::Package p;
  p.id = "urn:long-setting";
  p.name = "LongSetting";
  p.globals = "<setting id=\"" + fits + "\" type=\"string\" default-value=\"d\"/>";
  const Package package =
      facade.importPackage(archive({{"APP-META.xml", korvel::testing::descriptors::text(p)}}));
  facade.newPackageConfiguration(package).save();
}

// Every entry of the archive is checked, whatever the descriptor names: here it names none.
// Each archive is refused with the registry and the repository as they were.
TEST_F(PackageImportTest, EveryEntryIsCheckedWhateverTheDescriptorNames) {
  facade.importPackage(archive({{"APP-META.xml", bareDescriptor("urn:kept", "Kept", "1.0")}}));
  const std::int64_t rowsBefore = rows();
  const Strings filesBefore = repositoryFiles();
  const std::string meta = bareDescriptor("urn:hostile", "Hostile", "1.0");
  const std::string other =
      bareDescriptor("urn:hostile", "Hostile", "1.0",
                     "<global-settings><setting id=\"s\" type=\"string\"/></global-settings>");
  const std::string at = "Archive " + work + "/p.zip ";
  struct Case {
    std::string label;
    std::vector<Member> extra;  // after the descriptor
    std::string expected;       // the message
    std::uint32_t mode = 0;     // the last member's mode, patched in
  };
  const std::vector<Case> cases = {
      {"parent", {{"../x", "x"}}, at + "holds a member whose name leaves the package: '../x'."},
      {"absolute",
       {{"/tmp/x", "x"}},
       at + "holds a member whose name leaves the package: '/tmp/x'."},
      // libarchive reads "\" as a separator, as the archive's makers on Windows meant it.
      {"backslash",
       {{"..\\evil", "x"}},
       at + "holds a member whose name leaves the package: '../evil'."},
      {"parents only",
       {{"../../..", "x"}},
       at + "holds a member whose name leaves the package: '../../..'."},
      {"symbolic link",
       {{"images/passwd", "", AE_IFLNK, "/etc/passwd"}},
       at + "holds a member that is not a regular file: 'images/passwd'."},
      {"character device",
       {{"dev/tty", "x"}},
       at + "holds a member that is not a regular file: 'dev/tty'.",
       S_IFCHR | 0644},
      {"descriptor twice",
       {{"APP-META.xml", other}},
       at + "holds more than one member named 'APP-META.xml'."},
      {"file twice",
       {{"a.png", "1"}, {"a.png", "2"}},
       at + "holds more than one member named 'a.png'."},
      {"a file and a directory of one name",
       {{"d", "1"}, {"d/", "", AE_IFDIR}},
       at + "holds more than one member named 'd'."},
      {"a file below a file",
       {{"f", "1"}, {"f/g", "2"}},
       at + "holds 'f/g' both as a file and as a directory."},
      {"a file above a file",
       {{"h/i", "1"}, {"h", "2"}},
       at + "holds 'h' both as a file and as a directory."},
  };
  for (const Case& entry : cases) {
    std::vector<Member> members = {{"APP-META.xml", meta}};
    members.insert(members.end(), entry.extra.begin(), entry.extra.end());
    const std::string path = archive(members);
    if (entry.mode != 0) setCentralMode(path, entry.extra.back().name, entry.mode);
    EXPECT_EQ(entry.expected, xibMessageOf([&] { facade.importPackage(path); })) << entry.label;
    EXPECT_EQ(rowsBefore, rows()) << entry.label;
    EXPECT_EQ(filesBefore, repositoryFiles()) << entry.label;
  }
  // The same descriptor in a clean archive is taken.
  EXPECT_NO_THROW(facade.importPackage(archive({{"APP-META.xml", meta}, {"htdocs/a", "x"}})));
}

// A header that libarchive reads with a warning other than the name-charset one refuses the
// archive: here a named file's local header disagrees with the central directory.
TEST_F(PackageImportTest, OnlyTheNameCharsetWarningIsTaken) {
  const std::string path = archive(packageMembers("1.0"));
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t at = std::string::npos;
  for (std::size_t i = bytes.find(std::string("PK\x03\x04", 4)); i != std::string::npos;
       i = bytes.find(std::string("PK\x03\x04", 4), i + 4)) {
    if (bytes.compare(i + 30, 15, "images/icon.png") == 0) at = i;
  }
  ASSERT_NE(std::string::npos, at);
  bytes[at + 6] = static_cast<char>(bytes[at + 6] & ~0x08);  // sizes and checksum in the header
  for (int i = 0; i < 4; ++i) bytes[at + 14 + i] = '\x5a';   // a checksum of its own
  file.seekp(0);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  const std::string message = xibMessageOf([&] { facade.importPackage(path); });
  EXPECT_EQ(0u, message.rfind("Failed to read archive " + path + ". Inconsistent ", 0)) << message;
  EXPECT_EQ(0, rows());
  EXPECT_EQ(Strings(), repositoryFiles());
}

// A named file whose bytes do not give the checksum the archive declares for it, stored or
// deflated (bytes that do not compress, so the inflater passes the flipped one): the import is
// refused with the member's message and leaves no row and no file.
TEST_F(PackageImportTest, AFileWhoseBytesDoNotGiveItsChecksumLeavesNothing) {
  std::mt19937 random(3);
  std::string icon(100000, '\0');
  for (char& byte : icon) byte = static_cast<char>(random());
  auto members = packageMembers("1.0");
  members[1].data = icon;
  const std::int64_t rowsBefore = rows();
  for (const char* options : {"zip:compression=store,zip:hdrcharset=UTF-8", kDeflated}) {
    const std::string path = work + "/p.zip";
    writeZip(path, members, options);
    std::string bytes = read(path);
    // The first occurrence of the name is its local header's; the data follow its extra field.
    const std::size_t name = bytes.find("images/icon.png");
    ASSERT_NE(std::string::npos, name) << options;
    const std::size_t extra = static_cast<unsigned char>(bytes[name - 2]) |
                              static_cast<unsigned char>(bytes[name - 1]) << 8;
    bytes[name + 15 + extra + 50000] ^= 0x01;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::string message = xibMessageOf([&] { facade.importPackage(path); });
    EXPECT_EQ(0u, message.rfind("Failed to read content of images/icon.png from " + path +
                                    " archive. ZIP bad CRC: 0x",
                                0))
        << options << ": " << message;
    EXPECT_EQ(rowsBefore, rows()) << options;
    EXPECT_EQ(Strings(), repositoryFiles()) << options;
  }
}

// An archive of another kind, or one wrapped in a compression filter, is refused before any
// program runs: programs of those filters' names on PATH record being started.
TEST_F(PackageImportTest, NoFilterStartsAProgram) {
  const std::string bin = work + "/bin";
  const std::string marker = work + "/started";
  fs::create_directory(bin);
  for (const char* program : {"lrzip", "lzop", "grzip", "lz4", "zstd", "xz", "gzip", "bzip2"}) {
    const std::string script = bin + "/" + program;
    std::ofstream(script) << "#!/bin/sh\necho \"$0 $*\" >> '" << marker << "'\ncat\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  const char* const oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
  const std::int64_t rowsBefore = rows();
  const std::string package = archive(packageMembers("1.0"), "plain.zip");
  const std::string zip = read(package);
  // Filtered by libarchive's own writer; the signature of each filter that runs a program,
  // followed by bytes no such program would take.
  auto filtered = [&](int (*add)(struct archive*)) {
    struct archive* out = archive_write_new();
    archive_write_set_format_raw(out);
    add(out);
    const std::string path = work + "/filtered.zip";
    archive_write_open_filename(out, path.c_str());
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(zip.size()));
    archive_write_header(out, entry);
    archive_write_data(out, zip.data(), zip.size());
    archive_entry_free(entry);
    archive_write_close(out);
    archive_write_free(out);
    return path;
  };
  auto signed_ = [&](const std::string& signature) {
    const std::string path = work + "/signed.zip";
    std::ofstream(path, std::ios::binary) << signature << std::string(4096, '\x7f');
    return path;
  };
  const std::vector<std::pair<std::string, std::function<std::string()>>> cases = {
      {"lrzip", [&] { return signed_(std::string("LRZI\0\x06", 6)); }},
      {"lzop", [&] { return signed_(std::string("\x89LZO\0\r\n\x1a\n", 9)); }},
      {"grzip", [&] { return signed_(std::string("GRZipII\0\x02\x04:)", 12)); }},
      {"gzip", [&] { return filtered(archive_write_add_filter_gzip); }},
      {"bzip2", [&] { return filtered(archive_write_add_filter_bzip2); }},
      {"xz", [&] { return filtered(archive_write_add_filter_xz); }},
  };
  for (const auto& entry : cases) {
    const std::string path = entry.second();
    EXPECT_EQ("Failed to open archive " + path + " for reading.",
              xibMessageOf([&] { facade.importPackage(path); }))
        << entry.first;
    EXPECT_EQ(rowsBefore, rows()) << entry.first;
    EXPECT_EQ(Strings(), repositoryFiles()) << entry.first;
  }
  ::setenv("PATH", savedPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(marker)) << read(marker);
}

// A budget bounds what one import reads and unpacks: a setting, and by default a multiple of
// the archive's size. A small bzip2 file that unpacks to a ZIP file with 32 GiB of zeros
// between its members is refused at once.
TEST_F(PackageImportTest, AReadBudgetBoundsEachImport) {
  const std::int64_t rowsBefore = rows();
  auto members = packageMembers("1.0");
  members[2].data = std::string(3 << 20, 's');  // shots/one.png
  RegistryConfiguration bounded = xibtest::configurationFor(registry);
  bounded.setPackageRepositoryPath(repository);
  bounded.setPackageImportReadLimit(1 << 20);
  const std::string path = archive(members);
  EXPECT_EQ("Archive " + path +
                " needs more than 1048576 bytes read and unpacked, the limit of "
                "a package import.",
            xibMessageOf([&] { Registry(bounded).importPackage(path); }));
  EXPECT_EQ(rowsBefore, rows());
  EXPECT_EQ(Strings(), repositoryFiles());
  bounded.setPackageImportReadLimit(8 << 20);
  EXPECT_NO_THROW(Registry(bounded).importPackage(path));

  // By default: 256 MiB for an archive this small, though its member is under every size limit.
  auto zeroMembers = packageMembers("1.5");
  zeroMembers[2] = {"shots/one.png", "", AE_IFREG, "", 300ull << 20};
  const std::string large = archive(zeroMembers, "zeros.zip");
  EXPECT_EQ("Archive " + large +
                " needs more than 268435456 bytes read and unpacked, the limit "
                "of a package import.",
            xibMessageOf([&] { facade.importPackage(large); }));
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_package"));

  // bzip2 streams one after another: the ZIP file's head, 512 of 64 MiB of zeros, its tail.
  auto bzip2 = [](const std::string& bytes) {
    std::string out(bytes.size() / 2 + 4096, '\0');
    std::size_t used = 0;
    struct archive* writer = archive_write_new();
    archive_write_set_format_raw(writer);
    archive_write_add_filter_bzip2(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open_memory(writer, &out[0], out.size(), &used);
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(writer, entry);
    archive_write_data(writer, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
  };
  const std::string zip = read(archive(packageMembers("2.0"), "filler.zip"));
  const std::size_t cut = zip.find("PK\x03\x04", 4);
  const std::string zeros = bzip2(std::string(64 << 20, '\0'));
  std::string bomb = bzip2(zip.substr(0, cut));
  for (int i = 0; i < 512; ++i) bomb += zeros;
  bomb += bzip2(zip.substr(cut));
  ASSERT_LT(bomb.size(), 100000u);
  const std::string bombPath = work + "/bomb.zip";
  std::ofstream(bombPath, std::ios::binary) << bomb;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("Failed to open archive " + bombPath + " for reading.",
            xibMessageOf([&] { facade.importPackage(bombPath); }));
  // Refused before the 32 GB of zeros are inflated; the bound leaves room for load.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_package"));
}

// Two vendors' packages of one name and version are two packages: importing the second, with
// or without reimport, leaves the first's rows and files as they were; upgrades never cross
// from one vendor's series to the other's.
TEST_F(PackageImportTest, AnotherVendorsPackageOfTheSameNameStaysApart) {
  auto shop = [&](const std::string& id, const std::string& version, const std::string& extra,
                  const std::string& file) {
    return archive({{"APP-META.xml", bareDescriptor(id, "Shop", version, extra)}, {"x", id}}, file);
  };
  const Package a = facade.importPackage(shop("urn:vendor-a", "1.0", "", "a.zip"));
  const std::string aRows =
      "SELECT p.name, p.version, p.`release`, p.archive_uri, p.metafile_uri, "
      "p.content_root_uri, s.xib_package_id, s.xib10_name FROM xib_package p JOIN "
      "xib_registry_object o ON o.id = p.registry_object_id JOIN xib_package_series s ON s.id = "
      "p.series_id WHERE o.uid = '" +
      a.getUID() + "'";
  const auto rowsOfA = registry.queryRows(aRows);
  const std::string metaOfA = read(a.getMetafileURI());
  const std::string zipOfA = read(a.getArchiveURI());

  const Package b = facade.importPackage(shop("urn:vendor-b", "1.0", "", "b.zip"));
  EXPECT_NE(a.getUID(), b.getUID());
  RegistryConfiguration reimporting = xibtest::configurationFor(registry);
  reimporting.setPackageRepositoryPath(repository);
  reimporting.setPackageReimportAllowed(true);
  const Package again =
      Registry(reimporting).importPackage(shop("urn:vendor-b", "1.0", "", "b2.zip"));
  EXPECT_EQ(b.getUID(), again.getUID());
  EXPECT_EQ("Package 'Shop' with version '1.0-1' already imported with UID " + b.getUID() + ".",
            xibMessageOf([&] { facade.importPackage(shop("urn:vendor-b", "1.0", "", "b3.zip")); }));
  // A package without an ID is of a series of its own as well.
  const Package unnamed = facade.importPackage(shop("", "1.0", "", "n.zip"));
  EXPECT_NE(a.getUID(), unnamed.getUID());
  EXPECT_EQ(3, registry.queryInt("SELECT COUNT(DISTINCT series_id) FROM xib_package"));
  EXPECT_EQ(rowsOfA, registry.queryRows(aRows));
  EXPECT_EQ(metaOfA, read(a.getMetafileURI()));
  EXPECT_EQ(zipOfA, read(a.getArchiveURI()));

  const std::string upgrade = "<upgrade match=\"version &lt; '2.0'\"/>";
  facade.importPackage(shop("urn:vendor-b", "2.0", upgrade, "b20.zip"));
  facade.importPackage(shop("", "2.0", upgrade, "n20.zip"));
  EXPECT_TRUE(facade.getPackageUpgrades(a).empty());
  const Package a20 = facade.importPackage(shop("urn:vendor-a", "2.0", upgrade, "a20.zip"));
  const auto upgrades = facade.getPackageUpgrades(a);
  ASSERT_EQ(1u, upgrades.size());
  EXPECT_EQ(a20.getUID(), upgrades.begin()->getUID());
  const auto upgradable = facade.getUpgradablePackages(Xib::Meta::PackageInfo(
      bareDescriptor("urn:vendor-a", "Shop", "3.0", "<upgrade match=\"version &lt; '3.0'\"/>")));
  Strings uids;
  for (const Package& package : upgradable) uids.push_back(package.getUID());
  std::sort(uids.begin(), uids.end());
  Strings expected = {a.getUID(), a20.getUID()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, uids);
}

// Imports killed while they copy or lay out leave their files in the staging folder only; the
// next import removes them, and the repository paths a dead import's journal names that no
// package uses (killed between laying out and committing).
TEST_F(PackageImportTest, AKilledImportLeavesNothingOnceTheNextImportRan) {
  const std::string big = archive({{"APP-META.xml", descriptor("1.0")},
                                   {"images/icon.png", "", AE_IFREG, "", 256ull << 20},
                                   {"shots/one.png", "SHOT"},
                                   {"LICENSE.txt", "licence text"},
                                   {"scripts/configure", "#!/bin/sh\n"}},
                                  "big.zip");
  const fs::path staging = fs::path(repository) / (".staging." + std::to_string(::geteuid()));
  auto stagedFiles = [&] {
    std::size_t count = 0;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(staging, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      ++count;
    }
    return count;
  };
  int version = 1;
  // Killed once the copy has begun, then once the layout has begun.
  for (const std::size_t staged : {2u, 5u}) {
    SCOPED_TRACE("killed with " + std::to_string(staged) + " staged entries");
    korvel::testing::ChildProcess child(XIB_REGISTRY_IMPORT_HELPER,
                                        {registry.name(), repository, big});
    ASSERT_EQ("ready", child.readLine());
    child.writeLine("go");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (stagedFiles() < staged && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    child.kill9();
    EXPECT_LE(staged, stagedFiles());
    const Package next =
        facade.importPackage(archive(packageMembers(std::to_string(++version) + ".0"), "next.zip"));
    EXPECT_FALSE(fs::exists(staging));
    // Only what the packages use.
    for (const std::string& file : repositoryFiles()) {
      if (file.find('/') != std::string::npos) continue;
      EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_package WHERE archive_uri = '" +
                                     repository + "/" + file + "' OR content_root_uri = '" +
                                     repository + "/" + file + "'"))
          << file;
    }
  }

  // A dead import's journal: its new paths go, a registered package's stay.
  const Package kept = facade.getPackage(
      registry.queryText("SELECT uid FROM xib_registry_object o JOIN xib_package p ON "
                         "p.registry_object_id = o.id LIMIT 1"));
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_EQ(dead, waitpid(dead, nullptr, 0));
  const std::string orphan = repository + "/00000000-0000-0000-0000-000000000000";
  fs::create_directories(orphan + "/images");
  std::ofstream(orphan + ".zip") << "PK";
  const fs::path folder =
      staging / (std::to_string(dead) + ".00000000-0000-0000-0000-000000000000");
  fs::create_directories(folder);
  fs::permissions(staging, fs::perms::owner_all);
  std::ofstream(folder / "journal") << orphan << "\n"
                                    << orphan << ".zip\n"
                                    << kept.getContentRootURI() << "\n"
                                    << kept.getArchiveURI() << "\n";
  facade.importPackage(archive(packageMembers("9.0"), "last.zip"));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(orphan + ".zip"));
  EXPECT_TRUE(fs::exists(kept.getContentRootURI()));
  EXPECT_TRUE(fs::exists(kept.getArchiveURI()));
  EXPECT_FALSE(fs::exists(staging));
}

// The descriptor registered and the files laid out come from the archive the import opened:
// one replaced at its path while the import waits for the repository is not read.
TEST_F(PackageImportTest, TheDescriptorAndTheFilesComeFromTheArchiveOpened) {
  const std::string path = archive(packageMembers("1.0"));
  const std::string original = read(path);
  auto swapped = packageMembers("2.0");
  swapped[1].data = "SWAPPED";
  archive(swapped, "swapped.zip");

  const int lock = ::open(repository.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(lock, LOCK_EX));
  korvel::testing::ChildProcess child(XIB_REGISTRY_IMPORT_HELPER,
                                      {registry.name(), repository, path});
  ASSERT_EQ("ready", child.readLine());
  child.writeLine("go");
  // Until the helper holds the archive open.
  auto opened = [&] {
    std::error_code ignored;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd", ignored);
         it != fs::directory_iterator(); it.increment(ignored)) {
      if (fs::read_symlink(it->path(), ignored) == path) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!opened() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::rename(work + "/swapped.zip", path);
  ::close(lock);
  const std::string line = child.readLine(120000);
  ASSERT_EQ(0u, line.rfind("ok ", 0)) << line;
  const Package package = facade.getPackage(line.substr(3));
  EXPECT_EQ("1.0-1", package.getFullVersion());
  EXPECT_EQ(original, read(package.getArchiveURI()));
  EXPECT_EQ(descriptor("1.0"), read(package.getMetafileURI()));
  EXPECT_EQ("ICON", read(fs::path(package.getContentRootURI()) / "images/icon.png"));
}

// A copy of the archive that cannot be written fails the import with the copy's message, in a
// process of its own whose writes are bounded: past the file size limit (the archive's end,
// which the reader takes first, is already past it), or on a file system that fills up while the
// descriptor is read (a big descriptor, read into memory, while the copy is written beside it),
// or one page short of the copy and the few files laid out, where only the copy's last blocks
// fail, once every block was read (its writer finishes them while the duplicate check runs).
// A duplicate whose copy fails is reported as the copy's failure, as a new package is: the
// copy is finished before the check's answer counts. Nothing is left in the repository, no row
// is added, and no thread is left behind.
TEST_F(PackageImportTest, ACopyThatCannotBeWrittenLeavesNothing) {
  std::string padding = "<!--";
  std::mt19937 random(7);
  const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < (4 << 20); ++i) padding += letters[random() % 62];
  padding += "-->";
  auto members = packageMembers("1.0");
  members[0].data = descriptor("1.0", "images/icon.png", "1.2", padding);
  const std::string path = archive(members);
  ASSERT_LT(2u << 20, fs::file_size(path));
  // A small descriptor, and 2 MiB that do not compress in a member it does not name.
  auto large = packageMembers("1.0");
  std::string bytes(2u << 20, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  large.push_back({"htdocs/large.bin", bytes});
  const std::string last = archive(large, "last.zip");
  // The copy's pages and one for each file laid out while the archive is read, less one.
  const std::uint64_t short1 = ((fs::file_size(last) + 4095) / 4096 + 4 - 1) * 4096;
  struct Case {
    std::string label;
    std::string path;
    std::string bound;
    bool duplicate;  // of a package imported before
  };
  const std::vector<Case> cases = {
      {"past the file size limit", path, "fsize=1048576", false},
      {"on a file system that fills up", path, "tmpfs=1048576", false},
      {"the last blocks on a full file system", last, "tmpfs=" + std::to_string(short1), false},
      {"a duplicate past the file size limit", path, "fsize=1048576", true},
      {"a duplicate on a file system that fills up", path, "tmpfs=1048576", true},
      {"a duplicate's last blocks on a full file system", last, "tmpfs=" + std::to_string(short1),
       true},
  };
  std::string imported;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    if (test.duplicate && imported.empty()) {
      // The same archive imports where it fits.
      const Package package = facade.importPackage(path);
      EXPECT_EQ("1.0-1", package.getFullVersion());
      imported = package.getUID();
    }
    const Strings filesBefore = repositoryFiles();
    const std::int64_t rowsBefore = rows();
    korvel::testing::ChildProcess child(XIB_REGISTRY_IMPORT_HELPER,
                                        {registry.name(), repository, test.path, test.bound});
    const std::string ready = child.readLine();
    if (ready.rfind("skip ", 0) == 0) {
      std::cout << "[  SKIPPED ] " << test.label << ": no mount namespace here (" << ready.substr(5)
                << ")\n";
      continue;
    }
    ASSERT_EQ("ready", ready);
    child.writeLine("go");
    const std::string line = child.readLine(120000);
    EXPECT_EQ(0u, line.rfind("error Failed to copy archive " + test.path + " to ", 0)) << line;
    const std::string threads = child.readLine();
    const std::size_t space = threads.rfind(' ');
    EXPECT_EQ(0u, threads.rfind("threads ", 0)) << threads;
    EXPECT_EQ(threads.substr(8, space - 8), threads.substr(space + 1)) << threads;
    // A file system mounted on the repository shows none of what the repository held.
    const std::size_t held = test.bound.rfind("tmpfs=", 0) == 0 ? 0 : filesBefore.size();
    EXPECT_EQ("left " + std::to_string(held), child.readLine());
    EXPECT_EQ(rowsBefore, rows());
    EXPECT_EQ(filesBefore, repositoryFiles());
  }
  // Where it fits, the duplicate is refused as such, and leaves nothing either.
  ASSERT_FALSE(imported.empty());
  const Strings filesBefore = repositoryFiles();
  const std::int64_t rowsBefore = rows();
  EXPECT_EQ("Package 'Importer' with version '1.0-1' already imported with UID " + imported + ".",
            xibMessageOf([&] { facade.importPackage(last); }));
  EXPECT_EQ(rowsBefore, rows());
  EXPECT_EQ(filesBefore, repositoryFiles());
}

}  // namespace
