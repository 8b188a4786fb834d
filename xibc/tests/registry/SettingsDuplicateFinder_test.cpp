// The settings duplicate finder against the harness's server: which stored values each scope
// searches, that the object left out is never its own duplicate, and that properties without
// a UUID never clash.
#include "ScratchRegistry.h"
#include "SettingsTestUtil.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/DBAccess/SettingsDuplicateFinderImp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Finder = Xib::Registry::DBAccess::SettingsDuplicateFinderImp;
using Xib::Controller::ModifiableSettingMap;
using Xib::Controller::Setting;
using Xib::Controller::SettingMeta;
using Xib::Registry::DBAccess::RdbmsContext;
using xibtest::ScratchRegistry;

// The uuid ties these settings to the rows of fill(): three stored rows carry u-db, while none
// carries u-login, since both stored login rows have an empty or NULL uuid.
const char* const kSettings =
    R"(<setting id="db" type="string" uniq="global" uuid="u-db"><name>DB</name></setting>
       <setting id="login" type="string" uniq="global" uuid="u-login"><name>L</name></setting>)";

// Two applications of two package configurations, owned by alice and bob; resources res1 and
// res3 of app1, res2 of app2.
void fill(ScratchRegistry& registry) {
  // The checks are off because some rows name parents that are not inserted here, such as series
  // 1. Setting rows refer to registry object ids, not resource ids: object 1 is app1 with
  // shared_db, 3 is res1 with db1, 4 is res2 with db2 and 5 is res3 with the two login values.
  for (const char* sql :
       {"SET FOREIGN_KEY_CHECKS = 0",
        "INSERT INTO xib_package_configuration (id, uid, series_id) VALUES (1, 'pc1', 1), "
        "(2, 'pc2', 1)",
        "INSERT INTO xib_registry_object (id, uid, type) VALUES (1, 'app1', 'a'), "
        "(2, 'app2', 'a'), (3, 'res1', 'r'), (4, 'res2', 'r'), (5, 'res3', 'r')",
        "INSERT INTO xib_application (id, registry_object_id, package_config_id) VALUES "
        "(1, 1, 1), (2, 2, 2)",
        "INSERT INTO xib_resource (id, registry_object_id, app_id) VALUES (1, 3, 1), "
        "(2, 4, 2), (3, 5, 1)",
        "INSERT INTO xib_registry_object_tag (registry_object_id, name, value) VALUES "
        "(1, 'owner', 'alice'), (2, 'owner', 'bob')",
        "INSERT INTO xib_registry_object_setting (registry_object_id, name, value, uuid) "
        "VALUES (1, 'db', 'shared_db', 'u-db'), (3, 'db', 'db1', 'u-db'), "
        "(4, 'db', 'db2', 'u-db'), (5, 'login', 'x', ''), (5, 'login', 'y', NULL)",
        "SET FOREIGN_KEY_CHECKS = 1"}) {
    registry.execute(sql);
  }
}

// One search and the ids it must report. An empty value list means that the setting is not passed
// to the finder at all, which differs from passing it without values.
struct Case {
  const char* name;
  // global, application (arg: package configuration), resource (arg: application), owner.
  const char* scope;
  // Read by each scope but global, where it stays empty.
  const char* arg;
  // UID of the object whose own values are ignored; "none" matches no object, so nothing is left
  // out.
  const char* leftOut;
  std::vector<std::string> dbValues;  // {"*"}: the setting without values
  std::vector<std::string> loginValues;
  std::vector<std::string> expected;
};

