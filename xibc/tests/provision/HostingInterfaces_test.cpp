// The hosting interfaces as the panel sees them: request and result records, the defaults that
// libxib supplies to the panel's classes, and the variables each kind of resource gives a script.
#include "xib/Hosting/Code.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/DNSRecord.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/Environment.h"
#include "xib/Hosting/License.h"
#include "xib/Hosting/Mailbox.h"
#include "xib/Hosting/OutgoingMail.h"
#include "xib/Hosting/ResourceBrokerFactory.h"
#include "xib/Hosting/ResourceTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Hosting::Code;
using Xib::Hosting::CodeExecutionResult;
using Xib::Provision::ResourceConfiguration;
using Variables = std::map<std::string, std::string>;

// Copies the library's shared map into an ordinary std::map, so that a whole set of variables can
// be compared in one expectation and looked up by name. The result is detached: adding to it
// leaves the resource's own answer alone.
Variables toStd(const Xib::Util::SharedMap<std::string, std::string>& map) {
  return Variables(map.begin(), map.end());
}

// Supplies the operations every hosting resource must; the kinds below add their own.
template <typename Base>
class Panel : public Base {
 public:
  std::string id() const override { return "res-1"; }
  // The lifecycle operations do nothing because the tests here read only types, defaults and
  // variables, and none of them has to provision a resource first.
  void provision(const ResourceConfiguration&, const boost::optional<std::string>&) override {}
  void configure(const ResourceConfiguration&) override {}
  void disable() override {}
  void enable() override {}
  void unprovision(const boost::optional<std::string>&) override {}
  std::string createBackup() override { return ""; }
  void restoreBackup(const std::string&) override {}
  void removeBackup(const std::string&) override {}
};

// Derives straight from the general interface, so it has to name its own type and descriptor; the
// fakes below inherit those from their kind.
class PlainResource : public Panel<Xib::Hosting::Resource> {
 public:
  std::string resourceType() const override { return "x.custom"; }
  std::string resourceBaseType() const override { return "x.custom"; }
  boost::optional<Xib::Provision::ResourceDescriptor> resourceDescriptor() const override {
    return boost::none;
  }
};

// Answers each getter from `values` and counts the question in `asked`, which lets a test choose
// what the panel knows and see how often the library asks for it.
class FakeDatabase : public Panel<Xib::Hosting::Database> {
 public:
  std::map<std::string, std::string> values;
  // Mutable because the getters that do the counting are const.
  mutable std::map<std::string, int> asked;
  std::string get(const std::string& key) const {
    ++asked[key];
    auto it = values.find(key);
    // A key that was never set reads as an empty string, so to the library an unset value and an
    // empty one look the same.
    return it == values.end() ? std::string() : it->second;
  }
  std::string serverType() const override { return get("type"); }
  std::string serverVersion() const override { return get("version"); }
  std::string serverHost() const override { return get("host"); }
  std::string serverPort() const override { return get("port"); }
  std::string login() const override { return get("login"); }
  std::string password() const override { return get("password"); }
  std::string name() const override { return get("name"); }
  std::string prefix() const override { return get("prefix"); }
};

class FakeDNSRecord : public Panel<Xib::Hosting::DNSRecord> {
 public:
  std::string data;
  std::string substitutedData() const override { return data; }
};

// Each getter returns a different text, so a variable filled from the wrong getter shows up as a
// wrong value.
class FakeMailbox : public Panel<Xib::Hosting::Mailbox> {
 public:
  // Kept as the modifiable list so that a test can append aliases; the library sees it only
  // through the read-only list that aliases() returns.
  Xib::Util::SharedModifiableList<std::string> aliasList;
  std::string email() const override { return "a@example.test"; }
  Xib::Util::SharedList<std::string> aliases() const override { return aliasList; }
  std::string user() const override { return "a"; }
  std::string password() const override { return "mail-secret"; }
  std::string imapHost() const override { return "imap"; }
  std::string imapPort() const override { return "143"; }
  std::string imapSSLPort() const override { return "993"; }
  std::string popHost() const override { return "pop"; }
  std::string popPort() const override { return "110"; }
  std::string popSSLPort() const override { return "995"; }
  std::string smtpHost() const override { return "smtp"; }
  std::string smtpPort() const override { return "25"; }
  std::string smtpSSLPort() const override { return "465"; }
};

