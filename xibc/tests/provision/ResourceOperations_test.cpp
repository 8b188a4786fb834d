// Operations of provisioned application resources of the sample package: usage counters from
// the resource script, the resource types a package and a resource offer, and add-on children
// registered as applications of their own with the parent's application as master.
#include "korvel/hosting/TestHosting.h"
#include "korvel/testing/Descriptors.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ProvisionFixture.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/Utils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;
using xibtest::messageOf;

const char* const kNotProvisioned = "application resource is not provisioned (yet)";

std::vector<std::string> listOf(const Xib::Util::SharedList<std::string>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

class ResourceOperationsTest : public xibtest::ProvisionFixture {
 protected:
  std::string typeOf(const std::string& service) {
    return Xib::Provision::findServiceResourceType(
        Xib::Registry::getPackageMetaInfo(package.getMetafileURI()), service);
  }

  Application newApplication(const std::string& title) {
    Application application = applicationTitled(package, packageConfiguration, title);
    application.provision();
    return application;
  }

  // An add-on of the sample package, packed at test time: a service with a child service,
  // neither with scripts.
  Xib::Registry::Package importAddon() {
    return importDescriptor("addon", korvel::testing::descriptors::helloAddon());
  }
};

TEST_F(ResourceOperationsTest, CountersComeFromTheResourceScript) {
  struct Case {
    std::string title;
    std::string value;    // of "greetings"
    std::string failure;  // when the script fails
  };
  const std::vector<Case> cases = {
      {"Hello", "1", ""},
      {"uncounted", "0", ""},
      {"usage-fails", "",
       "Non-zero exit status returned by resource script. Error: 'usage "
       "unavailable\n'."},
  };
  for (const Case& c : cases) {
    Application application = newApplication(c.title);
    const std::size_t runs = environments->executed().size();
    if (!c.failure.empty()) {
      EXPECT_EQ(c.failure, messageOf([&] { application.counters(); })) << c.title;
      continue;
    }
    const auto counters = application.counters();
    ASSERT_EQ(1u, counters.size()) << c.title;
    EXPECT_EQ("greetings", counters.begin()->getMeta().id());
    EXPECT_EQ("items", counters.begin()->getMeta().counterClass());
    EXPECT_EQ(c.value, counters.begin()->getValue()) << c.title;
    // The resource script ran without a command.
    ASSERT_EQ(runs + 1, environments->executed().size());
    EXPECT_EQ("usage", environments->executed().back().fileName);
    EXPECT_TRUE(environments->executed().back().arguments.empty());
  }

  // A service without a resource script has no counters; an unregistered resource has none to
  // ask for.
  Application application = newApplication("Hello");
  ApplicationResource note = application.newChildResource(typeOf("note"));
  EXPECT_EQ(kNotProvisioned, messageOf([&] { note.counters(); }));
  note.provision();
  EXPECT_TRUE(note.counters().empty());
}

TEST_F(ResourceOperationsTest, PossibleResourceTypesFollowTheServicesAndTheBrokers) {
  const Xib::Meta::PackageInfo descriptor =
      Xib::Registry::getPackageMetaInfo(package.getMetafileURI());
  const std::vector<std::string> all = {typeOf("hello"), typeOf("note"), typeOf("banner")};
  EXPECT_EQ(all, listOf(ApplicationResource::possibleResourceTypes(descriptor, false, *context)));
  EXPECT_EQ(all, listOf(ApplicationResource::possibleResourceTypes(descriptor, true, *context)));

  // Without a database broker the root service cannot be provisioned; the children can.
  korvel::hosting::TestContext bare(facade);
  bare.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
  EXPECT_EQ(all, listOf(ApplicationResource::possibleResourceTypes(descriptor, false, bare)));
  EXPECT_EQ((std::vector<std::string>{typeOf("note"), typeOf("banner")}),
            listOf(ApplicationResource::possibleResourceTypes(descriptor, true, bare)));
  EXPECT_TRUE(databases->records().empty());

  Application application = newApplication("Hello");
  EXPECT_EQ((std::vector<std::string>{typeOf("note"), typeOf("banner")}),
            listOf(application.possibleChildResourceTypes(true)));
  ApplicationResource note = application.newChildResource(typeOf("note"));
  EXPECT_TRUE(listOf(note.possibleChildResourceTypes(false)).empty());
}

TEST_F(ResourceOperationsTest, AnAddonChildIsProvisionedAsAnApplicationWithTheParentAsMaster) {
  Application master = newApplication("Hello");
  const std::string masterApplication = master.application().getUID();
  const Xib::Registry::Package addon = importAddon();
  Xib::Registry::PackageConfiguration addonConfiguration = facade.newPackageConfiguration(addon);
  addonConfiguration.save();
  const std::string addonType = Xib::Provision::findServiceResourceType(
      Xib::Registry::getPackageMetaInfo(addon.getMetafileURI()), "extra");
  const auto before = xibtest::registryRowCounts(registry);

  ApplicationResource child = master.newChildAddonResource(addon, addonConfiguration, addonType);
  EXPECT_FALSE(child.isProvisioned());
  ASSERT_TRUE(child.parentMasterResource());
  EXPECT_EQ(master.id(), child.parentMasterResource()->id());
  EXPECT_EQ(addon.getUID(), child.package().getUID());
  EXPECT_EQ("Hi", child.settings()["motto"][0]);
  child.provision();
  const std::string uid = child.id();

  // Its own application, on the add-on package, with the parent's application as master; no
  // child of the parent's resource.
  const Xib::Registry::Resource stored = facade.getResource(uid);
  EXPECT_EQ("", stored.getParentUID());
  EXPECT_EQ(addonType, stored.getResourceType());
  const Xib::Registry::Application application = facade.getApplication(stored.getApplicationUID());
  EXPECT_NE(masterApplication, application.getUID());
  EXPECT_EQ(masterApplication, application.getMasterUID());
  EXPECT_EQ(addon.getUID(), application.getPackageUID());
  EXPECT_EQ(addonConfiguration.getUID(), application.getDefaultConfiguration());
  EXPECT_TRUE(master.childResources().empty());
  EXPECT_EQ(uid, context->provisioned().back());

  // The add-on's own child is a resource of the add-on's application.
  const std::string tipType = Xib::Provision::findServiceResourceType(
      Xib::Registry::getPackageMetaInfo(addon.getMetafileURI()), "tip");
  ApplicationResource tip = child.newChildResource(tipType);
  tip.provision();
  EXPECT_EQ(uid, facade.getResource(tip.id()).getParentUID());
  EXPECT_EQ(application.getUID(), facade.getResource(tip.id()).getApplicationUID());
  EXPECT_EQ("Smile", tip.settings()["hint"][0]);

  // Read back: the master is found by its application's UID, as resource and as application.
  ApplicationResource again = ApplicationResource::getApplicationResource(uid, *context);
  ASSERT_TRUE(again.parentMasterResource());
  EXPECT_EQ(master.id(), again.parentMasterResource()->id());
  EXPECT_EQ("Hi", again.settings()["motto"][0]);
  const boost::optional<Application> found = Application(again).masterApplication();
  ASSERT_TRUE(found);
  EXPECT_EQ(master.id(), found->id());
  EXPECT_FALSE(Application::getApplication(master.id(), *context).masterApplication());

  ASSERT_EQ(1u, again.childResources().size());
  EXPECT_EQ(tip.id(), again.childResources().begin()->id());

  // Unprovisioning the add-on takes its child and leaves the master as it was.
  again.unprovision();
  EXPECT_EQ(before, xibtest::registryRowCounts(registry));
  EXPECT_EQ(1u, databases->records().size());
  EXPECT_EQ(master.id(), Application::getApplication(master.id(), *context).id());
}

}  // namespace