TEST(SettingsDuplicateFinderTest, ScopeTable) {
  ScratchRegistry registry("xibdup");
  fill(registry);
  Finder finder{RdbmsContext(registry.parameters())};
  const SettingMeta db = settingstest::meta(kSettings, "db");
  const SettingMeta login = settingstest::meta(kSettings, "login");

  // Take db2, stored only by res2 of app2. Configuration pc2 holds app2, so the search finds db;
  // pc1 holds app1, whose objects store shared_db and db1, so it finds nothing. With app2 as the
  // scope and res2 left out, even a search for any value comes back empty.
  const Case cases[] = {
      {"own value is not its own duplicate", "global", "", "res1", {"db1"}, {}, {}},
      {"another resource's value", "global", "", "res3", {"db1"}, {}, {"db"}},
      {"an application's value", "global", "", "res1", {"shared_db"}, {}, {"db"}},
      {"the application left out", "global", "", "app1", {"shared_db"}, {}, {}},
      {"no values: any stored value", "global", "", "res1", {"*"}, {}, {"db"}},
      {"no values, nothing else stored", "resource", "app2", "res2", {"*"}, {}, {}},
      {"empty or NULL uuid never clashes", "global", "", "none", {}, {"x", "y"}, {}},
      {"one of several values", "global", "", "none", {"zz", "db2"}, {"x"}, {"db"}},
      {"other configuration", "application", "pc1", "res3", {"db2"}, {}, {}},
      {"same configuration", "application", "pc2", "res3", {"db2"}, {}, {"db"}},
      {"configuration, own value", "application", "pc1", "res1", {"db1"}, {}, {}},
      {"same application", "resource", "app1", "res2", {"db1"}, {}, {"db"}},
      {"other application", "resource", "app2", "res1", {"db1"}, {}, {}},
      {"same owner", "owner", "alice", "none", {"db1"}, {}, {"db"}},
      {"other owner", "owner", "bob", "none", {"db1"}, {}, {}},
      {"owner text is only a value", "owner", "x' OR '1'='1", "none", {"db1"}, {}, {}},
      {"owner, own value", "owner", "alice", "res1", {"db1"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModifiableSettingMap settings;
    if (!c.dbValues.empty()) {
      // The "*" marker becomes a setting with an empty value list, which matches any stored value.
      settings.insert("db", settingstest::setting(db, c.dbValues == std::vector<std::string>{"*"}
                                                          ? std::vector<std::string>{}
                                                          : c.dbValues));
    }
    if (!c.loginValues.empty()) {
      settings.insert("login", settingstest::setting(login, c.loginValues));
    }
    const std::string scope = c.scope;
    Xib::Util::SharedList<Setting> found;
    if (scope == "global") {
      found = finder.findGlobalScopeSettingDuplicates(settings, c.leftOut);
    } else if (scope == "application") {
      found = finder.findApplicationScopeSettingDuplicates(settings, c.arg, c.leftOut);
    } else if (scope == "resource") {
      found = finder.findResourceScopeSettingDuplicates(settings, c.arg, c.leftOut);
    } else {
      // The owner search takes the object left out before the owner, the reverse of the
      // application and resource searches.
      found = finder.findOwnerScopeSettingDuplicates(settings, c.leftOut, c.arg);
    }
    // Only the ids are compared, in the order in which the finder returns them.
    std::vector<std::string> ids;
    for (const Setting& s : found) ids.push_back(s.getMeta().id());
    EXPECT_EQ(c.expected, ids);
  }
}

TEST(SettingsDuplicateFinderTest, ResultsAreClonesAndEmptyInputNeedsNoDatabase) {
  ScratchRegistry registry("xibdup");
  fill(registry);
  Finder finder{RdbmsContext(registry.parameters())};
  ModifiableSettingMap settings;
  Setting given = settingstest::setting(settingstest::meta(kSettings, "db"), {"db2"});
  settings.insert("db", given);
  // db2 belongs to res2, so leaving out res1 does not hide it.
  const auto found = finder.findGlobalScopeSettingDuplicates(settings, "res1");
  ASSERT_EQ(1u, found.size());
  Setting copy = *found.begin();
  // The result is changed and the setting passed in is read back: if the two shared their values,
  // given[0] would now be "changed".
  copy.setValue("changed");
  EXPECT_EQ("db2", given[0]);

  // An empty search never opens a session, even on a registry that cannot be reached.
  Finder unreachable{RdbmsContext({{"Host", "0.0.0.0"}, {"Port", "1"}})};
  // Searches with an empty map and with an empty list, so both kinds of argument are covered.
  EXPECT_TRUE(unreachable.findGlobalScopeSettingDuplicates(ModifiableSettingMap(), "x").empty());
  EXPECT_TRUE(
      unreachable.findOwnerScopeSettingDuplicates(Xib::Util::SharedList<Setting>(), "x", "o")
          .empty());
}

}  // namespace