class FakeOutgoingMail : public Panel<Xib::Hosting::OutgoingMail> {
 public:
  std::string smtpHost() const override { return "relay"; }
  std::string smtpPort() const override { return "587"; }
  std::string smtpSSLPort() const override { return "465"; }
  std::string smtpUser() const override { return "sender"; }
  std::string smtpPassword() const override { return "relay-secret"; }
};

// Only `mapping` and `engines` vary between the tests; a new instance has no mapping and no
// engines. The file and script operations are stubs, and executeCode hands back a default result,
// which does not count as successful.
class FakeEnvironment : public Panel<Xib::Hosting::Environment> {
 public:
  boost::optional<Xib::Hosting::URLMapping> mapping;
  Xib::Util::SharedModifiableList<Xib::Hosting::ScriptingEngine> engines;
  void deployImage(const std::string&, const std::string&) override {}
  CodeExecutionResult executeCode(const Code&) override { return CodeExecutionResult(); }
  void putFile(const std::string&, const std::string&) override {}
  std::string getFile(const std::string&) override { return ""; }
  void deleteFiles(Xib::Util::SharedList<std::string>) override {}
  std::string fileAbsolutePath(const std::string& path) override { return path; }
  std::string temporaryFilePath() override { return "tmp"; }
  boost::optional<Xib::Hosting::URLMapping> urlMapping() const override { return mapping; }
  Xib::Util::SharedList<Xib::Hosting::ScriptingEngine> scriptingEngines() const override {
    return engines;
  }
};

// Supplies only the licence text. The type, the activation data and the variables come from the
// interface's own code, which is what the licence tests exercise.
class FakeLicense : public Panel<Xib::Hosting::License> {
 public:
  std::string licenseBits() const override { return "bits"; }
};

// Copying a request duplicates its strings but not its map and lists: an insert through the copy
// appears in the original, while a new file name does not. Code that wants an independent request
// must therefore fill new containers, not just copy.
TEST(CodeTest, ACopySharesItsContainersButNotItsTexts) {
  Code request;
  request.fileName = "configure";
  Code copy = request;
  copy.environment.insert("SETTINGS_title", "Hello");
  copy.secure_environment.push_back("SETTINGS_admin_password");
  copy.fileName = "other";

  EXPECT_EQ("Hello", request.environment["SETTINGS_title"]);
  ASSERT_EQ(1u, request.secure_environment.size());
  EXPECT_EQ("configure", request.fileName);

  // Assignment takes a different path from copy construction and has to share the containers in
  // the same way.
  Code assigned;
  assigned = request;
  assigned.environment.insert("SERVICE_ID", "main");
  EXPECT_NE(request.environment.end(), request.environment.find("SERVICE_ID"));
}

TEST(CodeTest, FlagsOfANewRequestAndResultAreFalse) {
  // A request that nobody flagged never asks for elevated rights, and a result that nobody
  // filled in never reads as a success.
  Code request;
  EXPECT_FALSE(request.binaryExecutable);
  EXPECT_FALSE(request.privilegedExecution);
  EXPECT_TRUE(request.arguments.empty());
  EXPECT_TRUE(request.environment.empty());
  CodeExecutionResult result;
  EXPECT_FALSE(result.successful);
  EXPECT_EQ("", result.returnValue);
}

