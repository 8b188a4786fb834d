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

#include <ctime>
#include <functional>
#include <map>
#include <optional>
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

  // The usage report of the resource as stored: its poll interval, then "name unit value
  // limit" per counter.
  std::vector<std::string> storedReport(const std::string& uid) {
    std::vector<std::string> report;
    for (const auto& row : registry.queryRows(
             "SELECT r.poll_interval, c.counter_id, c.unit, c.value, c.limit_value FROM "
             "xib_resource_usage_report r INNER JOIN xib_resource s ON s.id = r.resource_id "
             "INNER JOIN xib_registry_object o ON o.id = s.registry_object_id LEFT JOIN "
             "xib_resource_usage_counter c ON c.report_id = r.id WHERE o.uid = '" +
             uid + "' ORDER BY c.counter_id")) {
      if (report.empty()) report.push_back(row[0]);
      report.push_back(row[1] + " " + row[2] + " " + row[3] + " " + row[4]);
    }
    return report;
  }

  // The statements of each kind ("select", "insert", "update", "delete", "commit") that the
  // registry's kept connection ran during `operation`, those that reading the counts sends
  // left out.
  std::map<std::string, long long> statementsOf(const std::function<void()>& operation) {
    const auto counts = [this] {
      Xib::Controller::RdbmsSession session =
          Xib::Controller::getRdbmsSession(facade.getStorageDescriptor());
      std::map<std::string, long long> kinds;
      for (const char* kind : {"select", "insert", "update", "delete", "commit"}) {
        kinds[kind] = xibtest::sessionStatus(session.asSession(), std::string("Com_") + kind);
      }
      // An UPDATE that joins other tables is counted apart.
      kinds["update"] += xibtest::sessionStatus(session.asSession(), "Com_update_multi");
      // An INSERT ... SELECT is an insert too.
      kinds["insert"] += xibtest::sessionStatus(session.asSession(), "Com_insert_select");
      return kinds;
    };
    std::map<std::string, long long> idle = counts();
    const std::map<std::string, long long> reading = counts();
    for (auto& kind : idle) kind.second = reading.at(kind.first) - kind.second;
    const std::map<std::string, long long> before = counts();
    operation();
    std::map<std::string, long long> sent = counts();
    for (auto& kind : sent) kind.second -= before.at(kind.first) + idle.at(kind.first);
    return sent;
  }

  // The stored time of the last update of the resource's usage report.
  std::int64_t reportStamp(const std::string& uid) {
    return registry.queryInt(
        "SELECT r.last_update_timestamp FROM xib_resource_usage_report r INNER JOIN xib_resource "
        "s ON s.id = r.resource_id INNER JOIN xib_registry_object o ON o.id = "
        "s.registry_object_id WHERE o.uid = '" +
        uid + "'");
  }

  // An application of a package packed at test time (once per test), provisioned: a service
  // without scripts whose counter "files" is limited by its setting "files_max" (5 at first);
  // its other setting, "label", limits nothing.
  Application quotaApplication() {
    if (!quotaConfiguration) importQuota();
    Application limited(*quotaPackage, *quotaConfiguration, *context);
    limited.provision();
    return limited;
  }
  void importQuota() {
    korvel::testing::descriptors::Package quota;
    quota.id = "3b7e2f10-5c4d-4a8e-9f01-2d3c4b5a6e7f";
    quota.name = "quota";
    quota.services =
        "<service id=\"box\" class=\"box\"><settings><group><name>Box</name>"
        "<setting id=\"files_max\" type=\"integer\" default-value=\"5\"><name>Most</name>"
        "</setting><setting id=\"label\" type=\"string\" default-value=\"a\"><name>Label"
        "</name></setting></group></settings><resources>"
        "<resource id=\"files\" class=\"items\" limiting-setting=\"files_max\"/>"
        "</resources></service>";
    quotaPackage = importDescriptor("quota", text(quota));
    quotaConfiguration = facade.newPackageConfiguration(*quotaPackage);
    quotaConfiguration->save();
  }
  std::optional<Xib::Registry::Package> quotaPackage;
  std::optional<Xib::Registry::PackageConfiguration> quotaConfiguration;

  // Stores `values` as the resource's settings.
  static void store(ApplicationResource& resource,
                    const std::map<std::string, std::string>& values) {
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> given;
    for (const auto& value : values) {
      Xib::Controller::Setting setting = resource.settings()[value.first].clone();
      setting.setValue(value.second);
      given.insert(value.first, setting);
    }
    resource.setSettings(given, true);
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

TEST_F(ResourceOperationsTest, ASettingsStoreWritesTheUsageReportOnlyWhenItsCountersChange) {
  // The sample's counter has no limiting setting: a change of the title leaves the report
  // as the registration and another process (a value counted since) wrote it, with neither a
  // read nor a write of it but for its time of update.
  Application application = newApplication("Hello");
  const std::string uid = application.id();
  EXPECT_EQ((std::vector<std::string>{"900", "greetings items 0 0"}), storedReport(uid));
  registry.execute("UPDATE xib_resource_usage_counter SET value = 4");
  const std::vector<std::string> polled = {"900", "greetings items 4 0"};
  EXPECT_EQ(polled, storedReport(uid));
  const auto kept = statementsOf([&] { store(application, {{"title", "Other"}}); });
  // The application's mark taken and cleared (an update and a commit each), the resource's
  // record read again under the mark (two selects: the handle's settings may be older than
  // what another handle stored since), the validation's read, the changed settings rewritten,
  // the report's time; the mark read before each commit of the work and before the end
  // (three selects: another process may have taken the application over); the application
  // read again under the mark (another process may have updated it) and the record read again
  // in the store's transaction (only the given settings change), its settings with a lock of
  // its row and theirs (one select: what is committed now), and its row locked by the save
  // (one); nothing else.
  EXPECT_EQ((std::map<std::string, long long>{
                {"select", 10}, {"insert", 1}, {"update", 3}, {"delete", 1}, {"commit", 3}}),
            kept);
  EXPECT_EQ(polled, storedReport(uid));
  EXPECT_EQ("Other", facade.getResource(uid).getProperties().get("title")->getValue(0));

  // A handle read back has not saved the counters: it reads the report, finds them as they
  // would be written, and writes none of them.
  ApplicationResource again = ApplicationResource::getApplicationResource(uid, *context);
  const auto read = statementsOf([&] { store(again, {{"title", "Third"}}); });
  // Besides the mark, the handle's first read of its settings, the record read again under
  // the mark (two selects), the validation's read and the settings rewritten: the report's id,
  // its row (after the lock of it) and its counters; then its time; the mark's three reads,
  // the application's read again, the record's read with its settings' locking read, and the
  // save's lock of its row.
  EXPECT_EQ((std::map<std::string, long long>{
                {"select", 14}, {"insert", 1}, {"update", 4}, {"delete", 1}, {"commit", 3}}),
            read);
  EXPECT_EQ(polled, storedReport(uid));

  // A counter limited by a setting takes the setting's new value, and keeps its own value; a
  // change of another setting writes nothing of the report.
  Application limited = quotaApplication();
  EXPECT_EQ((std::vector<std::string>{"0", "files items 0 5"}), storedReport(limited.id()));
  registry.execute("UPDATE xib_resource_usage_counter SET value = 3 WHERE counter_id = 'files'");
  store(limited, {{"files_max", "7"}});
  EXPECT_EQ((std::vector<std::string>{"0", "files items 3 7"}), storedReport(limited.id()));
  const auto other = statementsOf([&] { store(limited, {{"label", "b"}}); });
  // The report's time, besides the mark taken and cleared.
  EXPECT_EQ(3, other.at("update"));
  EXPECT_EQ(1, other.at("insert"));
  EXPECT_EQ((std::vector<std::string>{"0", "files items 3 7"}), storedReport(limited.id()));
}

TEST_F(ResourceOperationsTest, AStoreThroughAnOlderHandleLimitsTheCountersAsTheStoredSettings) {
  // The handle that provisioned saved the counters with the limit 5; another handle stored 7
  // since (and the report with it). The first handle's settings and counters are older than
  // what is stored: a store through it writes the limit its settings give now, whether it
  // gives the limiting setting back its old value or changes another setting only.
  struct Case {
    const char* store;
    std::map<std::string, std::string> values;
    std::string limit;  // files_max stored, and the report's limit
    std::string label;
  };
  const std::vector<Case> cases = {
      {"the limit the older handle held", {{"files_max", "5"}}, "5", "a"},
      {"another setting only", {{"label", "b"}}, "7", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    Application older = quotaApplication();
    const std::string uid = older.id();
    EXPECT_EQ("5", older.settings()["files_max"][0]);
    ApplicationResource newer = ApplicationResource::getApplicationResource(uid, *context);
    store(newer, {{"files_max", "7"}});
    EXPECT_EQ((std::vector<std::string>{"0", "files items 0 7"}), storedReport(uid));
    ApplicationResource handle(older);
    store(handle, c.values);
    const Xib::Registry::PropertySet stored = facade.getResource(uid).getProperties();
    EXPECT_EQ(c.limit, stored.get("files_max")->getValue(0));
    EXPECT_EQ(c.label, stored.get("label")->getValue(0));
    EXPECT_EQ((std::vector<std::string>{"0", "files items 0 " + c.limit}), storedReport(uid));
    older.unprovision();
  }
}

TEST_F(ResourceOperationsTest, SettingsHandedDownThroughAnOlderHandleKeepTheChildsOthers) {
  // A child service whose "copy" mirrors its parent's "label": a change of the label through a
  // handle read before another handle changed the child's own "note" hands the copy down and
  // leaves the note as stored since.
  korvel::testing::descriptors::Package nested;
  nested.id = "6a2d8c41-0e3f-4b7a-9c15-8d4e2f1a7b30";
  nested.name = "nested";
  nested.services =
      "<service id=\"box\" class=\"box\"><settings><group><name>Box</name>"
      "<setting id=\"label\" type=\"string\" default-value=\"a\"><name>Label</name>"
      "</setting></group></settings>"
      "<service id=\"lid\" class=\"lid\"><settings><group><name>Lid</name>"
      "<setting id=\"copy\" type=\"string\" value-of-setting=\"label\"><name>Copy</name>"
      "</setting><setting id=\"note\" type=\"string\" default-value=\"n\"><name>Note</name>"
      "</setting></group></settings></service></service>";
  const Xib::Registry::Package box = importDescriptor("nested", text(nested));
  Xib::Registry::PackageConfiguration boxConfiguration = facade.newPackageConfiguration(box);
  boxConfiguration.save();
  Application application(box, boxConfiguration, *context);
  application.provision();
  const std::string lidType = Xib::Provision::findServiceResourceType(
      Xib::Registry::getPackageMetaInfo(box.getMetafileURI()), "lid");
  ApplicationResource lid = application.newChildResource(lidType);
  lid.provision();
  // The older handle has read its child and the child's settings.
  ApplicationResource older =
      ApplicationResource::getApplicationResource(application.id(), *context);
  ASSERT_EQ(1u, older.childResources().size());
  EXPECT_EQ("n", older.childResources().begin()->settings()["note"][0]);
  ApplicationResource newer = ApplicationResource::getApplicationResource(lid.id(), *context);
  store(newer, {{"note", "changed"}});

  store(older, {{"label", "b"}});
  const Xib::Registry::PropertySet stored = facade.getResource(lid.id()).getProperties();
  EXPECT_EQ("b", stored.get("copy")->getValue(0));
  EXPECT_EQ("changed", stored.get("note")->getValue(0));
  EXPECT_EQ("changed", older.childResources().begin()->settings()["note"][0]);
}

TEST_F(ResourceOperationsTest, AStoreThatLeavesTheCountersStampsTheReportAsASaveWould) {
  // Whether the handle saved the counters itself (the report neither read nor written but
  // for its time) or reads them back, the report's time of update is the store's, as when it
  // is saved; its counters and poll interval stay as stored.
  Application application = newApplication("Hello");
  const std::string uid = application.id();
  const std::vector<std::string> stored = storedReport(uid);
  struct Case {
    const char* handle;
    std::function<ApplicationResource()> make;
  };
  const std::vector<Case> cases = {
      {"the handle that provisioned", [&] { return ApplicationResource(application); }},
      {"a handle read back",
       [&] { return ApplicationResource::getApplicationResource(uid, *context); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    ApplicationResource resource = c.make();
    registry.execute("UPDATE xib_resource_usage_report SET last_update_timestamp = 1000");
    const std::int64_t before = static_cast<std::int64_t>(::time(nullptr));
    store(resource, {{"title", "Title " + std::to_string(++round)}});
    EXPECT_GE(reportStamp(uid), before);
    EXPECT_LE(reportStamp(uid), static_cast<std::int64_t>(::time(nullptr)));
    EXPECT_EQ(stored, storedReport(uid));
  }
  // A report removed since the handle saved it is not made again by a store that leaves the
  // counters: the removal counts as coming after the store.
  registry.execute("DELETE FROM xib_resource_usage_report");
  store(application, {{"title", "Gone"}});
  EXPECT_TRUE(storedReport(uid).empty());
  EXPECT_EQ("Gone", facade.getResource(uid).getProperties().get("title")->getValue(0));
}

TEST_F(ResourceOperationsTest, AProvisioningWritesEachRowOnceInSevenTransactions) {
  // The sample's provisioning on the registry's connection: the application and its resource;
  // the settings (no delete before the first rows) with the usage report; the environment's
  // and the database's links with their placeholders; the read of the configuration for the
  // install script's variables (the package is the one held); the settings the script gave,
  // with the report's time of update; the end of the operation (its mark cleared). Each
  // commit after the registration reads the mark first, and so does the end (five selects);
  // the store of the script's settings reads the record again in its transaction, its settings
  // with a lock of their rows and the record's (two); each save of the settings of a stored
  // record locks its row (two).
  Application application = applicationTitled(package, packageConfiguration, "Hello");
  const auto sent = statementsOf([&] { application.provision(); });
  EXPECT_EQ((std::map<std::string, long long>{
                {"select", 14}, {"insert", 14}, {"update", 2}, {"delete", 1}, {"commit", 7}}),
            sent);
  const std::string uid = application.id();
  EXPECT_EQ((std::vector<std::string>{"900", "greetings items 0 0"}), storedReport(uid));
  EXPECT_EQ("Hello (install)", facade.getResource(uid).getProperties().get("title")->getValue(0));
  EXPECT_EQ(3u, facade.getResource(uid).getProperties().size());
  EXPECT_EQ(3, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_setting s INNER JOIN "
                                 "xib_registry_object o ON o.id = s.registry_object_id WHERE o.uid "
                                 "= '" +
                                 uid + "'"));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_application WHERE op_name IS NOT NULL"));
}

}  // namespace
