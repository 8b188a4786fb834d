// Whole-application operations on the sample package, on the test hosting and the harness's
// MariaDB: the upgrade from hello 1.0 to 1.1 (script, registry rows, resource types, configured
// settings), upgrades that are refused with nothing changed, applying the package
// configuration, and reconfiguring in another hosting context.
#include "provision/ApplicationUpdate.h"

#include "korvel/testing/Descriptors.h"
#include "korvel/testing/OdbcConnection.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ProvisionFixture.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/Utils.h"
#include "xib/Util/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;
using xibtest::messageOf;
using Counts = std::map<std::string, std::int64_t>;
using Values = std::map<std::string, std::vector<std::string>>;

// Flattens settings into plain vectors so that a whole map can be compared with one EXPECT_EQ. The
// entry is created before its values are copied, so a setting without values still appears, with
// an empty vector, and an unexpected one makes the comparison fail.
Values valuesOf(const Xib::Util::SharedMap<std::string, Xib::Controller::Setting>& settings) {
  Values result;
  for (const auto& entry : settings) {
    auto& values = result[entry.first];
    for (unsigned i = 0; i < entry.second.size(); ++i) values.push_back(entry.second[i]);
  }
  return result;
}

// The tables whose row count differs, with after - before.
Counts changed(const Counts& before, const Counts& after) {
  Counts delta;
  // Tables with equal counts are left out, and a table absent from `before` counts as 0 there: {a:
  // 2, b: 5} against {a: 3, b: 5, c: 1} gives {a: 1, c: 1}.
  for (const auto& entry : after) {
    const auto found = before.find(entry.first);
    const std::int64_t was = found == before.end() ? 0 : found->second;
    if (entry.second != was) delta[entry.first] = entry.second - was;
  }
  // The first loop walks `after` alone, so a table that vanished is picked up here, with its whole
  // former count as a negative number.
  for (const auto& entry : before) {
    if (!after.count(entry.first)) delta[entry.first] = -entry.second;
  }
  return delta;
}

// The provisioning engine's lines (the database library's own, such as the rows a look-up
// fetched, are not the operation's story).
class LogLines : public Xib::Util::LogWriter {
 public:
  // The level is ignored; the logger's name alone decides what is kept. Without this filter the
  // tests that look at the first line or at the number of lines would depend on how many queries
  // an operation makes.
  void write(const std::string& logger, Xib::Util::LogLevel, const std::string& text) override {
    if (logger != "RDBMS") lines.push_back(text);
  }
  // Compares whole lines, so callers must build the full expected text, UIDs included. Tests that
  // need just a part of a line search `lines` themselves.
  bool has(const std::string& text) const {
    for (const std::string& line : lines) {
      if (line == text) return true;
    }
    return false;
  }
  // In order of arrival and accumulating over the whole test. A test that reads front() or size()
  // has to clear it right before the operation.
  std::vector<std::string> lines;
};

class ApplicationUpdateTest : public xibtest::ProvisionFixture {
 protected:
  // The base set-up comes first because the import uses the fixture's facade. The log writer is
  // installed last, so the lines of the import do not end up in `log`.
  void SetUp() override {
    ProvisionFixture::SetUp();
    next = facade.importPackage(XIB_HELLO_PACKAGE_1_1);
    Xib::Util::setLogLevel(Xib::Util::LOG_LEVEL_INFO);
    Xib::Util::setLogWriter(&log);
  }
  // The logger was given the address of `log`, a member of this object, so it has to be detached
  // before the object goes away. Doing it first also keeps the base tear-down's lines out of
  // `log`.
  void TearDown() override {
    Xib::Util::setLogWriter(nullptr);
    ProvisionFixture::TearDown();
  }

  Counts rowCounts() { return xibtest::registryRowCounts(registry); }

  static Xib::Meta::PackageInfo descriptorOf(const Xib::Registry::Package& of) {
    return Xib::Registry::getPackageMetaInfo(of.getMetafileURI());
  }
  // A service's resource type depends on the package version: "note" has one type in 1.0 and
  // another in 1.1. Callers therefore have to say which package they mean.
  static std::string typeIn(const Xib::Registry::Package& of, const std::string& service) {
    return Xib::Provision::findServiceResourceType(descriptorOf(of), service);
  }

