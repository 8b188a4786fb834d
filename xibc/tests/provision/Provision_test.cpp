// Provisioning the sample package end to end on the test hosting and the harness's MariaDB:
// references, image, install script and structured output; failures that leave nothing behind;
// unprovisioning; the scenario's issues recorded or raised; the variables scripts get; several
// processes provisioning at once.
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/OdbcConnection.h"
#include "provision/ApplicationResourceImpl.h"
#include "provision/ProvisionFixture.h"
#include "provision/ProvisionScenarioImpl.h"
#include "provision/ResourceReferenceImpl.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/Mailbox.h"
#include "xib/Provision/Application.h"
#include "xib/Provision/CodeExecution.h"
#include "xib/Provision/Engine.h"
#include "xib/Provision/EnvironmentOperations.h"
#include "xib/Provision/HostingResource.h"
#include "xib/Provision/ProvisionScenario.h"
#include "xib/Provision/ResourceReference.h"
#include "xib/Registry/ResourceReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Xib::Provision::Application;
using Xib::Provision::ApplicationResource;
using xibtest::messageOf;

using Counts = std::map<std::string, std::int64_t>;

// Reads the whole file as bytes, without newline translation. A file that cannot be opened gives
// an empty string rather than an exception, so a missing log shows up as a failed search in the
// caller.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Adds to the shared fixture a way to look at the database server from outside the engine: counts
// from the server's own catalogs tell whether a schema or an account really exists, whatever the
// registry or the broker's records say.
class ProvisionTest : public xibtest::ProvisionFixture {
 protected:
  // Rows of every registry table but the named counters, which only ever grow.
  Counts rowCounts() { return registryRowCounts(registry); }

  // Schema names are unique on a server, so the result is 1 when the database exists and 0 when it
  // does not.
  std::int64_t schemas(const std::string& name) {
    return admin().queryInt(
        "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = '" + name + "'");
  }
  // Counts account rows, not logins: mysql.user holds one row for each pair of user and host, so
  // one login allowed from two hosts counts as 2. Zero means the login is gone for every host.
  std::int64_t accounts(const std::string& login) {
    return admin().queryInt("SELECT COUNT(*) FROM mysql.user WHERE user = '" + login + "'");
  }
  // Opens the connection on first use and keeps it for the rest of the test. Statements sent
  // through it name their schema in full, so they do not depend on a current database.
  korvel::testing::OdbcConnection& admin() {
    if (!admin_) {
      admin_.reset(
          new korvel::testing::OdbcConnection(korvel::testing::TestDb::get().connectionString("")));
    }
    return *admin_;
  }

  // The title steers the sample's scripts: "fail-install", "bad-output" and "unknown-setting" make
  // the install fail in different ways, while the default lets it succeed.
  Application newApplication(const std::string& title = "Hello") {
    return applicationTitled(package, packageConfiguration, title);
  }

  // Needs at least one script to have run, since back() of an empty list is undefined. Requests
  // pile up over the test, so call this again after each operation to get the newest.
  const Xib::Hosting::Code& lastRequest() { return environments->executed().back(); }

  // Null until admin() is first called; use admin() rather than this pointer.
  std::unique_ptr<korvel::testing::OdbcConnection> admin_;
};

