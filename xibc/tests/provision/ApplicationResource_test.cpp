// Application resources of the sample package on a scratch registry: registration with the
// initial settings, the sequence value and the usage report, handles read back, and what an
// unregistered handle refuses.
#include "xib/Provision/ApplicationResource.h"

#include "provision/ApplicationResourceBroker.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ProvisionFixture.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/HostingResourceBroker.h"
#include "xib/Provision/ObjectPrinters.h"
#include "xib/Provision/RestoredApplicationResource.h"
#include "xib/Provision/Utils.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/PasswordSettings.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Registry/ResourceUsageReport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;
using xibtest::messageOf;

const char* const kNotProvisioned = "application resource is not provisioned (yet)";

std::map<std::string, std::vector<std::string>> valuesOf(
    const Xib::Util::SharedMap<std::string, Xib::Controller::Setting>& settings) {
  std::map<std::string, std::vector<std::string>> result;
  for (const auto& entry : settings) {
    auto& values = result[entry.first];
    for (unsigned i = 0; i < entry.second.size(); ++i) values.push_back(entry.second[i]);
  }
  return result;
}

class ApplicationResourceTest : public xibtest::ProvisionFixture {
 protected:
  // Registration alone, as provisioning does it before the engine takes over.
  Application registered() {
    Application application(package, packageConfiguration, *context);
    application.impl().registerInRegistry(boost::none, boost::none, boost::none);
    return application;
  }
};

// Applications the context lists count as brokers of every resource type, after the hosting's
// own brokers, in the context's order; each answers with its fixed answers. A listed UID that
// names no application fails the look-up with the registry's own error.
TEST_F(ApplicationResourceTest, TheContextsApplicationsJoinTheEnginesBrokers) {
  const Application first = registered();
  const Application second = registered();
  context->brokerApplications() = {first.id(), second.id()};
  Xib::Provision::Engine engine(*context);
  const auto brokers =
      engine.getAvailableBrokersForResourceType(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE);
  ASSERT_EQ(3u, brokers.size());
  auto it = brokers.begin();
  EXPECT_NE(nullptr, dynamic_cast<Xib::Provision::HostingResourceBroker*>(it->get()));
  for (++it; it != brokers.end(); ++it) {
    auto* broker = dynamic_cast<Xib::Provision::ApplicationResourceBroker*>(it->get());
    ASSERT_NE(nullptr, broker);
    EXPECT_FALSE(broker->resourceExists(first.id()));
    EXPECT_TRUE(broker->isResourceConfigurationCompatible(
        Xib::Provision::ResourceConfiguration(),
        Xib::Util::SharedModifiableList<Xib::Provision::Issue>()));
  }
  // A type the hosting has no broker for still gets the applications'.
  EXPECT_EQ(2u, engine.getAvailableBrokersForResourceType("x.none").size());

  context->brokerApplications() = {"5d1b2c3e-0000-4000-8000-000000000000"};
  EXPECT_NE("no exception", xibtest::messageOf([&] {
              engine.getAvailableBrokersForResourceType(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE);
            }));
}

TEST_F(ApplicationResourceTest, RegistrationWritesTheApplicationItsResourceSettingsAndUsageReport) {
  Application application = registered();
  const std::string uid = application.id();
  EXPECT_EQ(std::vector<std::string>{uid}, context->provisioned());
  EXPECT_TRUE(application.isProvisioned());

  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_application"));
  const Xib::Registry::Resource stored = facade.getResource(uid);
  EXPECT_EQ(application.application().getUID(), stored.getApplicationUID());
  EXPECT_EQ("hello", stored.getServiceID());
  EXPECT_EQ(application.resourceType(), stored.getResourceType());
  EXPECT_EQ(package.getUID(), facade.getApplication(stored.getApplicationUID()).getPackageUID());
  EXPECT_EQ(packageConfiguration.getUID(),
            facade.getApplication(stored.getApplicationUID()).getDefaultConfiguration());

  // Stored settings: the defaults and the first sequence value.
  const auto settings =
      valuesOf(ApplicationResource::getApplicationResource(uid, *context).settings());
  EXPECT_EQ(std::vector<std::string>{"Hello"}, settings.at("title"));
  EXPECT_EQ(std::vector<std::string>{""}, settings.at("admin_password"));
  EXPECT_EQ(std::vector<std::string>{"1"}, settings.at("instance_no"));

  // The resource script polls every "15m".
  EXPECT_EQ(900, facade.getResourceUsageReport(uid).getPollInterval());
  const auto counters = facade.getResourceUsageReport(uid).getCounters();
  ASSERT_EQ(1u, counters.size());
  EXPECT_EQ("greetings", counters.begin()->getName());

  // A second instance takes the next sequence value.
  Application second = registered();
  EXPECT_EQ(std::vector<std::string>{"2"}, valuesOf(second.settings()).at("instance_no"));
}