  // Settings of `service` as the package of `of` declares them, with these values.
  static Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> typed(
      const Xib::Registry::Package& of, const std::string& service,
      const std::map<std::string, std::vector<std::string>>& values) {
    Xib::Meta::ServiceInfo info =
        ApplicationResource::serviceInfo(descriptorOf(of), typeIn(of, service));
    // The factory is built from the settings the service declares in that very package, so names
    // new in 1.1, such as "greeting", have to be requested with `next` and not with `package`.
    Xib::Controller::SettingFactory factory(info.settingSetMetaRecursive());
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> settings;
    for (const auto& entry : values) {
      Xib::Controller::Setting setting = factory.getSetting(entry.first);
      // The values go in before the insert, so the map receives the finished setting however
      // insert stores it.
      for (const std::string& value : entry.second) setting.appendValue(value);
      settings.insert(entry.first, setting);
    }
    return settings;
  }

  // Provisions hello 1.0 with its settings assigned beforehand. The title given as "Hello" reads
  // back as "Hello (install)" afterwards, and later expectations build on that. The returned
  // handle refers to the fixture's context and must not outlive it.
  Application newApplication() {
    Application application(package, packageConfiguration, *context);
    application.setSettings(
        typed(package, "hello", {{"admin_password", {"adm1n-Secret-42"}}, {"title", {"Hello"}}}),
        true);
    application.provision();
    return application;
  }

  // The type is looked up in 1.0, so this suits an application that has not been updated yet. With
  // empty `values` the setSettings call is skipped altogether and the child is provisioned without
  // any settings from the test.
  ApplicationResource newChild(Application& application, const std::string& service,
                               const std::map<std::string, std::vector<std::string>>& values) {
    ApplicationResource child = application.newChildResource(typeIn(package, service));
    if (!values.empty()) child.setSettings(typed(package, service, values), true);
    child.provision();
    return child;
  }

  std::vector<std::string> argumentsOf(const Xib::Hosting::Code& request) {
    return std::vector<std::string>(request.arguments.begin(), request.arguments.end());
  }

  LogLines log;
  // Constructed on the fixture's configuration first and given the imported 1.1 package in SetUp.
  Xib::Registry::Package next{configuration};
};