// Follows one installation through the places it leaves traces: registry links, the database
// server, the script's request, the deployed files and the stored settings. The broker's record,
// read early, supplies the expected values for the later steps.
TEST_F(ProvisionTest, ProvisioningMakesARealDatabaseRunsInstallAndAppliesItsOutput) {
  Application application = newApplication();
  application.provision();
  const std::string uid = application.id();

  // The references: an environment and the database "main", both linked in the registry.
  const auto references = application.referencedResources();
  ASSERT_EQ(2u, references.size());
  std::map<std::string, std::string> links;
  for (const Xib::Registry::ResourceReference& link :
       facade.getResource(uid).getResourceReferences()) {
    links[link.getRequirementID()] = link.getType();
    EXPECT_TRUE(link.isUnique());
  }
  // Keyed by requirement ID, the comparison does not depend on the order in which the registry
  // returns the links. The environment's link is the one with no requirement ID.
  EXPECT_EQ((std::map<std::string, std::string>{{"", Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE},
                                                {"main", Xib::Hosting::DATABASE_RESOURCE_TYPE}}),
            links);

  // A real database with an account of its own, and the table the install script made.
  ASSERT_EQ(1u, databases->records().size());
  const auto record = databases->records().front();
  EXPECT_EQ(1, schemas(record.name));
  // Two rows for one login: the account is made for two hosts, so removing it must take both.
  EXPECT_EQ(2, accounts(record.login));
  EXPECT_EQ(1, admin().queryInt("SELECT COUNT(*) FROM `" + record.name + "`.greeting"));

  // The install request: exactly these variables, the secrets among them listed.
  ASSERT_EQ(1u, environments->executed().size());
  const Xib::Hosting::Code& install = lastRequest();
  EXPECT_EQ("install", install.methodName);
  EXPECT_EQ((std::vector<std::string>{"install"}),
            std::vector<std::string>(install.arguments.begin(), install.arguments.end()));
  // Server version, host and port come from the running test server, and login, password and name
  // from the broker's record; the rest are fixed. The title is still "Hello" because the request
  // was built before the script's output changed it.
  const std::map<std::string, std::string> expected = {
      {"SERVICE_ID", "hello"},
      {"SETTINGS_title", "Hello"},
      {"SETTINGS_admin_password", kAdminPassword},
      {"SETTINGS_instance_no", "1"},
      {"DB_main_TYPE", "mysql"},
      {"DB_main_VERSION", databases->query("SELECT VERSION()", true)[0][0]},
      {"DB_main_HOST", korvel::testing::TestDb::get().host()},
      {"DB_main_PORT", std::to_string(korvel::testing::TestDb::get().port())},
      {"DB_main_LOGIN", record.login},
      {"DB_main_PASSWORD", record.password},
      {"DB_main_NAME", record.name},
      {"BASE_URL_SCHEME", "http"},
      {"BASE_URL_HOST", "hello.test"},
      {"BASE_URL_PORT", "80"},
      {"BASE_URL_PATH", "/"},
      {"PHP_VERSION", "8.2"}};
  // Copied into a sorted map, so the comparison ignores order and fails on an extra variable as
  // well as on a missing or different one.
  const std::map<std::string, std::string> seen(install.environment.begin(),
                                                install.environment.end());
  EXPECT_EQ(expected, seen);
  const std::set<std::string> secrets(install.secure_environment.begin(),
                                      install.secure_environment.end());
  EXPECT_EQ((std::set<std::string>{"SETTINGS_admin_password", "DB_main_PASSWORD"}), secrets);

  // The script saw them too (it records SETTINGS_ and DB_ variables), in the deployed image.
  const std::string deployed = environments->last()->deployDirectory();
  EXPECT_TRUE(std::filesystem::exists(deployed + "/htdocs/index.php"));
  const std::string calls = readAll(deployed + "/calls.log");
  // The newline belongs to the searched text: it keeps a longer method name that merely begins
  // with "install" from matching. The search for the database name below ends the same way.
  EXPECT_NE(std::string::npos, calls.find("CALL install\n")) << calls;
  EXPECT_NE(std::string::npos, calls.find("DB_main_NAME=" + record.name + "\n")) << calls;

  // Its structured output gave the instance a new title, stored in the registry.
  EXPECT_EQ("Hello (install)", application.settings()["title"][0]);
  // The check above reads the handle that provisioned; this one loads another handle by UID, so a
  // title changed only in the first handle's memory would fail here.
  EXPECT_EQ("Hello (install)",
            ApplicationResource::getApplicationResource(uid, *context).settings()["title"][0]);
  EXPECT_TRUE(application.impl().isProvisionComplete());

  // Read back in a fresh handle, the scenario attaches the links to its references.
  ApplicationResource again = ApplicationResource::getApplicationResource(uid, *context);
  const auto attached = again.referencedResources();
  ASSERT_EQ(2u, attached.size());
  // The order of the two references is not assumed: if the first is not the database, the second
  // is taken, which is why the size is asserted first. The cast gives null if the attached
  // resource is of another class.
  const auto database = boost::dynamic_pointer_cast<Xib::Hosting::Database>(
      attached.begin()->requirementResourceType() == Xib::Hosting::DATABASE_RESOURCE_TYPE
          ? attached.begin()->hostingResource()
          : std::next(attached.begin())->hostingResource());
  ASSERT_TRUE(database);
  EXPECT_EQ(record.name, database->name());
  EXPECT_TRUE(again.provisionScenario().isPossible());

  // Configure runs the script again with the old values at hand.
  again.configure();
  EXPECT_EQ("configure", lastRequest().methodName);
  // The script adds its method name to the title it was given: "Hello" became "Hello (install)"
  // and now "Hello (install) (configure)". The middle part proves that configure received the
  // stored title, not the original one.
  EXPECT_EQ("Hello (install) (configure)", again.settings()["title"][0]);
}

