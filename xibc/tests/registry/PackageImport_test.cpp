// Package import on a scratch registry, with ZIP archives written here: a small real package
// laid out file by file and row by row, duplicates and reimports, and hostile archives, each
// refused with its message and leaving no row and no file behind.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/ChildProcess.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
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

void writeZip(const std::string& path, const std::vector<Member>& members) {
  struct archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  archive_write_set_options(zip, "zip:compression-level=1,zip:hdrcharset=UTF-8");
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
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<application "
         "xmlns=\"http://xibpkg.org/ns/1\" version=\"" +
         spec + "\"><id>urn:import</id><name>Importer</name><version>" + version +
         "</version><release>1</release><presentation><summary>s</summary><icon path=\"" + icon +
         "\"/><screenshot path=\"shots/one.png\"><description>d</description></screenshot>"
         "</presentation><global-settings><setting id=\"g" +
         version + "\" type=\"string\" default-value=\"v" + version +
         "\"/></global-settings><service id=\"main\"><license must-accept=\"true\"><text><name>L"
         "</name><file>LICENSE.txt</file></text></license><provision><configuration-script "
         "name=\"configure\"><script-language>php</script-language></configuration-script>"
         "</provision></service>" +
         padding + "</application>";
}

std::vector<Member> packageMembers(const std::string& version) {
  return {{"APP-META.xml", descriptor(version)},
          {"images/icon.png", "ICON"},
          {"shots/one.png", "SHOT"},
          {"LICENSE.txt", "licence text"},
          {"scripts/configure", "#!/bin/sh\n"},
          {"htdocs/index.php", "<?php"}};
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
       "Archive " + repository + "/"},
      {"absolute member",
       [&] {
         return archive(with(packageMembers("1.0"), {"/tmp/evil", "x"}));
       },
       "Archive " + repository + "/"},
      {"backslash member",
       [&] {
         return archive(with(packageMembers("1.0"), {"a\\..\\..\\x", "x"}));
       },
       "Archive " + repository + "/"},
      {"empty component",
       [&] {
         return archive(with(packageMembers("1.0"), {"a//b", "x"}));
       },
       "Archive " + repository + "/"},
      {"symlink member",
       [&] {
         return archive(with(packageMembers("1.0"), {"images/link", "", AE_IFLNK, "/etc/passwd"}));
       },
       "Archive " + repository + "/"},
      {"descriptor names ..", [&] { return archive(named("../../escaped.png")); },
       "Package descriptor names a file outside the package: '../../escaped.png'."},
      {"descriptor names absolute", [&] { return archive(named("/tmp/escaped.png")); },
       "Package descriptor names a file outside the package: '/tmp/escaped.png'."},
      {"missing named file",
       [&] { return archive(described(descriptor("1.0", "images/none.png"))); },
       "Failed to find images/none.png in archive " + repository + "/"},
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
       "Member big.bin of archive " + repository + "/"},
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

}  // namespace
