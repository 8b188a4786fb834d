// A resource's configuration read with each value in the type its setting declares: the
// conversions by type, the clear text of passwords, values that lack their type's form, and
// the kept result.
#include "HostileRows.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/Descriptors.h"
#include "registry/dba_sqlweave/ResourceDBOImp.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/Resource.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Resource;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
using Xib::Registry::DBAccess::ResourceDBOImp;
using Values = std::map<std::string, std::vector<std::string>>;

// Sends string values through a full round trip and checks the form they come back in. The fixture
// writes a descriptor file and registers an application that points to it; save() stores a
// resource of that application, and a separate ResourceDBOImp loads it by uid and converts its
// values. The encryption key has to be set before a password is saved and must stay the same until
// it is read.
const std::string kDescriptor = korvel::testing::descriptors::typedSettings();

Property property(const std::string& name, const std::vector<std::string>& values) {
  Property result(name);
  for (const std::string& value : values) result.appendValue(value);
  return result;
}

// Flattens the set into a map, so comparisons ignore the order of the properties but keep the
// order of values within each one. A property without values still gets an entry.
Values valuesOf(const PropertySet& properties) {
  Values result;
  for (const Property& p : properties) {
    auto& values = result[p.getName()];
    for (unsigned i = 0; i < p.size(); ++i) values.push_back(p.getValue(i));
  }
  return result;
}

class TypedConfigurationTest : public ::testing::Test {
 protected:
  TypedConfigurationTest() {
    // The process id and registry name keep test processes that run side by side from sharing a
    // file.
    metafile = ::testing::TempDir() + "xib_typed_" + std::to_string(getpid()) + "_" +
               registry.name() + ".xml";
    // The temporary stream closes at the end of this statement, so the descriptor is complete on
    // disk before the application is registered with its path.
    std::ofstream(metafile, std::ios::binary) << kDescriptor;
    std::uint8_t key[16];
    // Fills the 16 bytes that AES-128 needs with 0x21 up to 0x30.
    for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x21 + i);
    Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", key, sizeof key);
    application = xibtest::insertApplication(registry, metafile);
  }
  ~TypedConfigurationTest() override {
    Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
    std::remove(metafile.c_str());
  }
  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  // Builds a new Resource on each call, so a test can store several independent ones; the returned
  // uid is what load() takes.
  std::string save(const std::vector<Property>& properties) {
    Resource resource(configuration);
    resource.setApplicationUID(application);
    resource.setServiceID("web");
    PropertySet set;
    for (const Property& p : properties) set.insert(p);
    resource.setProperties(set);
    return resource.save();
  }

  // Declaration order matters: configuration is built from registry, factory from configuration
  // and context from factory. Destruction runs in reverse, so the registry goes last.
  xibtest::ScratchRegistry registry;
  Xib::Controller::RegistryConfiguration configuration = xibtest::configurationFor(registry);
  RdbmsDBOFactory factory{configuration.getDBParams()};
  RdbmsContext context = factory.getContext();
  std::string metafile;
  std::string application;
};

TEST_F(TypedConfigurationTest, ValuesComeInTheirSettingsTypes) {
  const std::string uid =
      save({property("title", {"My blog"}), property("port", {"0080"}),
            property("ratio", {"0.1", "1e3"}), property("debug", {"true"}),
            property("aliases", {"a.example", "b.example"}), property("secret", {" p@ss w0rd "}),
            property("undeclared", {"12x"})});
  ResourceDBOImp dbo(context);
  ASSERT_TRUE(dbo.load(uid));
  xibtest::LogCapture log;
  // Integers are read as decimal, so 0080 becomes 80. Doubles are written with up to 17
  // significant digits, enough to restore the same value, which turns 0.1 into 0.10000000000000001
  // and 1e3 into 1000. A true boolean becomes 1, and a setting the descriptor does not declare
  // keeps its text.
  EXPECT_EQ((Values{{"title", {"My blog"}},
                    {"port", {"80"}},
                    {"ratio", {"0.10000000000000001", "1000"}},
                    {"debug", {"1"}},
                    {"aliases", {"a.example", "b.example"}},
                    {"secret", {" p@ss w0rd "}},
                    {"undeclared", {"12x"}}}),
            valuesOf(dbo.getTypedConfiguration()));
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(std::string::npos, line.find("p@ss")) << line;
  }
}