// Each case fails at a different point: the script's exit status, the parsing of its output, and
// the use of a setting it returned. All must roll back to the same state, so one set of checks
// serves them all.
TEST_F(ProvisionTest, AFailingInstallReportsItsOutputMaskedAndLeavesNothingBehind) {
  const Counts before = rowCounts();
  struct Case {
    std::string title;
    // The message, with <login> for the database account.
    std::string message;
    // Set where details follow the fixed text, so only the beginning of the message is compared.
    // An empty message with this unset asks only that something was raised.
    bool prefixOnly;
  };
  const std::vector<Case> cases = {
      {"fail-install",
       "Non-zero exit status returned by script. Exit status: '3'. Error stream: 'install "
       "refused by request for <login>:********\n'.",
       false},
      {"bad-output",
       "Invalid structured output returned by script: Failed to parse structured "
       "output. ",
       true},
      {"unknown-setting", "", false},
  };
  for (const Case& c : cases) {
    // Requests add up over the cases, so each compares with its own starting count. One more
    // request, and no second one, also shows that the rollback does not run the remove script.
    const std::size_t runs = environments->executed().size();
    Application application = newApplication(c.title);
    const std::string message = messageOf([&] { application.provision(); });
    ASSERT_EQ(runs + 1, environments->executed().size()) << c.title;
    const auto& variables = lastRequest().environment;
    // Login, name and password are taken from the script's request because the broker's records
    // are already empty once the rollback is done.
    const std::string login = variables["DB_main_LOGIN"];
    const std::string name = variables["DB_main_NAME"];
    const std::string password = variables["DB_main_PASSWORD"];
    std::string expected = c.message;
    const auto at = expected.find("<login>");
    // Seven is the length of the placeholder "<login>", which gives way to the account made for
    // this run.
    if (at != std::string::npos) expected.replace(at, 7, login);
    if (c.prefixOnly) {
      EXPECT_EQ(0u, message.find(expected)) << message;
    } else if (!expected.empty()) {
      EXPECT_EQ(expected, message);
    } else {
      EXPECT_NE("no exception", message) << c.title;
    }
    // Checked for every case, including those whose message is not compared in full; in the first
    // one the script's error stream quotes the password, which must appear as asterisks.
    EXPECT_EQ(std::string::npos, message.find(password)) << c.title;

    // Nothing is left: no registry row, no database, no account, no environment.
    EXPECT_EQ(before, rowCounts()) << c.title;
    EXPECT_EQ(0, schemas(name)) << c.title;
    EXPECT_EQ(0, accounts(login)) << c.title;
    EXPECT_TRUE(databases->records().empty()) << c.title;
    EXPECT_FALSE(application.isProvisioned()) << c.title;
    EXPECT_TRUE(std::filesystem::is_empty(work + "/hosting")) << c.title;
    // Both lists grow over the cases, so equality means that each UID announced as provisioned was
    // later announced as unprovisioned, in the same order.
    EXPECT_EQ(context->provisioned(), context->unprovisioned()) << c.title;
  }

  // A handle that failed can be provisioned again once the cause is gone.
  Application application = newApplication("fail-install");
  EXPECT_NE("no exception", messageOf([&] { application.provision(); }));
  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> fixed;
  Xib::Controller::Setting title = application.settings()["title"].clone();
  title.setValue("Hello");
  fixed.insert("title", title);
  application.setSettings(fixed, false);
  application.provision();
  // Exactly one database: the failed attempt on this handle left none, and the second made its
  // own.
  EXPECT_EQ(1u, databases->records().size());
}