TEST(TypedHostingResourceTest, KindsThatAreNotSpecialisedReportTheirTypeConstant) {
  struct Case {
    // A factory rather than a finished object: the vector copies its cases out of the initialiser
    // list, and a unique_ptr member could not be copied.
    std::function<std::unique_ptr<Xib::Hosting::Resource>()> make;
    // Refers to the library's constant itself, which outlives the cases.
    const std::string& type;
  };
  const std::vector<Case> cases = {
      {[] { return std::make_unique<FakeEnvironment>(); }, Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE},
      {[] { return std::make_unique<FakeDatabase>(); }, Xib::Hosting::DATABASE_RESOURCE_TYPE},
      {[] { return std::make_unique<FakeDNSRecord>(); }, Xib::Hosting::DNS_RECORD_RESOURCE_TYPE},
      {[] { return std::make_unique<FakeMailbox>(); }, Xib::Hosting::MAILBOX_RESOURCE_TYPE},
      {[] { return std::make_unique<FakeOutgoingMail>(); },
       Xib::Hosting::OUTGOING_MAIL_RESOURCE_TYPE},
      {[] { return std::make_unique<FakeLicense>(); }, Xib::Hosting::LICENSE_RESOURCE_TYPE},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Xib::Hosting::Resource> resource = c.make();
    // With an empty constant, the two comparisons below would also pass for a resource that
    // reports no type at all.
    EXPECT_FALSE(c.type.empty());
    EXPECT_EQ(c.type, resource->resourceType());
    EXPECT_EQ(c.type, resource->resourceBaseType());
    EXPECT_FALSE(resource->resourceDescriptor());
  }
}

// An interface that defines no variables of its own yields an empty map whatever the identifier,
// and the base factory yields no brokers for a known type or an empty one.
TEST(TypedHostingResourceTest, DefaultsOfThePlainInterfaces) {
  PlainResource plain;
  EXPECT_TRUE(plain.environmentVariables("").empty());
  EXPECT_TRUE(plain.environmentVariables("main").empty());
  EXPECT_TRUE(FakeLicense().environmentVariables("lic").empty());

  Xib::Hosting::ResourceBrokerFactory factory;
  for (const std::string& type : {Xib::Hosting::DATABASE_RESOURCE_TYPE, std::string()}) {
    EXPECT_TRUE(factory.getResourceBrokers(type).empty()) << type;
  }
}

TEST(LicenseTest, TypeAndActivationData) {
  FakeLicense license;
  EXPECT_EQ("", license.licenseType());
  // Activation data has three states: absent, present but empty, and present with text. The next
  // step sets an empty string and expects it to count as present, so callers must test the
  // optional itself and not the length of its text.
  EXPECT_FALSE(license.licenseActivationData());

  license.setLicenseActivationData("");
  ASSERT_TRUE(license.licenseActivationData());
  EXPECT_EQ("", *license.licenseActivationData());

  license.setLicenseType("trial");
  license.setLicenseActivationData("key-1");
  FakeLicense copy(license);
  EXPECT_EQ("trial", copy.licenseType());
  EXPECT_EQ("key-1", copy.licenseActivationData().value_or(""));

  // The licence fields are carried over by value, unlike the containers of Code: after the
  // assignment, changing the source to "full" leaves "trial" in the target.
  FakeLicense assigned;
  assigned = license;
  EXPECT_EQ("trial", assigned.licenseType());
  EXPECT_EQ("key-1", assigned.licenseActivationData().value_or(""));
  license.setLicenseType("full");
  EXPECT_EQ("trial", assigned.licenseType());
}

TEST(HostingInterfaceTest, DeletingThroughTheInterfaceRunsTheDerivedDestructor) {
  // Counts its destructions in an int owned by the test, which must outlive the object.
  struct Counted : FakeLicense {
    int* destroyed;
    explicit Counted(int* d) : destroyed(d) {}
    ~Counted() override { ++*destroyed; }
  };
  int destroyed = 0;
  // Held as the general interface, so reset() reaches the counting destructor only through virtual
  // dispatch.
  std::unique_ptr<Xib::Hosting::Resource> resource = std::make_unique<Counted>(&destroyed);
  resource.reset();
  EXPECT_EQ(1, destroyed);
}