// A value that lacks its type's form fails clearly, naming the setting and never the value;
// nothing is kept, so the read fails again.
TEST_F(TypedConfigurationTest, AValueWithoutItsTypesFormRaisesNamingTheSetting) {
  struct Case {
    const char* setting;
    const char* value;
  };
  // The long port exceeds even the unsigned 64-bit maximum of 18446744073709551615. The C
  // library's number parser would accept nan, so it has to be refused explicitly, and booleans are
  // case-sensitive.
  const std::vector<Case> cases = {
      {"port", "12x"},  {"port", ""},     {"port", "1.5"},  {"port", "99999999999999999999"},
      {"ratio", "nan"}, {"ratio", "1,5"}, {"debug", "yes"}, {"debug", "TRUE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " = \"" + c.value + "\"");
    // Saving accepts the malformed value; the error comes only when the typed configuration is
    // read.
    const std::string uid = save({property("title", {"t"}), property(c.setting, {c.value})});
    ResourceDBOImp dbo(context);
    ASSERT_TRUE(dbo.load(uid));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::string message = xibtest::xibMessageOf([&] { dbo.getTypedConfiguration(); });
      EXPECT_NE(std::string::npos, message.find(std::string("\"") + c.setting + "\"")) << message;
      // An empty string is found in every message, so the check for a leaked value would fail for
      // the empty port.
      if (*c.value != '\0') {
        EXPECT_EQ(std::string::npos, message.find(c.value)) << message;
      }
    }
  }
}

// The result is kept until the properties change; an empty result is read again.
TEST_F(TypedConfigurationTest, TheResultIsKeptUntilThePropertiesChange) {
  const std::string uid = save({property("port", {"80"})});
  ResourceDBOImp dbo(context);
  ASSERT_TRUE(dbo.load(uid));
  EXPECT_EQ((Values{{"port", {"80"}}}), valuesOf(dbo.getTypedConfiguration()));
  // Changes the row behind the object's back, so the next read shows whether the kept result or
  // the database answers.
  registry.execute("UPDATE xib_registry_object_setting SET value = '81'");
  EXPECT_EQ((Values{{"port", {"80"}}}), valuesOf(dbo.getTypedConfiguration()));
  // These properties are not saved: 82 exists only in memory, and the load below brings back 81
  // from the database.
  dbo.setProperties(PropertySet{property("port", {"82"})});
  EXPECT_EQ((Values{{"port", {"82"}}}), valuesOf(dbo.getTypedConfiguration()));
  ASSERT_TRUE(dbo.load(uid));
  EXPECT_EQ((Values{{"port", {"81"}}}), valuesOf(dbo.getTypedConfiguration()));

  const std::string empty = save({});
  ResourceDBOImp bare(context);
  ASSERT_TRUE(bare.load(empty));
  EXPECT_TRUE(bare.getTypedConfiguration().empty());
  ResourceDBOImp other(context);
  ASSERT_TRUE(other.load(empty));
  other.setProperties(PropertySet{property("debug", {"false"})});
  other.save();
  // bare was not reloaded after the other object saved, so the new value shows that its empty
  // result was not kept. The text false comes back as 0.
  EXPECT_EQ((Values{{"debug", {"0"}}}), valuesOf(bare.getTypedConfiguration()));

  // Neither loaded nor saved, so there is no stored resource to read from.
  ResourceDBOImp transient(context);
  EXPECT_THROW(transient.getTypedConfiguration(), Xib::Util::Exception);
}

}  // namespace
