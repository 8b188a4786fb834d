// The identifications of stored registry objects in log lines: each kind in its wording, from
// what the registry holds, nothing of its settings, and no work for an entry that is not
// written.
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationBackup.h"
#include "xib/Registry/ObjectPrinters.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"
#include "xib/Util/Log.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using Xib::Registry::Application;
using Xib::Registry::ApplicationBackup;
using Xib::Registry::Package;
using Xib::Registry::PackageConfiguration;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Resource;

// The name carries an escaped ampersand and plain quotes. The XML reader decodes `&amp;`, and the
// test expects the printed package name to hold the decoded text with the quotes unescaped. The
// "web" service and its "web_password" setting match the resource and the property that the first
// test stores.
const char kDescriptor[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<application xmlns="http://xibpkg.org/ns/1" version="1.1">
  <id>urn:printed</id><name>Printed &amp; "Quoted"</name><version>3.1</version><release>2</release>
  <presentation><summary>s</summary></presentation>
  <global-settings>
    <setting id="admin_password" type="password"><name>Password</name></setting>
  </global-settings>
  <service id="web" class="service">
    <presentation><name>Web</name></presentation>
    <settings><setting id="web_password" type="password"><name>P</name></setting></settings>
  </service>
</application>
)";

// Streams the object into a fresh string stream, so a test can compare exactly the text that the
// same `<<` would put into a log entry.
template <typename Object>
std::string printed(const Object& object) {
  std::ostringstream out;
  out << object;
  return out.str();
}

class RegistryPrintersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key has 16 bytes because AES-128 takes a 128-bit key. It is installed before the test
    // body runs, so it is already in place when a password property is saved.
    const std::uint8_t key[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", key, sizeof key);
    // mkdtemp writes the generated name over the X characters in place, so the pattern must be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/xib-printers-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    directory = pattern;
  }
  void TearDown() override {
    // The transaction context, the current key and the log level are set through free or static
    // functions, not through the fixture, so they would outlast this test. Resetting them keeps
    // the next test in the process from inheriting them.
    Xib::Controller::resetTransactionContext();
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
    Xib::Util::setLogLevel(Xib::Util::LOG_LEVEL_INFO);
    const int status = std::system(("rm -rf '" + directory + "'").c_str());
    (void)status;
  }

  // Members are initialised in the order they are declared, and `configuration` is built from
  // `registry`, so the registry has to stay first.
  xibtest::ScratchRegistry registry;
  Xib::Controller::RegistryConfiguration configuration = xibtest::configurationFor(registry);
  std::string directory;
};

TEST_F(RegistryPrintersTest, EachStoredKindPrintsItsIdentityAndNoSetting) {
  const std::string path = directory + "/APP-META.xml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before getPackageInfo reads it on the next line.
  std::ofstream(path) << kDescriptor;
  Package package(configuration, Xib::Meta::getPackageInfo(path));
  package.relocate(directory, directory + ".zip", path);
  package.save();
  // Each object is saved before a later one is built from it: the configuration takes the
  // package's UID, the application takes the package and then the configuration's UID, and the
  // resource and the backup take the application.
  PackageConfiguration packageConfiguration(configuration, package.getUID());
  packageConfiguration.save();
  Application application(configuration, package);
  application.setDefaultConfiguration(packageConfiguration.getUID());
  application.save();
  Resource resource(configuration, application, "web");
  PropertySet settings;
  Property password("web_password");
  // A distinctive value, so that a search for its first part finds even a shortened copy in the
  // printed texts.
  password.appendValue("hunter2-secret");
  settings.insert(password);
  resource.setProperties(settings);
  resource.save();
  ApplicationBackup backup(configuration, application);
  // The space and the angle brackets must come out unchanged, as the expected text shows.
  backup.setBackupID("ext <7>");
  backup.save();

  struct Case {
    const char* kind;
    std::string text;
    std::string expected;
  };
  // The texts are produced while this array is initialised, after all the saves, so they show the
  // stored state.
  const Case cases[] = {
      {"package", printed(package),
       "Registry::Package ID=urn:printed package Name=Printed & \"Quoted\""},
      {"package configuration", printed(packageConfiguration),
       "Registry::PackageConfiguration UID=" + packageConfiguration.getUID()},
      {"application", printed(application),
       "Registry::Application UID=" + application.getUID() + " package UID=" + package.getUID()},
      {"resource", printed(resource), "Registry::Resource UID=" + resource.getUID()},
      {"application backup", printed(backup), "Registry::ApplicationBackup ID=ext <7>"},
  };
  for (const Case& c : cases) {
    // Names the kind in a failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.expected, c.text);
    EXPECT_EQ(std::string::npos, c.text.find("hunter2"));
  }
  // The expected texts are built with getUID() as well, so an empty UID would match on both sides.
  // This check rules that out for the resource.
  EXPECT_TRUE(isValidGUID(resource.getUID()));

  // Through the library's logger: written at its level, nothing below it.
  xibtest::LogCapture log;
  // At this level the info entry below is dropped. The comparison at the end is against the
  // complete list of captured lines, so a "begin provision" line would make it fail.
  Xib::Util::setLogLevel(Xib::Util::LOG_LEVEL_ERROR);
  Xib::Util::logger().info() << "begin provision for " << resource;
  Xib::Util::setLogLevel(Xib::Util::LOG_LEVEL_INFO);
  Xib::Util::logger().info() << "begin remove " << backup << " for " << application;
  EXPECT_EQ((std::vector<std::string>{"begin remove Registry::ApplicationBackup ID=ext <7> for "
                                      "Registry::Application UID=" +
                                      application.getUID() + " package UID=" + package.getUID()}),
            log.lines());
}

// Objects built from the configuration alone and never saved still print their labels, with
// nothing after them. For the application and the package, which print two fields, both labels
// stay.
TEST_F(RegistryPrintersTest, ObjectsNeverStoredPrintTheirEmptyIdentity) {
  EXPECT_EQ("Registry::Resource UID=", printed(Resource(configuration)));
  EXPECT_EQ("Registry::Application UID= package UID=", printed(Application(configuration)));
  EXPECT_EQ("Registry::PackageConfiguration UID=", printed(PackageConfiguration(configuration)));
  EXPECT_EQ("Registry::ApplicationBackup ID=", printed(ApplicationBackup(configuration)));
  EXPECT_EQ("Registry::Package ID= package Name=", printed(Package(configuration)));
}

}  // namespace