TEST(ResourceVariablesTest, Database) {
  FakeDatabase db;
  db.values = {
      {"type", "mysql"}, {"version", "10.11"}, {"login", ""}, {"password", "pw"}, {"name", "db_1"}};
  // Host, port and prefix are unset here and their variables are left out altogether, whereas the
  // login is empty and still appears with an empty value. A script can thus rely on the login
  // variable being defined, but has to allow for a missing host.
  EXPECT_EQ((Variables{{"DB_main_TYPE", "mysql"},
                       {"DB_main_VERSION", "10.11"},
                       {"DB_main_LOGIN", ""},
                       {"DB_main_PASSWORD", "pw"},
                       {"DB_main_NAME", "db_1"}}),
            toStd(db.environmentVariables("main")));

  db.values["host"] = "127.0.0.1";
  db.values["port"] = "3306";
  db.values["prefix"] = "wp_";
  // Drops the counts of the first call, so the numbers below belong to a single
  // environmentVariables call.
  db.asked.clear();
  Variables full = toStd(db.environmentVariables("main"));
  EXPECT_EQ("127.0.0.1", full["DB_main_HOST"]);
  EXPECT_EQ("3306", full["DB_main_PORT"]);
  EXPECT_EQ("wp_", full["DB_main_PREFIX"]);
  // The five variables from before plus host, port and prefix. Looking up a missing name would
  // itself add an entry, but the value checks above would already have failed.
  EXPECT_EQ(8u, full.size());
  // The host is asked for twice within one call and the password once; a change in how the library
  // reads these getters shows up here even if the variables stay the same.
  EXPECT_EQ(2, db.asked["host"]);
  EXPECT_EQ(1, db.asked["password"]);
}

// The requirement identifier becomes part of variable names, so a character such as "=" or a
// newline could otherwise end a name early or start another variable. Every character of every
// name must be alphanumeric or an underscore.
TEST(ResourceVariablesTest, HostileRequirementIdentifiersCannotShapeOtherNames) {
  FakeDatabase db;
  FakeDNSRecord dns;
  dns.data = "1.2.3.4";
  // The explicit length of 7 keeps the embedded NUL and the "d" after it; built from the literal
  // alone, the string would stop at "a b/c". The last identifier consists mostly of non-ASCII
  // bytes.
  for (const std::string& id : {std::string("x=1\nPATH=/tmp"), std::string("a b/c\0d", 7),
                                std::string("\xc3\xa9t\xc3\xa9")}) {
    for (const auto& names :
         {toStd(db.environmentVariables(id)), toStd(dns.environmentVariables(id))}) {
      for (const auto& variable : names) {
        for (char c : variable.first) {
          // The cast matters for those non-ASCII bytes: where char is signed they are negative,
          // and isalnum is undefined for such values.
          EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '_')
              << "character " << int(c) << " in a name built from a hostile identifier";
        }
      }
    }
  }
  // Shows the replacement itself: the "=" in "x=1" turns into an underscore, giving DB_x_1_NAME.
  // The name variable is present although the fake has no value for it.
  EXPECT_EQ(1u, toStd(db.environmentVariables("x=1")).count("DB_x_1_NAME"));
}

// An empty substitution means no variable at all, not a variable with an empty value.
TEST(ResourceVariablesTest, DNSRecordOnlyWithData) {
  FakeDNSRecord dns;
  EXPECT_TRUE(dns.environmentVariables("mx").empty());
  dns.data = "mail.example.test";
  EXPECT_EQ((Variables{{"DNS_mx_SUBSTITUTE", "mail.example.test"}}),
            toStd(dns.environmentVariables("mx")));
}

