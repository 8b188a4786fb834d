// Licence requirements of a package: the licensing script installs the licence from a
// temporary file, fetches activation data and removes the licence; the temporary file never
// outlives the run, a failing or missing script included. A variant of the sample package with
// a licence requirement is packed for each test.
#include "xib/Hosting/License.h"

#include "provision/ProvisionFixture.h"
#include "xib/Hosting/Exception.h"
#include "xib/Provision/Application.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Xib::Provision::Application;

// The library's message, or the panel's with "hosting: " in front.
std::string messageOf(const std::function<void()>& call) {
  try {
    return xibtest::messageOf(call);
  } catch (const Xib::Hosting::Exception& e) {
    return "hosting: " + e.getErrorMessage();
  }
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(std::string::npos, at) << from;
  text.replace(at, from.size(), to);
}

// A licence the panel would hand out; records what the engine does with it.
class TestLicense : public Xib::Hosting::License {
 public:
  explicit TestLicense(const std::string& id) : id_(id) {}
  std::string id() const override { return id_; }
  std::string licenseBits() const override { return "LICENCE-BITS-" + id_; }
  void provision(const Xib::Provision::ResourceConfiguration&,
                 const boost::optional<std::string>&) override {
    calls.push_back("provision");
  }
  void configure(const Xib::Provision::ResourceConfiguration&) override {
    calls.push_back("configure");
  }
  void disable() override {}
  void enable() override {}
  void unprovision(const boost::optional<std::string>&) override {
    calls.push_back("unprovision type=" + licenseType());
  }
  std::string createBackup() override { return std::string(); }
  void restoreBackup(const std::string&) override {}
  void removeBackup(const std::string&) override {}

  std::vector<std::string> calls;

 private:
  std::string id_;
};

// Hands out a new licence for every licence requirement and finds it again by id.
class LicenseBroker : public Xib::Hosting::ResourceBroker {
 public:
  bool isResourceConfigurationCompatible(
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue>) override {
    return configuration.resourceType == Xib::Hosting::LICENSE_RESOURCE_TYPE;
  }
  Xib::Util::SharedList<Xib::Provision::ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string&) override {
    return {};
  }
  bool isResourceCompatibleWithConfiguration(
      const Xib::Hosting::Resource& resource, const Xib::Provision::ResourceConfiguration&,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue>) override {
    return dynamic_cast<const TestLicense*>(&resource) != nullptr;
  }
  Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>
  getResourcesCompatibleWithConfiguration(const Xib::Provision::ResourceConfiguration&) override {
    return {};
  }
  boost::shared_ptr<Xib::Hosting::Resource> newResource(
      const Xib::Provision::ResourceConfiguration&) override {
    char id[37];
    std::snprintf(id, sizeof id, "6c1e%04x-0000-4000-8000-%012llx",
                  static_cast<unsigned>(made.size() + 1),
                  static_cast<unsigned long long>(::getpid()));
    made[id] = boost::make_shared<TestLicense>(id);
    return made[id];
  }
  bool resourceExists(const std::string& id) override { return made.count(id) != 0; }
  boost::shared_ptr<Xib::Hosting::Resource> getResource(const std::string& id,
                                                        boost::optional<std::string>) override {
    return made.at(id);
  }

  std::map<std::string, boost::shared_ptr<TestLicense>> made;
};

// An environment that notes what its temporary directory holds when it is given back.
class NotingEnvironment : public korvel::hosting::ShellEnvironment {
 public:
  NotingEnvironment(const std::string& root, const std::string& id,
                    std::shared_ptr<std::vector<std::string>> notes)
      : ShellEnvironment(root, id, korvel::hosting::ShellLimits()), notes_(std::move(notes)) {}
  void unprovision(const boost::optional<std::string>& consumer) override {
    std::string listing = "tmp:";
    for (const auto& file : fs::directory_iterator(directory() + "/tmp"))
      listing += " " + file.path().filename().string();
    notes_->push_back(listing);
    ShellEnvironment::unprovision(consumer);
  }