TEST_F(ProvisionTest, AFailedLoadOfTheLinksIsTriedAgain) {
  Application application = newApplication();
  application.provision();
  const std::string uid = application.id();
  // A context whose factory no longer offers database brokers cannot attach the link.
  korvel::hosting::TestContext bare(facade);
  bare.factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
  ApplicationResource handle = ApplicationResource::getApplicationResource(uid, bare);
  // The second call must fail just as the first did. If the handle remembered the failed load as
  // done, it would return an incomplete list instead of raising the error again.
  for (int call = 0; call < 2; ++call) {
    const std::string message = messageOf([&] { handle.referencedResources(); });
    EXPECT_EQ(0u, message.find("no brokers found for resource of type xib.database with id "))
        << call << ": " << message;
  }
  // The same handle, not a new one, must now succeed: the links are loaded afresh once the broker
  // is there.
  bare.factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, databases);
  EXPECT_EQ(2u, handle.referencedResources().size());
}

TEST_F(ProvisionTest, UnprovisionRemovesTheDatabaseTheAccountAndEveryRow) {
  const Counts before = rowCounts();
  // With a working script and database, the plain and the forcible way must end in the same state,
  // so both run through the same checks.
  const std::vector<bool> forcible = {false, true};
  for (const bool force : forcible) {
    Application application = newApplication();
    application.provision();
    // Kept by value, since the broker's list is empty by the time the name and login are looked up
    // again.
    const auto record = databases->records().front();
    const std::string uid = application.id();
    const std::string deployed = environments->last()->directory();

    // Removal goes through a handle read from the registry, so it must find the environment and
    // the database by their stored links rather than by what the provisioning handle still holds.
    ApplicationResource handle = ApplicationResource::getApplicationResource(uid, *context);
    if (force) {
      handle.unprovisionForcibly();
    } else {
      handle.unprovision();
    }
    EXPECT_EQ("remove", lastRequest().methodName);
    EXPECT_EQ(before, rowCounts()) << force;
    EXPECT_EQ(0, schemas(record.name));
    EXPECT_EQ(0, accounts(record.login));
    EXPECT_TRUE(databases->records().empty());
    EXPECT_FALSE(std::filesystem::exists(deployed));
    EXPECT_EQ(uid, context->unprovisioned().back());
    EXPECT_FALSE(handle.isProvisioned());
  }
}

TEST_F(ProvisionTest, AForcibleUnprovisionGoesOnPastAFailingScriptAndDatabase) {
  const Counts before = rowCounts();
  Application application = newApplication();
  application.provision();
  const auto record = databases->records().front();
  // The database is gone behind the engine's back and the script cannot reach it.
  admin().execute("DROP DATABASE `" + record.name + "`");
  ApplicationResource handle =
      ApplicationResource::getApplicationResource(application.id(), *context);
  handle.unprovisionForcibly();
  EXPECT_EQ(before, rowCounts());
  // Dropping a database leaves its account in place on the server, so zero here means that the
  // engine went on to remove the account although the database was already missing.
  EXPECT_EQ(0, accounts(record.login));
}