TEST_F(ApplicationResourceTest, AnUnregisteredHandleRefusesWhatNeedsTheRegistry) {
  Application application(package, packageConfiguration, *context);
  EXPECT_FALSE(application.isProvisioned());
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"id", [&] { application.id(); }},
      {"applicationResource", [&] { application.applicationResource(); }},
      {"rootResource", [&] { application.rootResource(); }},
      {"application", [&] { application.application(); }},
      {"childResources", [&] { application.childResources(); }},
  };
  for (const auto& c : cases) EXPECT_EQ(kNotProvisioned, messageOf(c.second)) << c.first;

  EXPECT_FALSE(application.resourceDescriptor());
  EXPECT_EQ(application.resourceType(), application.resourceBaseType());
  EXPECT_EQ(
      "Provision::ApplicationResource ID=not provisioned yet package UID=" + package.getPackageID(),
      application.description());
  // Initial settings: the defaults and generated values.
  const auto settings = valuesOf(application.settings());
  EXPECT_EQ(std::vector<std::string>{"Hello"}, settings.at("title"));
  EXPECT_EQ(1u, settings.at("instance_no").size());
  // An unregistered resource keeps given settings without storing them.
  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> given;
  Xib::Controller::Setting password = application.settings()["admin_password"].clone();
  password.setValue("0123456789ab");
  given.insert("admin_password", password);
  application.setSettings(given, true);
  EXPECT_EQ(std::vector<std::string>{"0123456789ab"},
            valuesOf(application.settings()).at("admin_password"));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application"));
}

TEST_F(ApplicationResourceTest, HandlesReadBackShareTheInstance) {
  Application application = registered();
  const std::string uid = application.id();

  const ApplicationResource byUid = ApplicationResource::getApplicationResource(uid, *context);
  EXPECT_TRUE(byUid.impl().isProvisionComplete());
  EXPECT_EQ(uid, byUid.rootResource().id());
  EXPECT_FALSE(byUid.parentResource());
  EXPECT_FALSE(byUid.parentMasterResource());
  EXPECT_EQ("Provision::ApplicationResource ID=" + uid + " package UID=" + package.getPackageID(),
            byUid.description());
  // Each kind prints in its own words; a resource variable assigned from the application
  // prints as a resource.
  const auto printed = [](const auto& object) {
    std::ostringstream out;
    out << object;
    return out.str();
  };
  EXPECT_EQ("Provision::Application ID=" + uid + " package UID=" + package.getPackageID(),
            printed(application));
  EXPECT_EQ(printed(application), application.applicationDescription());
  ApplicationResource assigned = byUid;
  assigned = application;
  EXPECT_EQ("Provision::ApplicationResource ID=" + uid + " package UID=" + package.getPackageID(),
            printed(assigned));
  EXPECT_EQ(uid, Application::getApplication(uid, *context).id());
  EXPECT_EQ(uid, Application::getApplication(application.application(), *context).id());
  EXPECT_FALSE(Application::getApplication(uid, *context).masterApplication());

  // Copies share the record: a setting kept by one is seen by the other.
  ApplicationResource copy = byUid;
  EXPECT_EQ(&copy.impl(), &byUid.impl());
  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> change;
  Xib::Controller::Setting title = byUid.settings()["title"].clone();
  title.setValue("Renamed");
  change.insert("title", title);
  copy.setSettings(change, true);
  EXPECT_EQ(std::vector<std::string>{"Renamed"}, valuesOf(byUid.settings()).at("title"));
  EXPECT_EQ(
      std::vector<std::string>{"Renamed"},
      valuesOf(ApplicationResource::getApplicationResource(uid, *context).settings()).at("title"));
  // The old values stay available for the next scripts.
  EXPECT_EQ("Hello", copy.impl().oldSettings()["title"][0]);
  EXPECT_EQ("Hello", copy.impl().preChangeSettings()["title"][0]);

  // An invalid value is refused with the setting named, and nothing is stored.
  title.setValue(std::string(65, 'x'));
  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> bad;
  bad.insert("title", title);
  EXPECT_EQ(0u, messageOf([&] { copy.setSettings(bad, true); })
                    .find("invalid values passed for settings of application resource; details "
                          "for setting with id 'title': "));
  EXPECT_EQ("Renamed", byUid.settings()["title"][0]);

  // An application handle of a resource is the same record; a restored pair shares both.
  const Xib::Registry::ResourceBackup backup(configuration);
  const Xib::Provision::RestoredApplicationResource restored(copy, backup);
  const Xib::Provision::RestoredApplicationResource again = restored;
  EXPECT_EQ(&again.applicationResource.impl(), &byUid.impl());
}

TEST_F(ApplicationResourceTest, DefaultServiceSettingsHoldTheDescriptorDefaults) {
  Application application(package, packageConfiguration, *context);
  const auto defaults = valuesOf(Xib::Provision::defaultServiceSettings(application));
  const std::map<std::string, std::vector<std::string>> expected = {
      {"admin_password", {""}}, {"instance_no", {""}}, {"title", {"Hello"}}};
  EXPECT_EQ(expected, defaults);
}