 private:
  std::shared_ptr<std::vector<std::string>> notes_;
};

class NotingBroker : public korvel::hosting::EnvironmentBroker {
 public:
  NotingBroker(const std::string& root, std::shared_ptr<std::vector<std::string>> notes)
      : EnvironmentBroker(root), root_(root), notes_(std::move(notes)) {}
  boost::shared_ptr<Xib::Hosting::Resource> newResource(
      const Xib::Provision::ResourceConfiguration& configuration) override {
    const auto made = EnvironmentBroker::newResource(configuration);
    if (!made) return made;
    return boost::make_shared<NotingEnvironment>(root_, made->id(), notes_);
  }
  boost::shared_ptr<Xib::Hosting::Resource> getResource(
      const std::string& id, boost::optional<std::string> consumer) override {
    const auto found = EnvironmentBroker::getResource(id, consumer);
    return boost::make_shared<NotingEnvironment>(root_, found->id(), notes_);
  }

 private:
  std::string root_;
  std::shared_ptr<std::vector<std::string>> notes_;
};

class LicenceDecoratorTest : public xibtest::ProvisionFixture {
 protected:
  boost::shared_ptr<korvel::hosting::EnvironmentBroker> makeEnvironmentBroker(
      const std::string& root) override {
    return boost::make_shared<NotingBroker>(root, removedEnvironments);
  }

  // One line per environment given back: "tmp:" and the names its temporary directory held.
  std::shared_ptr<std::vector<std::string>> removedEnvironments =
      std::make_shared<std::vector<std::string>>();

  void SetUp() override {
    ProvisionFixture::SetUp();
    licenses = boost::make_shared<LicenseBroker>();
    context->factory().add(Xib::Hosting::LICENSE_RESOURCE_TYPE, licenses);
    scriptLog = work + "/licence.log";
  }

  // The sample package with a licence requirement "main" of type "commercial" and, when
  // `withScript`, a licensing script that logs each call to scriptLog.
  Xib::Registry::Package licensedPackage(bool withScript, const std::string& guidEnd,
                                         bool needQuery = true) {
    const std::string dir = work + "/licensed-" + guidEnd;
    fs::copy(XIB_HELLO_SOURCE_1_0, dir, fs::copy_options::recursive);
    std::string meta = readAll(dir + "/APP-META.xml");
    replaceOnce(meta, "0b9d2c7e4f10", "0b9d2c7e" + guidEnd);
    replaceOnce(meta, "<name>hello</name>", "<name>licensed-" + guidEnd + "</name>");
    replaceOnce(meta, "xmlns:db=", "xmlns:lic=\"http://xibpkg.org/ns/1/licensing\" xmlns:db=");
    replaceOnce(meta, "</requirements>",
                std::string("<lic:license id=\"main\" type=\"commercial\">") +
                    (needQuery ? "<lic:need-query/>" : "") +
                    "</lic:license>"
                    "</requirements>");
    if (withScript) {
      replaceOnce(meta, "</provision>",
                  "<license-script name=\"licence\"><script-language>sh</script-language>"
                  "</license-script></provision>");
      writeAll(
          dir + "/scripts/licence",
          "#!/bin/sh\nset -eu\n"
          "log='" +
              scriptLog +
              "'\n"
              "echo \"$* list=${LICENSE_LIST:-} file=${LICENSE_main_FILE:+set}"
              " data=${LICENSE_main_DATA:+set}\" >> \"$log\"\n"
              "case \"$1\" in\n"
              "install)\n"
              "  echo \"mode $(stat -c %a \"$LICENSE_main_FILE\")"
              " dir $(stat -c %a \"$(dirname \"$LICENSE_main_FILE\")\")"
              " bits $(cat \"$LICENSE_main_FILE\")\" >> \"$log\"\n"
              // The install script has already answered with a new title by then.
              "  case \"${SETTINGS_title:-}\" in fails*) echo 'no seats left' >&2; exit 3 ;; esac"
              "\n  ;;\n"
              "query) printf 'ACT-42' > \"$LICENSE_main_DATA\" ;;\n"
              "esac\n");
      fs::permissions(dir + "/scripts/licence", fs::perms::owner_all);
    }
    writeAll(dir + "/APP-META.xml", meta);
    const std::string zip = dir + ".zip";
    const std::string pack = "cd '" + dir + "' && '" + XIB_CMAKE + "' -E tar cf '" + zip +
                             "' --format=zip APP-META.xml scripts htdocs";
    EXPECT_EQ(0, std::system(pack.c_str()));
    Xib::Registry::Package imported = facade.importPackage(zip);
    licensedConfiguration = facade.newPackageConfiguration(imported);
    licensedConfiguration->save();
    return imported;
  }