TEST_F(ApplicationUpdateTest, UpdateMovesTheApplicationAndItsResourcesToTheNewPackage) {
  // The package configuration holds settings for 1.1 that the resources lack, and a title the
  // application already has.
  packageConfiguration.setResourceSettings(
      "hello", typed(next, "hello", {{"greeting", {"Ahoy"}}, {"title", {"Configured"}}}));
  packageConfiguration.setResourceSettings("note", typed(next, "note", {{"color", {"blue"}}}));
  packageConfiguration.save();

  Application application = newApplication();
  ApplicationResource note = newChild(application, "note", {{"text", {"remember"}}});
  const std::string uid = application.id();
  const std::string applicationUID = application.application().getUID();
  const std::string noteUID = note.id();
  // A copy, not a reference, so the comparison after the update is against the name the database
  // had before it.
  const auto database = databases->records().front();
  const Counts before = rowCounts();
  // A precondition of this test: if both versions gave "note" the same type, the checks below
  // could not tell an updated child from one left behind.
  EXPECT_NE(typeIn(package, "note"), typeIn(next, "note"));

  const auto offered = application.updatePackages();
  ASSERT_EQ(1u, offered.size());
  EXPECT_EQ(next.getUID(), offered.begin()->getUID());
  // executed() keeps growing and already holds the runs made by provisioning, so the runs of the
  // update are counted from this point.
  const std::size_t runs = environments->executed().size();
  application.update(next);

  // One script run: "upgrade" with the old version and release, the new setting at hand.
  ASSERT_EQ(runs + 1, environments->executed().size());
  const Xib::Hosting::Code& upgrade = environments->executed().back();
  EXPECT_EQ("upgrade", upgrade.methodName);
  EXPECT_EQ((std::vector<std::string>{"upgrade", "1.0", "1"}), argumentsOf(upgrade));
  EXPECT_EQ("Ahoy", upgrade.environment["SETTINGS_greeting"]);
  EXPECT_EQ("hello", upgrade.environment["SERVICE_ID"]);

  // The registry, read back in fresh handles: the application on 1.1, the configured setting
  // added, the title kept, the child's type that of 1.1 with its new setting.
  EXPECT_EQ(next.getUID(), facade.getApplication(applicationUID).getPackageUID());
  EXPECT_EQ(next.getUID(), application.package().getUID());
  Application fresh = Application::getApplication(uid, *context);
  EXPECT_EQ(next.getUID(), fresh.package().getUID());
  const Values root = valuesOf(fresh.settings());
  EXPECT_EQ(std::vector<std::string>{"Ahoy"}, root.at("greeting"));
  EXPECT_EQ(std::vector<std::string>{"Hello (install)"}, root.at("title"));
  EXPECT_EQ(std::vector<std::string>{"1"}, root.at("instance_no"));
  EXPECT_EQ(typeIn(next, "hello"), facade.getResource(uid).getResourceType());
  EXPECT_EQ(typeIn(next, "note"), facade.getResource(noteUID).getResourceType());
  const ApplicationResource freshNote =
      ApplicationResource::getApplicationResource(noteUID, *context);
  // The whole map is compared, so this also shows that the child received no setting beyond the
  // configured color.
  EXPECT_EQ((Values{{"color", {"blue"}}, {"text", {"remember"}}}), valuesOf(freshNote.settings()));
  // The child is looked up by type on the parent: it must be found under the 1.1 type and no
  // longer under the 1.0 one, which rules out a second child left next to the first.
  ASSERT_EQ(1u, fresh.childResources(typeIn(next, "note")).size());
  EXPECT_TRUE(fresh.childResources(typeIn(package, "note")).empty());

  // Rows: one more stored setting on each resource (greeting, color), nothing else.
  EXPECT_EQ((Counts{{"xib_registry_object_setting", 2}}), changed(before, rowCounts()));

  // The same database and account, its data untouched; the environment kept, none added.
  std::size_t environmentsMade = 0;
  for (const auto& entry : std::filesystem::directory_iterator(work + "/hosting")) {
    (void)entry;
    ++environmentsMade;
  }
  EXPECT_EQ(1u, environmentsMade);
  ASSERT_EQ(1u, databases->records().size());
  EXPECT_EQ(database.name, databases->records().front().name);
  korvel::testing::OdbcConnection admin(korvel::testing::TestDb::get().connectionString(""));
  // The table is qualified with the recorded database name, so the row is counted in the
  // application's own database. The one row from before the update must still be there.
  EXPECT_EQ(1, admin.queryInt("SELECT COUNT(*) FROM `" + database.name + "`.greeting"));

  // The log: the start and success lines.
  EXPECT_TRUE(log.has(
      "Registry::Application UID=" + applicationUID + " package UID=" + package.getUID() +
      " start updating to Registry::Package ID=" + next.getPackageID() + " package Name=hello"));
  // The same application with a different package UID than in the start line: the start line names
  // the old package and the success line the new one, as the handle has moved on in between.
  EXPECT_TRUE(log.has("Registry::Application UID=" + applicationUID +
                      " package UID=" + next.getUID() +
                      " successfully updated to Registry::Package ID=" + next.getPackageID() +
                      " package Name=hello"));

  // Nothing further to upgrade to; the upgraded application unprovisions cleanly.
  EXPECT_TRUE(fresh.updatePackages().empty());
  // Done through the fresh handle, which shows that the stored state alone is enough to remove the
  // application, its child and its database.
  fresh.unprovision();
  EXPECT_TRUE(databases->records().empty());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application"));
}