TEST_F(ApplicationResourceTest, LookupsOfUnknownUidsFail) {
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"Resource with UID 'nope' not found.",
       [&] { ApplicationResource::getApplicationResource("nope", *context); }},
      {"Resource with UID 'x'' OR ''1''=''1' not found.",
       [&] { Application::getApplication("x' OR '1'='1", *context); }},
  };
  for (const auto& c : cases) {
    const std::string message = messageOf(c.second);
    EXPECT_NE(std::string::npos, message.find("not found.")) << message;
  }
  Xib::Registry::Application orphan = facade.newApplication(package);
  orphan.setDefaultConfiguration(packageConfiguration.getUID());
  orphan.save();
  EXPECT_EQ("no root resource registered for application with id " + orphan.getUID(),
            messageOf([&] { Application::getApplication(orphan, *context); }));
}

}  // namespace

namespace {

// The sample package's entry points: class, method, URL and URL without its query.
std::vector<std::vector<std::string>> entryPointTable(const ApplicationResource& resource) {
  std::vector<std::vector<std::string>> table;
  for (const Xib::Provision::EntryPoint& entry : resource.entryPoints())
    table.push_back({entry.getEntryClass(), entry.getRequestMethod(), entry.getURL(),
                     entry.getURLWithoutSearchPart()});
  return table;
}

}  // namespace

TEST_F(ApplicationResourceTest, EntryPointsTakeParameterValuesOrTheSettingsTheyName) {
  using Table = std::vector<std::vector<std::string>>;
  // Not registered: the initial settings. "admin_name" and "greeting" are no settings of the
  // package, so the parameters' own values count; two "greeting" parameters add up in order.
  Application fresh(package, packageConfiguration, *context);
  EXPECT_EQ(
      (Table{{"control-panel", "POST", "/admin/?user=admin&lang=en", "/admin/"},
             {"frontpage", "GET", "/Hello/index.php?greeting=none,fallback", "/Hello/index.php"}}),
      entryPointTable(fresh));

  // Registered: the stored settings; an empty single value falls back to the parameter's.
  Application application = registered();
  const auto setTitle = [&](const std::string& value) {
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> given;
    Xib::Controller::Setting title = application.settings()["title"].clone();
    title.setValue(value);
    given.insert("title", title);
    application.setSettings(given, false);
    return ApplicationResource::getApplicationResource(application.id(), *context);
  };
  struct Case {
    std::string title, url;
  } cases[] = {
      {"Hi there", "/Hi there/index.php?greeting=none,fallback"},
      {"", "/untitled/index.php?greeting=none,fallback"},
  };
  for (const Case& c : cases) {
    const ApplicationResource readBack = setTitle(c.title);
    const Table table = entryPointTable(readBack);
    ASSERT_EQ(2u, table.size());
    EXPECT_EQ(c.url, table[1][2]) << c.title;
  }
  const Xib::Provision::EntryPoint::Variables variables =
      application.entryPoints().begin()->getVariables();
  EXPECT_EQ((std::vector<std::string>{"admin"}), variables.at("user").getValues());
  EXPECT_EQ((std::vector<std::string>{"en"}), variables.at("lang").getValues());
}

// A store of other settings keeps a stored password as it was given: the record's settings
// that the store reads back under its lock are in clear text before they are written again, so
// the handle, a fresh handle, the previous settings and the stored row all give the password.
TEST_F(ApplicationResourceTest, ASecondStoreKeepsAStoredPasswordReadable) {
  Application application = registered();
  const auto store = [&](const std::string& key, const std::string& value) {
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> given;
    Xib::Controller::Setting setting = application.settings()[key].clone();
    setting.setValue(value);
    given.insert(key, setting);
    application.setSettings(given, false);
  };
  const std::vector<std::string> password{"0123456789ab"};
  store("admin_password", password.front());
  for (const char* title : {"Other", "Third"}) {
    store("title", title);
    EXPECT_EQ(password, valuesOf(application.settings()).at("admin_password")) << title;
    ASSERT_TRUE(application.impl().previousSettings) << title;
    EXPECT_EQ(password, valuesOf(*application.impl().previousSettings).at("admin_password"))
        << title;
    const ApplicationResource again =
        ApplicationResource::getApplicationResource(application.id(), *context);
    EXPECT_EQ(password, valuesOf(again.settings()).at("admin_password")) << title;
    const auto rows = registry.queryRows(
        "SELECT value FROM xib_registry_object_setting WHERE name = 'admin_password'");
    ASSERT_EQ(1u, rows.size()) << title;
    EXPECT_TRUE(Xib::Registry::DBAccess::isProtectedPasswordValue(rows[0][0])) << title;
    EXPECT_EQ(password.front(), Xib::Registry::DBAccess::revealPasswordValue(rows[0][0])) << title;
  }
}
