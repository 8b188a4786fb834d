// The one-line identifications of packages, registry objects and provisioning resources.
#include "xib/Util/ObjectPrinters.h"

#include "MetaTestUtil.h"
#include "platform/Logger.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// The printers accept these unrelated types because they need nothing but getters of the right
// names; no common base is involved.
struct FakePackage {
  std::string getPackageID() const { return "pkg-1"; }
  std::string getName() const { return "Wiki"; }
};

struct FakeResource {
  bool provisioned;
  // Mutable because the getters are const and the printers are given const objects. The counter
  // lets a test prove that a getter was not called, which the printed text alone could not show.
  mutable int idAsked = 0;
  bool isProvisioned() const { return provisioned; }
  std::string id() const {
    ++idAsked;
    return "res-9";
  }
  FakePackage package() const { return FakePackage(); }
};

struct FakeRegistryObject {
  mutable int asked = 0;
  bool failing = false;
  std::string getUID() const {
    // Counted before the throw, so a failing call is counted as well.
    ++asked;
    if (failing) throw std::runtime_error("row gone");
    return "uid-3";
  }
  std::string getPackageUID() const { return "pkg-uid"; }
  std::string getBackupID() const { return "backup-4"; }
};

// As the registry's kinds define theirs.
std::ostream& operator<<(std::ostream& out, const FakeRegistryObject& object) {
  // With this operator the object can be streamed into a log entry, which the logger test below
  // relies on.
  return Xib::Util::printRegistryResource(out, object);
}

// Gives the callback a fresh stream and returns what was written, so that printers with different
// arguments can be compared in the same way.
template <typename Print>
std::string printed(Print print) {
  std::ostringstream out;
  print(out);
  return out.str();
}

TEST(ObjectPrintersTest, EveryKindPrintsItsFixedWording) {
  using namespace Xib::Util;
  // One object serves four printers, since it has the UID, the package UID and the backup ID; each
  // printer picks the getters it needs. The package printers need the ID and the name instead.
  const FakeRegistryObject object;
  const FakePackage package;
  EXPECT_EQ("Registry::Application UID=uid-3 package UID=pkg-uid",
            printed([&](std::ostream& out) { printRegistryApplication(out, object); }));
  EXPECT_EQ("Registry::ApplicationBackup ID=backup-4",
            printed([&](std::ostream& out) { printRegistryApplicationBackup(out, object); }));
  EXPECT_EQ("Registry::Package ID=pkg-1 package Name=Wiki",
            printed([&](std::ostream& out) { printRegistryPackage(out, package); }));
  EXPECT_EQ("Registry::PackageConfiguration UID=uid-3",
            printed([&](std::ostream& out) { printRegistryPackageConfiguration(out, object); }));
  EXPECT_EQ("Registry::Resource UID=uid-3",
            printed([&](std::ostream& out) { printRegistryResource(out, object); }));

  // A real descriptor is parsed here: the id element ends up as the application ID and the name
  // element as the package name.
  const Xib::Meta::PackageInfo info(metatest::descriptor(
      "<id>app-id</id><name>Wiki</name><service id=\"s\"/>", "version=\"1.1\""));
  EXPECT_EQ("Meta::PackageInfo Application ID=app-id Package Name=Wiki",
            printed([&](std::ostream& out) { out << info; }));
}

TEST(ObjectPrintersTest, UnprovisionedResourceIsNotAskedItsId) {
  // The braces set the first member, provisioned, and leave the counter at its default of 0.
  const FakeResource pending{false};
  EXPECT_EQ("Provision::ApplicationResource ID=not provisioned yet package UID=pkg-1",
            printed([&](std::ostream& out) {
              Xib::Util::printProvisionResource(out, "Provision::ApplicationResource", pending);
            }));
  // The fixed words must come from isProvisioned() alone. Asking for the id and then discarding it
  // would print the same line but leave 1 here.
  EXPECT_EQ(0, pending.idAsked);
  const FakeResource provisioned{true};
  EXPECT_EQ("Provision::Application ID=res-9 package UID=pkg-1", printed([&](std::ostream& out) {
              Xib::Util::printProvisionResource(out, "Provision::Application", provisioned);
            }));
}

TEST(ObjectPrintersTest, GetterFailurePassesWithTheTextBefore) {
  FakeRegistryObject failing;
  failing.failing = true;
  std::ostringstream out;
  EXPECT_THROW(Xib::Util::printRegistryResource(out, failing), std::runtime_error);
  // The label is written before the getter runs, so the stream keeps the unfinished line when the
  // exception leaves the printer.
  EXPECT_EQ("Registry::Resource UID=", out.str());
}

TEST(ObjectPrintersTest, LogEntryPrintsOnlyWhenWritten) {
  // The threshold is Error, so the info entry below is dropped. The count staying at 0 shows that
  // a dropped entry does not even format its operands, which makes logging an object cheap when it
  // is disabled.
  Platform::Logger logger("printers-test", Platform::Logger::Error);
  FakeRegistryObject object;
  logger.info() << "begin provision for " << object;
  EXPECT_EQ(0, object.asked);
  logger.error() << "failed for " << object;
  // Exactly one call: the object is formatted once for an entry that is written.
  EXPECT_EQ(1, object.asked);
}

// The provisioning engine's resources as its log lines name them: an empty handle refuses
// every getter, so a disabled entry that asked one would throw.
TEST(ObjectPrintersTest, ADisabledEntryAsksAResourceNothing) {
  Platform::Logger logger("printers-test", Platform::Logger::Error);
  const Xib::Provision::ApplicationResource empty;
  EXPECT_NO_THROW(logger.info() << "begin provision for " << empty);
  EXPECT_NO_THROW(logger.warning() << "finish provision for " << empty);
  std::ostringstream out;
  EXPECT_THROW(out << empty, Xib::Util::Exception);
  EXPECT_EQ("Provision::ApplicationResource ID=", out.str());
  // At an enabled level the getter does run, and its exception comes out of the logging statement
  // itself. Code that logs a resource at error level must therefore hold a filled handle.
  EXPECT_THROW(logger.error() << "begin provision for " << empty, Xib::Util::Exception);
}

}  // namespace