TEST_F(ApplicationUpdateTest, RefusedUpdatesChangeNothing) {
  // One refused update: `setUp` brings a newly provisioned application into the state that causes
  // the refusal, and `toCurrent` selects the fixture's own package as target instead of 1.1.
  struct Case {
    std::string name;
    std::function<void(Application&)> setUp;
    bool toCurrent;
    // With <app> for the application's UID, <root> for the root resource's, <package> for the
    // target package's.
    std::string message;
  };
  const std::vector<Case> cases = {
      {"its own package, which is no upgrade", [](Application&) {}, true,
       "upgrade of application with id <app> to package with id <package> is not possible"},
      {"a package that drops a service with a provisioned resource",
       [this](Application& application) {
         // "banner" is a service of 1.0 that 1.1 does not have, so provisioning one is what blocks
         // the update; without this child the same target is accepted.
         newChild(application, "banner", {{"caption", {"Welcome"}}});
       },
       false,
       "application with id '<root>' can not be updated because there is no support for "
       "provisioned service with id 'banner' in update package"},
  };
  for (const Case& c : cases) {
    Application application = newApplication();
    c.setUp(application);
    const std::string applicationUID = application.application().getUID();
    const Xib::Registry::Package target = c.toCurrent ? package : next;
    std::string expected = c.message;
    for (const auto& name :
         std::vector<std::pair<std::string, std::string>>{{"<app>", applicationUID},
                                                          {"<root>", application.id()},
                                                          {"<package>", target.getUID()}}) {
      // UIDs are known only once the application exists, so the placeholders are filled in here.
      // One occurrence of each is replaced, which suffices because no message repeats one. A
      // message may lack some: the first case uses <app> and <package>, the second just <root>.
      const auto at = expected.find(name.first);
      if (at != std::string::npos) expected.replace(at, name.first.size(), name.second);
    }
    // Taken after the case's own set-up, so that the rows of the banner child belong to the
    // starting state and do not look like a change made by the update.
    const Counts before = rowCounts();
    const std::size_t runs = environments->executed().size();
    log.lines.clear();
    EXPECT_EQ(expected, messageOf([&] { application.update(target); })) << c.name;
    EXPECT_EQ(before, rowCounts()) << c.name;
    EXPECT_EQ(runs, environments->executed().size()) << c.name;
    EXPECT_EQ(package.getUID(), facade.getApplication(applicationUID).getPackageUID()) << c.name;
    // Not just the registry but also the handle in memory must still be on the old package after
    // the failure.
    EXPECT_EQ(package.getUID(), application.package().getUID()) << c.name;
    EXPECT_EQ(typeIn(package, "hello"), facade.getResource(application.id()).getResourceType());
    // Only the success line is ruled out; a start line may or may not have been logged before the
    // refusal.
    bool succeeded = false;
    for (const std::string& line : log.lines) {
      if (line.find("successfully updated") != std::string::npos) succeeded = true;
    }
    EXPECT_FALSE(succeeded) << c.name;
    // Removes the application so that the next case starts from a registry without it. It also
    // shows that a refused update leaves the application in a state that can still be
    // unprovisioned.
    application.unprovision();
  }
}

