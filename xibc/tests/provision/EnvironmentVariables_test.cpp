// A script's environment as provisioning fills it: settings as variables (numbered lists,
// leftovers of longer lists, secrets) and a resource's variables with every password listed as
// secret.
#include "SettingsTestUtil.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/OutgoingMail.h"
#include "xib/Provision/EnvironmentOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using settingstest::meta;
using settingstest::setting;
using Xib::Hosting::Code;
using Xib::Provision::settingToEnvironmentVariables;
using Strings = std::vector<std::string>;
using Variables = std::map<std::string, std::string>;

// A plain and a password setting, once with a single value and once as a list, so that the tests
// can compare what is listed as secret in both forms.
const std::string kSettings =
    R"(<setting id="title" type="string"/><setting id="admin_password" type="password"/>
       <setting id="servers" type="list" element-type="string"/>
       <setting id="keys" type="list" element-type="password"/>)";

// Copied into a sorted map, so the comparisons below do not depend on the order in which the
// request keeps its variables.
Variables env(const Code& request) {
  return Variables(request.environment.begin(), request.environment.end());
}
// Holds names of variables, not their values. As a vector it also compares order and count, so an
// extra name fails the test.
Strings secrets(const Code& request) {
  return Strings(request.secure_environment.begin(), request.secure_environment.end());
}

// The variable's name is the prefix followed by the setting's id. Only the first value of a
// single-valued setting is used, so "ignored" shows up nowhere. A password goes into the
// environment like other values, and its name is listed as secret as well.
TEST(SettingVariablesTest, SingleValuedSettings) {
  Code request;
  settingToEnvironmentVariables("title", setting(meta(kSettings, "title"), {"Hello", "ignored"}),
                                "SETTINGS_", request);
  settingToEnvironmentVariables("admin_password",
                                setting(meta(kSettings, "admin_password"), {"s3cret"}), "SETTINGS_",
                                request);
  EXPECT_EQ((Variables{{"SETTINGS_title", "Hello"}, {"SETTINGS_admin_password", "s3cret"}}),
            env(request));
  EXPECT_EQ((Strings{"SETTINGS_admin_password"}), secrets(request));

  // Without a value an earlier variable stays untouched; a new value replaces it.
  settingToEnvironmentVariables("title", setting(meta(kSettings, "title")), "SETTINGS_", request);
  // `env` returns a fresh map on each call, so `[]` cannot add anything to the request; a missing
  // variable would read as "" and fail here.
  EXPECT_EQ("Hello", env(request)["SETTINGS_title"]);
  settingToEnvironmentVariables("title", setting(meta(kSettings, "title"), {"Bye"}), "SETTINGS_",
                                request);
  EXPECT_EQ("Bye", env(request)["SETTINGS_title"]);
}