TEST_F(ProvisionTest, ScenarioIssuesAreRecordedOrRaised) {
  struct Case {
    std::string name;
    // Runs inside the loop, not when the table is built. Each one replaces the fixture's context,
    // so a case does not inherit the brokers of the one before, and the handles made on the old
    // context are gone by then.
    std::function<void()> setUp;
    std::string raised;
    std::vector<std::pair<std::string, bool>> recorded;  // message, hosting issue
  };
  const std::vector<Case> cases = {
      {"no broker for the database",
       [&] {
         context.reset(new korvel::hosting::TestContext(facade));
         context->factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
       },
       "no brokers for resource of type xib.database",
       {{"no brokers for resource of type xib.database", false}}},
      {"an incompatible broker",
       [&] {
         context.reset(new korvel::hosting::TestContext(facade));
         context->factory().add(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, environments);
         // The environment broker stands in under the database type, so a broker is found but
         // refuses the configuration. That separates "no brokers" from "none compatible".
         context->factory().add(Xib::Hosting::DATABASE_RESOURCE_TYPE, environments);
       },
       // The brokers' own reasons are in the raised message.
       "brokers compatible with required configuration for resource of type xib.database not "
       "found  : shell environments only",
       {{"brokers compatible with required configuration for resource of type xib.database not "
         "found ",
         false},
        {"resource broker is not compatible with required configuration for resource", false},
        {"shell environments only", true}}},
  };
  const Counts before = rowCounts();
  for (const Case& c : cases) {
    c.setUp();
    // Two handles per case: this one only asks its scenario, which records the issues without
    // raising them, while the second provisions and must raise. Both must leave the registry as it
    // was.
    Application recorded(package, packageConfiguration, *context);
    EXPECT_FALSE(recorded.provisionScenario().isPossible()) << c.name;
    std::vector<std::pair<std::string, bool>> issues;
    for (const Xib::Provision::Issue& issue :
         recorded.provisionScenario().provisionIssues(boost::none)) {
      issues.emplace_back(issue.issueMessage, issue.isHostingIssue);
      // An issue without a resource type is turned into an empty string, so it fails the
      // comparison instead of throwing.
      EXPECT_EQ(Xib::Hosting::DATABASE_RESOURCE_TYPE, issue.resourceType.value_or("")) << c.name;
    }
    EXPECT_EQ(c.recorded, issues) << c.name;

    Application raised(package, packageConfiguration, *context);
    // In the second case the raised text is the first issue, " : " and the broker's own reason;
    // the first issue already ends in a space, hence the two before the colon. The issue recorded
    // between them is not part of it.
    EXPECT_EQ(c.raised, messageOf([&] { raised.provision(); })) << c.name;
    EXPECT_EQ(before, rowCounts()) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(work + "/hosting")) << c.name;
  }
}