TEST_F(ApplicationUpdateTest, PackageConfigurationGoesToEveryResourceWhenApplied) {
  // The package's list setting with three values, stored in the package configuration.
  Xib::Controller::SettingFactory factory(descriptorOf(package).globalSettingsMeta());
  Xib::Controller::Setting mirrors = factory.getSetting("mirrors");
  for (const char* value : {"m1.test", "m2.test", "m3.test"}) mirrors.appendValue(value);
  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> global;
  global.insert("mirrors", mirrors);
  packageConfiguration.setGlobalSettings(global);
  packageConfiguration.save();

  // Three properties of one name.
  const Xib::Provision::ResourceConfiguration built =
      Xib::Provision::globalSettingsConfiguration(packageConfiguration, package.getFullVersion());
  // A multimap keeps equal keys in insertion order and compares element by element, so this checks
  // the order of the three values as well as their presence.
  EXPECT_EQ((std::multimap<std::string, std::string>{
                {"mirrors", "m1.test"}, {"mirrors", "m2.test"}, {"mirrors", "m3.test"}}),
            built.properties);
  EXPECT_TRUE(built.resourceType.empty());
  EXPECT_TRUE(built.xml.empty());
  EXPECT_TRUE(built.requirementsInfo.empty());

  Application application = newApplication();
  newChild(application, "note", {});
  const Counts before = rowCounts();
  // Both passes use the same application. The `false` pass must log its start and success lines
  // and run no script; the `true` pass really configures the resources.
  for (const bool apply : {false, true}) {
    const std::size_t runs = environments->executed().size();
    log.lines.clear();
    application.applyPackageConfiguration(apply);
    const std::string text = application.applicationDescription();
    // front() is the start line only because the log was cleared right before the call.
    EXPECT_EQ("start apply package configuration for " + text, log.lines.front()) << apply;
    EXPECT_TRUE(log.has("successfully apply package configuration for " + text)) << apply;
    if (!apply) {
      EXPECT_EQ(runs, environments->executed().size());
      EXPECT_EQ(2u, log.lines.size());
      continue;
    }
    // The root's configure script (the child has none) with the three values.
    ASSERT_EQ(runs + 1, environments->executed().size());
    const Xib::Hosting::Code& request = environments->executed().back();
    EXPECT_EQ("configure", request.methodName);
    // A list setting reaches the script as numbered variables counting from 1, so three values end
    // at SETTINGS_mirrors_3.
    EXPECT_EQ("m1.test", request.environment["SETTINGS_mirrors_1"]);
    EXPECT_EQ("m3.test", request.environment["SETTINGS_mirrors_3"]);
    // Both resources were configured.
    std::size_t configured = 0;
    for (const std::string& line : log.lines) {
      // Matches at the start of the line only. The count is two, root and note, although one
      // script ran: a resource without a configure script still goes through configuring.
      if (line.find("finish configure ") == 0) ++configured;
    }
    EXPECT_EQ(2u, configured);
  }
  EXPECT_EQ(before, rowCounts());

  // Changing the package configuration is accepted and changes nothing.
  application.changePackageConfiguration(facade.newPackageConfiguration(package));
  EXPECT_EQ(before, rowCounts());
  EXPECT_EQ(packageConfiguration.getUID(),
            facade.getApplication(application.application().getUID()).getDefaultConfiguration());
}

TEST_F(ApplicationUpdateTest, ChangeContextConfiguresThroughTheGivenContextOnly) {
  Application application = newApplication();
  newChild(application, "note", {});
  const Counts before = rowCounts();
  // Another context whose environment broker finds the same environments by id.
  auto moved = boost::make_shared<korvel::hosting::EnvironmentBroker>(work + "/hosting");
  korvel::hosting::TestContext other(facade);
  other.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, moved);
  // The database broker is shared by both contexts, so the script run through the other one must
  // be handed the same database name.
  other.factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, databases);
  const std::size_t runs = environments->executed().size();

  application.changeContext(other);
  EXPECT_EQ(runs, environments->executed().size());
  // `moved` is a new broker with no earlier runs, so its total is checked directly, while the
  // original broker is compared with the count taken before the call.
  ASSERT_EQ(1u, moved->executed().size());
  EXPECT_EQ("configure", moved->executed().front().methodName);
  EXPECT_EQ(databases->records().front().name,
            moved->executed().front().environment["DB_main_NAME"]);
  EXPECT_TRUE(log.has("start changing context for " + application.applicationDescription()));
  EXPECT_TRUE(log.has("successfully changed context for " + application.applicationDescription()));
  EXPECT_EQ(before, rowCounts());

  // The handle keeps its own context, and sees what the script stored meanwhile.
  EXPECT_EQ(&application.context(), context.get());
  // The title has grown from "Hello" to "Hello (install)" on provisioning and to this on the
  // configure run in the other context. The old handle returns the new value without being fetched
  // again.
  EXPECT_EQ("Hello (install) (configure)", application.settings()["title"][0]);
  // The other context served that one call only: a later configure runs in the original broker
  // again, which raises its count by one.
  application.configure();
  EXPECT_EQ(runs + 1, environments->executed().size());
}

}  // namespace