TEST(SettingVariablesTest, ListsAndTheLeftoversOfLongerLists) {
  struct Case {
    const char* name;
    Strings before;  // numbers already set
    Strings values;
    Variables after;
  };
  // Values are numbered from 1, and the clean-up then removes the numbers that follow until the
  // first one that is not set. With 1 to 4 set and two values, 1 and 2 are overwritten and 3 and 4
  // removed. With 1, 2 and 5 set and one value, 2 is removed, 3 is missing, and so 5 stays. With
  // no values the clean-up starts at 1, removes 1 and 2, and stops at 3, which leaves 4.
  const std::vector<Case> cases = {
      {"two values", {}, {"a", "b"}, {{"S_servers_1", "a"}, {"S_servers_2", "b"}}},
      {"a longer list is cut",
       {"1", "2", "3", "4"},
       {"a", "b"},
       {{"S_servers_1", "a"}, {"S_servers_2", "b"}}},
      {"a gap ends the clean-up",
       {"1", "2", "5"},
       {"a"},
       {{"S_servers_1", "a"}, {"S_servers_5", "old"}}},
      {"no values", {"1", "2", "4"}, {}, {{"S_servers_4", "old"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code request;
    // The earlier variables all hold "old", so a leftover can be told from a variable that was
    // written again.
    for (const std::string& n : c.before) request.environment.insert("S_servers_" + n, "old");
    settingToEnvironmentVariables("servers", setting(meta(kSettings, "servers"), c.values), "S_",
                                  request);
    EXPECT_EQ(c.after, env(request));
    EXPECT_TRUE(request.secure_environment.empty());
  }
  Code request;
  settingToEnvironmentVariables("keys", setting(meta(kSettings, "keys"), {"k1", "k2"}), "S_",
                                request);
  // For a list of passwords the numbered names are listed, since those are the variables that hold
  // the values.
  EXPECT_EQ((Strings{"S_keys_1", "S_keys_2"}), secrets(request));
}

// A database with fixed answers. The life-cycle methods do nothing because the test only turns the
// getters into variables. The password contains "secret", which the search at the end of the test
// relies on; no other getter's value may contain that word.
class Db : public Xib::Hosting::Database {
 public:
  std::string id() const override { return "db"; }
  void provision(const Xib::Provision::ResourceConfiguration&,
                 const boost::optional<std::string>&) override {}
  void configure(const Xib::Provision::ResourceConfiguration&) override {}
  void disable() override {}
  void enable() override {}
  void unprovision(const boost::optional<std::string>&) override {}
  std::string createBackup() override { return ""; }
  void restoreBackup(const std::string&) override {}
  void removeBackup(const std::string&) override {}
  std::string serverType() const override { return "mysql"; }
  std::string serverVersion() const override { return "10.11"; }
  std::string serverHost() const override { return "localhost"; }
  std::string serverPort() const override { return "3306"; }
  std::string login() const override { return "u"; }
  std::string password() const override { return "db-secret"; }
  std::string name() const override { return "db_1"; }
  std::string prefix() const override { return ""; }
};

// The mail counterpart of `Db`: its password also carries the word "secret", and its other values
// do not.
class Mail : public Xib::Hosting::OutgoingMail {
 public:
  std::string id() const override { return "mail"; }
  void provision(const Xib::Provision::ResourceConfiguration&,
                 const boost::optional<std::string>&) override {}
  void configure(const Xib::Provision::ResourceConfiguration&) override {}
  void disable() override {}
  void enable() override {}
  void unprovision(const boost::optional<std::string>&) override {}
  std::string createBackup() override { return ""; }
  void restoreBackup(const std::string&) override {}
  void removeBackup(const std::string&) override {}
  std::string smtpHost() const override { return "relay"; }
  std::string smtpPort() const override { return "25"; }
  std::string smtpSSLPort() const override { return "465"; }
  std::string smtpUser() const override { return "sender"; }
  std::string smtpPassword() const override { return "smtp-secret"; }
};

TEST(ResourceVariablesInARequestTest, EveryPasswordIsSecret) {
  Code request;
  // Set beforehand to show that a resource's variables replace earlier ones of the same name.
  request.environment.insert("DB_main_NAME", "stale");
  Xib::Provision::resourceToEnvironmentVariables(Db(), "main", request);
  // The id given for a database becomes part of its variable names (DB_main_NAME), but the names
  // for outgoing mail carry none: the password is plainly SMTP_PASSWORD.
  Xib::Provision::resourceToEnvironmentVariables(Mail(), "ignored", request);
  const Variables vars = env(request);
  EXPECT_EQ("db_1", vars.at("DB_main_NAME"));
  EXPECT_EQ("db-secret", vars.at("DB_main_PASSWORD"));
  EXPECT_EQ("smtp-secret", vars.at("SMTP_PASSWORD"));
  EXPECT_EQ((Strings{"DB_main_PASSWORD", "SMTP_PASSWORD"}), secrets(request));
  // A secret's value appears under no name that is not listed.
  for (const auto& variable : vars) {
    // Searches inside the value instead of comparing it whole, so a variable that merely embeds a
    // password, such as a connection string, would have to be listed too.
    if (variable.second.find("secret") == std::string::npos) continue;
    const Strings listed = secrets(request);
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), variable.first))
        << variable.first;
  }
}

}  // namespace