TEST_F(ProvisionTest, ReferencedResourcesGiveTheirVariablesWithSecretsListed) {
  // A mailbox with fixed answers, whose operations do nothing; only its getters matter here. It
  // allows mail variables to be checked without a mail server or a mailbox broker.
  class Mailbox : public Xib::Hosting::Mailbox {
   public:
    std::string id() const override { return "mbox-1"; }
    void provision(const Xib::Provision::ResourceConfiguration&,
                   const boost::optional<std::string>&) override {}
    void configure(const Xib::Provision::ResourceConfiguration&) override {}
    void disable() override {}
    void enable() override {}
    void unprovision(const boost::optional<std::string>&) override {}
    std::string createBackup() override { return ""; }
    void restoreBackup(const std::string&) override {}
    void removeBackup(const std::string&) override {}
    std::string email() const override { return "info@hello.test"; }
    Xib::Util::SharedList<std::string> aliases() const override {
      Xib::Util::SharedModifiableList<std::string> list;
      list.push_back("hi@hello.test");
      return list;
    }
    std::string user() const override { return "info"; }
    std::string password() const override { return "mail-secret"; }
    std::string imapHost() const override { return "imap.test"; }
    std::string imapPort() const override { return "143"; }
    std::string imapSSLPort() const override { return "993"; }
    std::string popHost() const override { return "pop.test"; }
    std::string popPort() const override { return "110"; }
    std::string popSSLPort() const override { return "995"; }
    std::string smtpHost() const override { return "smtp.test"; }
    std::string smtpPort() const override { return "25"; }
    std::string smtpSSLPort() const override { return "465"; }
  };

  Application application = newApplication();
  application.provision();
  // A provisioned mailbox reference "mail", as the scenario would hold one.
  Xib::Provision::ResourceConfiguration configuration;
  configuration.resourceType = Xib::Hosting::MAILBOX_RESOURCE_TYPE;
  auto& scenario = application.provisionScenario().impl();
  // The second value is the requirement ID, which becomes the middle part of the variable names:
  // "mail" gives MAIL_mail_EMAIL, as "main" gives DB_main_NAME.
  scenario.addResourceReferences({{configuration, "mail"}});
  Xib::Provision::ResourceReference::Impl* mail = nullptr;
  // Leaves the pointer at the last reference, so this relies on a newly added reference coming at
  // the end of the list.
  for (const auto& reference : scenario.currentReferences()) mail = &reference.impl();
  ASSERT_NE(nullptr, mail);
  mail->setResource(boost::shared_ptr<Xib::Provision::Resource>(new Xib::Provision::HostingResource(
                        boost::shared_ptr<Xib::Hosting::Resource>(new Mailbox))),
                    true);
  mail->setProvisioned(true);

  Xib::Hosting::Code request;
  Xib::Provision::referencedResourcesToEnvironmentVariables(application, request);
  const auto record = databases->records().front();
  const std::map<std::string, std::string> variables(request.environment.begin(),
                                                     request.environment.end());
  // Only a selection of the variables, unlike the full comparison in the first test. The alias
  // number starts at 1, and the IMAP mailbox is the full address, not the shorter user().
  const std::vector<std::pair<std::string, std::string>> table = {
      {"DB_main_NAME", record.name},
      {"DB_main_LOGIN", record.login},
      {"DB_main_PASSWORD", record.password},
      {"DB_main_TYPE", "mysql"},
      {"MAIL_mail_EMAIL", "info@hello.test"},
      {"MAIL_mail_ALIAS_1", "hi@hello.test"},
      {"MAIL_mail_PASSWORD", "mail-secret"},
      {"MAIL_mail_IMAP_MAILBOX", "info@hello.test"},
      {"MAIL_mail_SMTP_PORT_SSL", "465"},
      {"BASE_URL_PATH", "/"},
      {"PHP_VERSION", "8.2"}};
  for (const auto& entry : table) {
    // Stops the test with the variable's name; at() below would throw for a missing key.
    ASSERT_TRUE(variables.count(entry.first)) << entry.first;
    EXPECT_EQ(entry.second, variables.at(entry.first)) << entry.first;
  }
  // Compared in full: the administrator's password is absent because this call adds the variables
  // of references, not those of settings.
  EXPECT_EQ(
      (std::set<std::string>{"DB_main_PASSWORD", "MAIL_mail_PASSWORD"}),
      std::set<std::string>(request.secure_environment.begin(), request.secure_environment.end()));
  // Masking a text that quotes them.
  EXPECT_EQ("db ******** mail ********",
            Xib::Provision::maskSecrets("db " + record.password + " mail mail-secret", request));
}

TEST_F(ProvisionTest, EightProcessesProvisionAtOnce) {
  std::vector<std::unique_ptr<korvel::testing::ChildProcess>> helpers;
  for (int i = 0; i < 8; ++i) {
    helpers.emplace_back(new korvel::testing::ChildProcess(
        XIB_PROVISION_HELPER, {registry.name(), work + "/repository", package.getUID(),
                               packageConfiguration.getUID(), work + "/hosting"}));
  }
  // All helpers must report ready before the first is told to go. Otherwise the early ones could
  // finish while others are still starting, and the provisionings would not overlap.
  for (auto& helper : helpers) ASSERT_EQ("ready", helper->readLine());
  for (auto& helper : helpers) helper->writeLine("go");
  std::set<std::string> resources, names;
  for (auto& helper : helpers) {
    const std::string line = helper->readLine(180000);
    // A successful helper answers "ok", its resource UID and its database name, separated by
    // spaces; substr(3) below drops "ok " and leaves the two words. Any other answer is shown as
    // the failure text.
    ASSERT_EQ(0u, line.find("ok ")) << line;
    std::istringstream words(line.substr(3));
    std::string uid, name;
    words >> uid >> name;
    resources.insert(uid);
    names.insert(name);
    EXPECT_EQ(0, helper->finish());
  }
  // Sets drop duplicates, so eight entries from eight helpers mean that no two processes got the
  // same UID or, below, the same database name.
  EXPECT_EQ(8u, resources.size());
  EXPECT_EQ(8u, names.size());
  // The databases were made by other processes, yet this process's broker must list all eight, so
  // no helper's record may be lost to another's write.
  EXPECT_EQ(8u, databases->records().size());
  for (const std::string& name : names) EXPECT_EQ(1, schemas(name)) << name;
}

}  // namespace