TEST(ResourceVariablesTest, MailboxAndOutgoingMail) {
  FakeMailbox mailbox;
  mailbox.aliasList.push_back("b@example.test");
  mailbox.aliasList.push_back("c@example.test");
  Variables vars = toStd(mailbox.environmentVariables("box"));
  // Alias variables are numbered from 1 in list order, so "b", appended first, gets ALIAS_1.
  EXPECT_EQ("b@example.test", vars["MAIL_box_ALIAS_1"]);
  EXPECT_EQ("c@example.test", vars["MAIL_box_ALIAS_2"]);
  EXPECT_EQ("a@example.test", vars["MAIL_box_IMAP_MAILBOX"]);
  EXPECT_EQ("993", vars["MAIL_box_IMAP_PORT_SSL"]);
  EXPECT_EQ("995", vars["MAIL_box_POP3_PORT_SSL"]);
  EXPECT_EQ("mail-secret", vars["MAIL_box_PASSWORD"]);
  // The total catches a variable gained or lost beyond those checked by name.
  EXPECT_EQ(15u, vars.size());

  FakeOutgoingMail out;
  // The requirement identifier plays no part.
  EXPECT_EQ(toStd(out.environmentVariables("one")), toStd(out.environmentVariables("two")));
  // These names are fixed and carry no identifier, so two outgoing mail resources would produce
  // the same set of names.
  EXPECT_EQ((Variables{{"SMTP_HOST", "relay"},
                       {"SMTP_PORT", "587"},
                       {"SMTP_PORT_SSL", "465"},
                       {"SMTP_USER", "sender"},
                       {"SMTP_PASSWORD", "relay-secret"}}),
            toStd(out.environmentVariables("one")));
}

TEST(ResourceVariablesTest, EnvironmentMappingAndEngines) {
  FakeEnvironment env;
  env.engines.push_back({"php", "8.2"});
  env.engines.push_back({"perl", "5.36"});
  // No mapping: only the engines.
  EXPECT_EQ((Variables{{"PHP_VERSION", "8.2"}, {"PERL_VERSION", "5.36"}}),
            toStd(env.environmentVariables("ignored")));

  struct Case {
    std::string path;
    std::string expected;
  };
  // The base path must end in exactly one slash: an empty path becomes "/", "/blog" gains a slash
  // and "/blog/" stays as it is. Scripts can then append a relative path directly.
  for (const Case& c : std::vector<Case>{{"", "/"}, {"/blog", "/blog/"}, {"/blog/", "/blog/"}}) {
    Xib::Hosting::URLMapping mapping;
    mapping.host = "site.test";
    mapping.port = "8080";
    mapping.path = c.path;
    Xib::Util::SharedModifiableList<Xib::Hosting::URLMappingItem> items;
    items.push_back({"admin/tools", "/srv/site/admin/tools"});
    mapping.mappings = items;
    env.mapping = mapping;
    Variables vars = toStd(env.environmentVariables(""));
    EXPECT_EQ(c.expected, vars["BASE_URL_PATH"]) << c.path;
    // The mapping lists no protocols at this point, so the scheme falls back to "http".
    EXPECT_EQ("http", vars["BASE_URL_SCHEME"]);
    EXPECT_EQ("site.test", vars["BASE_URL_HOST"]);
    EXPECT_EQ("8080", vars["BASE_URL_PORT"]);
    // The slash inside "admin/tools" becomes an underscore in the name, while the value keeps the
    // directory unchanged.
    EXPECT_EQ("/srv/site/admin/tools", vars["WEB__admin_tools_DIR"]);
  }
  Xib::Util::SharedModifiableList<std::string> protocols;
  protocols.push_back("https");
  protocols.push_back("http");
  // Works on the mapping that the last pass of the loop left in `env`; without one, the optional
  // would be empty and could not be dereferenced.
  env.mapping->protocols = protocols;
  // With both protocols listed, the first one decides the scheme, so the order of the list
  // matters.
  EXPECT_EQ("https", toStd(env.environmentVariables(""))["BASE_URL_SCHEME"]);
}

}  // namespace