  Application newApplication(const Xib::Registry::Package& from, const std::string& title) {
    return applicationTitled(from, *licensedConfiguration, title);
  }

  // Every file left in the environments' temporary directories.
  std::vector<std::string> temporaryFiles() {
    std::vector<std::string> left;
    for (const auto& environment : fs::directory_iterator(work + "/hosting")) {
      if (!fs::is_directory(environment.path() / "tmp")) continue;
      for (const auto& file : fs::recursive_directory_iterator(environment.path() / "tmp"))
        left.push_back(file.path().string());
    }
    return left;
  }

  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::istringstream in(readAll(scriptLog));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  boost::shared_ptr<LicenseBroker> licenses;
  boost::optional<Xib::Registry::PackageConfiguration> licensedConfiguration;
  std::string scriptLog;
};

TEST_F(LicenceDecoratorTest, ProvisionQueriesAndInstallsUnprovisionRemoves) {
  const Xib::Registry::Package package = licensedPackage(true, "4f21");
  Application application = newApplication(package, "Hello");
  ASSERT_EQ("no exception", messageOf([&] { application.provision(); }));

  ASSERT_EQ(1u, licenses->made.size());
  TestLicense& licence = *licenses->made.begin()->second;
  EXPECT_EQ("commercial", licence.licenseType());
  ASSERT_TRUE(licence.licenseActivationData());
  EXPECT_EQ("ACT-42", *licence.licenseActivationData());
  // Only the query's argument carries the data file, the install's the licence file; the
  // licence file is private to its owner in a private directory.
  EXPECT_EQ((std::vector<std::string>{"query query list=main file= data=set",
                                      "install install list=main file=set data=",
                                      "mode 600 dir 700 bits LICENCE-BITS-" + licence.id()}),
            logLines());
  EXPECT_EQ(std::vector<std::string>{}, temporaryFiles());
  EXPECT_EQ(std::vector<std::string>{"provision"}, licence.calls);

  // Unprovision removes the licence first and resets its type before giving it back.
  licence.setLicenseType("trial");
  application.unprovision();
  EXPECT_EQ("remove remove list=main file= data=", logLines().back());
  EXPECT_EQ("unprovision type=commercial", licence.calls.back());
  EXPECT_EQ(std::vector<std::string>{"tmp:"}, *removedEnvironments);
}

TEST_F(LicenceDecoratorTest, TheLicenceFileIsGoneAfterAFailingOrMissingScript) {
  struct Case {
    bool withScript, needQuery;
    std::string guidEnd, title, message;
  } cases[] = {
      {true, true, "4f22", "fails",
       "license installation script execution failed: no seats left\n"},
      // A needed query fails before the licence is provisioned, with its data file written.
      {false, true, "4f23", "Hello", "no licensing script found"},
      // Without a query the licence file is written before the script is found missing.
      {false, false, "4f24", "Hello", "no licensing script found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Xib::Registry::Package package = licensedPackage(c.withScript, c.guidEnd, c.needQuery);
    Application application = newApplication(package, c.title);
    removedEnvironments->clear();
    EXPECT_EQ(c.message, messageOf([&] { application.provision(); }));
    EXPECT_EQ(std::vector<std::string>{}, temporaryFiles());
    // The failed provisioning was undone; the licence or data file was gone before that.
    EXPECT_EQ(std::vector<std::string>{"tmp:"}, *removedEnvironments);
  }
}

}  // namespace