TEST_F(ApplicationUpdateTest, AnOldStandardApplicationIsUpdatedWithoutServiceCheck) {
  // A package of the first standard (one emulated service without id), its successor of the
  // same standard, and one of the current standard with a service "main".
  const auto legacy = [](const std::string& version, const std::string& update) {
    // `update` is placed between the summary and the settings, so the first version passes an
    // empty text and its successor passes the element naming the version and release it upgrades
    // from. The id is fixed, which makes the results versions of one package.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<application xmlns=\"http://xibpkg.org/ns/1\">\n"
           "  <name>legacy</name>\n"
           "  <version>" +
           version +
           "</version>\n"
           "  <release>1</release>\n"
           "  <id>7c2e4a18-5b3d-4f6a-9e1c-2d3b4a5c6e7f</id>\n"
           "  <summary>Old style</summary>\n" +
           update +
           "  <settings>\n"
           "    <setting id=\"motto\" type=\"string\" default-value=\"Hi\"><name>Motto</name>"
           "</setting>\n"
           "  </settings>\n"
           "</application>\n";
  };
  const Xib::Registry::Package first = importDescriptor("legacy-1.0", legacy("1.0", ""));
  const Xib::Registry::Package same = importDescriptor(
      "legacy-1.1", legacy("1.1", "  <upgradable-from version=\"1.0\" release=\"1\"/>\n"));
  const Xib::Registry::Package current = importDescriptor("legacy-2.0", [] {
    korvel::testing::descriptors::Package p;
    // The same id as in the older descriptors, so that this package counts as their successor
    // although it follows another standard.
    p.id = "7c2e4a18-5b3d-4f6a-9e1c-2d3b4a5c6e7f";
    p.name = "legacy";
    p.version = "2.0";
    p.head = "<upgrade match=\"version = '1.0'\"/>";
    p.presentation = "<summary>New style</summary>";
    p.services =
        "<service id=\"main\" class=\"legacy\"><settings><group><name>Main</name>"
        "<setting id=\"motto\" type=\"string\" default-value=\"Hi\"><name>Motto</name>"
        "</setting></group></settings></service>";
    return korvel::testing::descriptors::text(p);
  }());
  // The fixture's configuration belongs to the hello package, so this package needs one of its
  // own.
  Xib::Registry::PackageConfiguration legacyConfiguration = facade.newPackageConfiguration(first);
  legacyConfiguration.save();
  // Confirms that the descriptor was taken as one of the first standard; otherwise the cases below
  // would not exercise the emulated service.
  EXPECT_EQ("1.0", first.getSpecVersion());

  // `serviceId` is the id the root resource must carry after the update: still empty under the
  // same standard, "main" once the new descriptor names its service.
  struct Case {
    Xib::Registry::Package target;
    std::string serviceId;
  };
  const std::vector<Case> cases = {{same, ""}, {current, "main"}};
  for (const Case& c : cases) {
    Application application(first, legacyConfiguration, *context);
    application.provision();
    const std::string uid = application.id();
    const std::string oldType = facade.getResource(uid).getResourceType();
    // The emulated service has no id, which the new descriptor lacks: no refusal.
    application.update(c.target);
    const Xib::Registry::Resource stored = facade.getResource(uid);
    EXPECT_EQ(c.serviceId, stored.getServiceID()) << c.target.getVersion();
    if (c.serviceId.empty()) {
      // Within the first standard the type stays the same across versions, whereas the move to the
      // current standard gives the root the type of "main".
      EXPECT_EQ(oldType, stored.getResourceType());
    } else {
      EXPECT_EQ(typeIn(c.target, "main"), stored.getResourceType());
    }
    EXPECT_EQ(c.target.getUID(), application.package().getUID());
    // The test never sets "motto", so "Hi" is the declared default, and it must still be readable
    // through a fresh handle after either update.
    EXPECT_EQ("Hi", Application::getApplication(uid, *context).settings()["motto"][0]);
    // Both cases start from the first version, so the updated application is removed before the
    // next one is provisioned.
    application.unprovision();
  }
}
