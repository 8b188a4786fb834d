// The resource query on one fixture written with plain SQL: every criterion alone and in
// combination, the rows it reads for each resource, and hostile criteria.
#include "registry/dba_sqlweave/ResourceQuery.h"

#include "RegistryTestUtil.h"
#include "ResourceRows.h"
#include "ScratchRegistry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ResourceBrowser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Registry::Resource;
using Xib::Registry::ResourceBrowser;
using Xib::Registry::ResourceDBOFilter;
using Xib::Registry::DBAccess::ResourceRow;
using Xib::Registry::DBAccess::selectResources;
using xibtest::ResourceRows;
using xibtest::ScratchRegistry;
using Set = std::multiset<std::string>;

// Applications app-1 (of package pkg-1) and app-2 (no package). Resources:
//   r1  app-1 web  env       top       tags t1=a, t2=b; property s = w, x
//   r2  app-1 db   database  under r1  disabled; tag t1=a twice
//   r3  app-2 web  env       top       tag t1=z; property s = x; references r1 ("e")
//   r4  none  web  env       top       (belongs to no application)
//   r5  app-1 mail mailbox   under r1  references r3 ("o")
//   r6  app-2 web  env       under r3  references r1 ("e")
class ResourceQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows are written parents first, because children and links need the ids returned for the
    // earlier ones. An id of 0 stands for no package, no application or no parent.
    ResourceRows rows(registry_);
    const auto package = rows.package("pkg-1", "/meta/p1.xml");
    const auto app1 = rows.application("app-1", package);
    const auto app2 = rows.application("app-2", 0);
    const auto r1 = rows.resource("r1", app1, 0, "web", "env");
    // Tags and settings hang on the registry object's id, while parents and links use the
    // resource's own id, so both ids of each resource are needed.
    rows.tag(r1.objectId, "t1", "a");
    rows.tag(r1.objectId, "t2", "b");
    rows.setting(r1.objectId, "s", "w", 0);
    rows.setting(r1.objectId, "s", "x", 1);
    const auto r2 = rows.resource("r2", app1, r1.id, "db", "database", false);
    // The same tag twice on purpose: a plain join with the tags would list r2 twice, which the
    // multisets in these tests would show.
    rows.tag(r2.objectId, "t1", "a");
    rows.tag(r2.objectId, "t1", "a");
    const auto r3 = rows.resource("r3", app2, 0, "web", "env");
    rows.tag(r3.objectId, "t1", "z");
    rows.setting(r3.objectId, "s", "x");
    // The link goes from the resource that needs something to the one it needs, here from r3 to
    // r1. The links "e" and "o" both count as references for the criteria below.
    rows.link(r3.id, r1.id, "e", "db");
    rows.resource("r4", 0, 0, "web", "env");
    const auto r5 = rows.resource("r5", app1, r1.id, "mail", "mailbox");
    // r5 has r1 as its parent but refers to r3, which keeps the two kinds of relation apart in the
    // expected results.
    rows.link(r5.id, r3.id, "o", "x");
    const auto r6 = rows.resource("r6", app2, r3.id, "web", "env");
    rows.link(r6.id, r1.id, "e", "y");
  }

  void TearDown() override { Xib::Controller::resetTransactionContext(); }

  // Builds the configuration from the scratch registry's parameters. at() throws on a missing key,
  // so a gap shows at once instead of as an empty setting.
  Xib::Controller::RegistryConfiguration configuration() const {
    const auto p = registry_.parameters();
    Xib::Controller::RegistryConfiguration c;
    c.setDBConnectionInfo("", p.at("DriverLibrary"), p.at("Host"), p.at("Port"), p.at("Database"));
    c.setDBAuthInfo(p.at("UserName"), p.at("Password"));
    return c;
  }

  // The UIDs a browse lists, through getUIDs and through next (which must agree).
  Set browse(const ResourceBrowser::Filter& filter) {
    ResourceBrowser browser(configuration(), filter);
    browser.browse();
    // begin and end come from two calls, so this relies on getUIDs() handing out the same
    // container both times.
    Set listed(browser.getUIDs().begin(), browser.getUIDs().end());
    Set stepped;
    while (browser.hasNext()) stepped.insert(browser.next().getUID());
    // Multisets ignore the order but keep duplicates, so a resource listed twice does not pass as
    // one.
    EXPECT_EQ(listed, stepped);
    return listed;
  }

  // Runs the query below the browser, so a failure can be told apart from one in the browser's own
  // handling.
  std::vector<ResourceRow> select(const ResourceDBOFilter& filter) {
    Xib::Controller::RdbmsSession session =
        Xib::Controller::getRdbmsSession(registry_.descriptor());
    return selectResources(session, filter);
  }

  // A multiset again: a resource that the query returns in two rows counts twice and fails the
  // comparison.
  Set uids(const ResourceDBOFilter& filter) {
    Set found;
    for (const ResourceRow& row : select(filter)) found.insert(row.uid);
    return found;
  }

  ScratchRegistry registry_;
};

// One set of criteria with the UIDs it must select. The function applies the criteria to a fresh
// filter, so the same cases serve both the direct query and the browser.
struct CriteriaCase {
  const char* name;
  std::function<void(ResourceDBOFilter&)> criteria;
  Set expected;
};

// Built once and shared by the tests. r4 appears in no expected set: it belongs to no application
// and is left out even when its UID is asked for or, as a top-level resource, when parentUID is
// empty. Criteria combine with "and", so two tags must both be present, while setting a
// single-valued criterion again replaces it.
const std::vector<CriteriaCase>& criteriaCases() {
  static const std::vector<CriteriaCase> cases = {
      {"nothing set: resources of applications",
       [](ResourceDBOFilter&) {},
       {"r1", "r2", "r3", "r5", "r6"}},
      {"UID", [](ResourceDBOFilter& f) { f.UID("r5"); }, {"r5"}},
      {"UID of a resource without application", [](ResourceDBOFilter& f) { f.UID("r4"); }, {}},
      {"UID set twice keeps the second",
       [](ResourceDBOFilter& f) { f.UID("r1").UID("r3"); },
       {"r3"}},
      {"serviceId", [](ResourceDBOFilter& f) { f.serviceId("web"); }, {"r1", "r3", "r6"}},
      {"resourceType", [](ResourceDBOFilter& f) { f.resourceType("database"); }, {"r2"}},
      {"appUID", [](ResourceDBOFilter& f) { f.appUID("app-1"); }, {"r1", "r2", "r5"}},
      {"appUID of another", [](ResourceDBOFilter& f) { f.appUID("app-2"); }, {"r3", "r6"}},
      {"appUID unknown", [](ResourceDBOFilter& f) { f.appUID("app-9"); }, {}},
      {"parentUID empty: top level", [](ResourceDBOFilter& f) { f.parentUID(""); }, {"r1", "r3"}},
      {"parentUID: direct children", [](ResourceDBOFilter& f) { f.parentUID("r1"); }, {"r2", "r5"}},
      {"parentUID of a child", [](ResourceDBOFilter& f) { f.parentUID("r3"); }, {"r6"}},
      {"tag", [](ResourceDBOFilter& f) { f.tagValue("t1", "a"); }, {"r1", "r2"}},
      {"two tags: both needed",
       [](ResourceDBOFilter& f) { f.tagValue("t1", "a").tagValue("t2", "b"); },
       {"r1"}},
      {"tag of one name twice: the second",
       [](ResourceDBOFilter& f) { f.tagValue("t1", "a").tagValue("t1", "z"); },
       {"r3"}},
      {"tag value differs", [](ResourceDBOFilter& f) { f.tagValue("t2", "B"); }, {}},
      {"setting: any value", [](ResourceDBOFilter& f) { f.settingValue("s", "x"); }, {"r1", "r3"}},
      {"setting: the other value", [](ResourceDBOFilter& f) { f.settingValue("s", "w"); }, {"r1"}},
      {"enabled false", [](ResourceDBOFilter& f) { f.enabled(false); }, {"r2"}},
      {"enabled true", [](ResourceDBOFilter& f) { f.enabled(true); }, {"r1", "r3", "r5", "r6"}},
      {"requirementUID: references, not children",
       [](ResourceDBOFilter& f) { f.requirementUID("r1"); },
       {"r3", "r6"}},
      {"requirementUID of a referenced child",
       [](ResourceDBOFilter& f) { f.requirementUID("r3"); },
       {"r5"}},
      {"dependentResourceUID", [](ResourceDBOFilter& f) { f.dependentResourceUID("r5"); }, {"r3"}},
      {"dependentResourceUID: a parent link is no reference",
       [](ResourceDBOFilter& f) { f.dependentResourceUID("r2"); },
       {}},
      {"both link criteria",
       [](ResourceDBOFilter& f) { f.requirementUID("r1").dependentResourceUID("r5"); },
       {"r3"}},
      {"both link criteria, no resource between",
       [](ResourceDBOFilter& f) { f.requirementUID("r1").dependentResourceUID("r6"); },
       {}},
      {"everything at once",
       [](ResourceDBOFilter& f) {
         // r3 meets all of these: a "web" resource of type "env" in app-2, enabled, without a
         // parent, with tag t1=z and a value x of property s, and referring to r1.
         f.serviceId("web").resourceType("env").appUID("app-2").parentUID("").enabled(true);
         f.tagValue("t1", "z").settingValue("s", "x").requirementUID("r1").UID("r3");
         // The link from r5 to r3 meets this one, so r3 is still the answer with all the criteria
         // set.
         f.dependentResourceUID("r5");
       },
       {"r3"}},
      {"hostile texts are values",
       [](ResourceDBOFilter& f) { f.UID("' OR '1'='1").serviceId("web\\' OR 1=1 -- "); },
       {}},
  };
  return cases;
}

TEST_F(ResourceQueryTest, CriteriaSelectTheirResourcesEachOnce) {
  for (const auto& c : criteriaCases()) {
    // A filter keeps what was set on it, so each case starts with a new one.
    ResourceDBOFilter filter;
    c.criteria(filter);
    EXPECT_EQ(uids(filter), c.expected) << c.name;
  }
}

TEST_F(ResourceQueryTest, RowsCarryWhatALoadReads) {
  std::map<std::string, ResourceRow> byUid;
  // Five rows come back for the six resources, because r4 has no application. The map makes the
  // checks independent of the order of the rows.
  for (const ResourceRow& row : select(ResourceDBOFilter())) byUid[row.uid] = row;
  // Stops the test here if a resource is absent, before at() would throw for it.
  ASSERT_EQ(byUid.size(), 5u);

  const ResourceRow& r2 = byUid.at("r2");
  EXPECT_EQ(r2.type, "xib.resource");
  EXPECT_FALSE(r2.enabled);
  EXPECT_EQ(r2.resourceType, "database");
  EXPECT_EQ(r2.serviceId, "db");
  EXPECT_EQ(r2.parentUID, "r1");
  // parentId is the parent's resource id, the same kind of id as the id field of r1's own row.
  EXPECT_EQ(r2.parentId, byUid.at("r1").id);
  EXPECT_EQ(r2.applicationUID, "app-1");
  EXPECT_EQ(r2.packageMetafileURI, "/meta/p1.xml");
  // A resource has two ids from two tables; each is compared with its own table, so swapped
  // columns would be noticed.
  EXPECT_EQ(r2.registryObjectId,
            registry_.queryInt("SELECT id FROM xib_registry_object WHERE uid = 'r2'"));
  EXPECT_EQ(r2.id, registry_.queryInt("SELECT r.id FROM xib_resource r JOIN xib_registry_object o"
                                      " ON o.id = r.registry_object_id WHERE o.uid = 'r2'"));

  const ResourceRow& r3 = byUid.at("r3");
  EXPECT_TRUE(r3.enabled);
  // A resource without a parent reads as an empty UID and the id 0, not as an error.
  EXPECT_EQ(r3.parentUID, "");
  EXPECT_EQ(r3.parentId, 0);
  EXPECT_EQ(r3.applicationUID, "app-2");
  // r3 is in the result although its application has no package, so the package may be absent
  // without dropping the resource.
  EXPECT_EQ(r3.packageMetafileURI, "") << "an application without package";
}

// Texts compare byte for byte: no case folding, no trailing-space padding, no pattern.
TEST_F(ResourceQueryTest, TextsCompareExactly) {
  // Each text would find r1 under a looser comparison: "R1" without regard to case, "r1 " with
  // padding, and "r%" and "r_" as patterns. The empty text is a UID like any other here and
  // matches nothing, unlike an empty parentUID, which selects the top level.
  for (const char* text : {"R1", "r1 ", "r%", "r_", ""}) {
    ResourceDBOFilter filter;
    filter.UID(text);
    EXPECT_TRUE(uids(filter).empty()) << "'" << text << "'";
  }
  ResourceDBOFilter tag;
  // The same holds for tag values: r1 and r2 have "a" without the trailing space.
  tag.tagValue("t1", "a ");
  EXPECT_TRUE(uids(tag).empty());
}

// An enabled flag other than exactly "y" or "n" matches neither criterion, and reads as
// disabled.
TEST_F(ResourceQueryTest, EnabledIsExactlyYOrN) {
  // r5 was enabled before, so a comparison that ignores case would still find it with the first
  // criterion.
  registry_.execute("UPDATE xib_registry_object SET enabled = 'Y' WHERE uid = 'r5'");
  ResourceDBOFilter on, off;
  on.enabled(true);
  off.enabled(false);
  EXPECT_EQ(uids(on).count("r5"), 0u);
  EXPECT_EQ(uids(off).count("r5"), 0u);
  // Without an enabled criterion the flag restricts nothing, so r5 can be read here and its flag
  // checked.
  for (const ResourceRow& row : select(ResourceDBOFilter())) {
    if (row.uid == "r5") {
      EXPECT_FALSE(row.enabled);
    }
  }
}

TEST_F(ResourceQueryTest, BrowserListsWhatTheCriteriaSelect) {
  for (const auto& c : criteriaCases()) {
    ResourceBrowser::Filter filter;
    // The database filter is a handle on the browser filter's criteria.
    ResourceDBOFilter criteria = filter.getDBOFilter();
    c.criteria(criteria);
    // browse() also checks that getUIDs and stepping agree, so each case covers both ways of
    // reading the results.
    EXPECT_EQ(browse(filter), c.expected) << c.name;
  }
}

TEST_F(ResourceQueryTest, BrowserFilterSettersSetTheirCriteria) {
  // Here the setters of the browser's own filter are called, not those of the database filter.
  // Each but the last case uses one kind of criterion, so a setter that fills the wrong one is
  // found by name. In "chained", app-1 and parent r1 leave r2 and r5, and enabled(true) then drops
  // r2.
  const struct {
    const char* name;
    std::function<void(ResourceBrowser::Filter&)> criteria;
    Set expected;
  } cases[] = {
      {"UID", [](ResourceBrowser::Filter& f) { f.UID("r2"); }, {"r2"}},
      {"parentUID", [](ResourceBrowser::Filter& f) { f.parentUID("r1"); }, {"r2", "r5"}},
      {"parentUID empty", [](ResourceBrowser::Filter& f) { f.parentUID(""); }, {"r1", "r3"}},
      {"appUID", [](ResourceBrowser::Filter& f) { f.appUID("app-2"); }, {"r3", "r6"}},
      {"serviceId", [](ResourceBrowser::Filter& f) { f.serviceId("mail"); }, {"r5"}},
      {"resourceType",
       [](ResourceBrowser::Filter& f) { f.resourceType("env"); },
       {"r1", "r3", "r6"}},
      {"requirementUID", [](ResourceBrowser::Filter& f) { f.requirementUID("r3"); }, {"r5"}},
      {"dependentResourceUID",
       [](ResourceBrowser::Filter& f) { f.dependentResourceUID("r6"); },
       {"r1"}},
      {"enabled", [](ResourceBrowser::Filter& f) { f.enabled(false); }, {"r2"}},
      {"tagValue",
       [](ResourceBrowser::Filter& f) { f.tagValue("t1", "a").tagValue("t2", "b"); },
       {"r1"}},
      {"settingValue", [](ResourceBrowser::Filter& f) { f.settingValue("s", "w"); }, {"r1"}},
      {"chained",
       [](ResourceBrowser::Filter& f) { f.appUID("app-1").parentUID("r1").enabled(true); },
       {"r5"}},
  };
  for (const auto& c : cases) {
    ResourceBrowser::Filter filter;
    c.criteria(filter);
    EXPECT_EQ(browse(filter), c.expected) << c.name;
  }
}

TEST_F(ResourceQueryTest, BrowserSteps) {
  ResourceBrowser::Filter filter;
  ResourceBrowser browser(configuration(), filter);
  // Making a browser runs no query; until browse() there is nothing to step through.
  EXPECT_FALSE(browser.hasNext());
  // Written with try and catch because the test checks the text and the debug information, not
  // just that something is thrown.
  try {
    browser.next();
    FAIL() << "next before browse";
  } catch (const Xib::Util::Exception& e) {
    EXPECT_STREQ(e.what(), "Browser is already placed on the last object.");
    EXPECT_STREQ(e.debug_info(), "[Registry\\ResourceBrowser:208]");
  }
  // A criterion set on the given filter after the browser was made counts.
  filter.parentUID("r1");
  browser.browse();
  ASSERT_EQ(browser.getUIDs().size(), 2u);
  // A copy, because the second browse below makes the browser's own list longer.
  const std::vector<std::string> first = browser.getUIDs();
  std::vector<std::string> stepped;
  while (browser.hasNext()) stepped.push_back(browser.next().getUID());
  // Stepping follows the order of getUIDs(), whatever order the query gave.
  EXPECT_EQ(stepped, first);
  // The end stays an error on each further call until reset() or another browse.
  EXPECT_THROW(browser.next(), Xib::Util::Exception);
  browser.reset();
  // After reset() stepping starts again at the first result without another browse. This call
  // leaves the position behind that first result.
  EXPECT_EQ(browser.next().getUID(), first[0]);
  // A second browse appends the results again.
  browser.browse();
  // Four is the two earlier results plus the same two again.
  EXPECT_EQ(browser.getUIDs().size(), 4u);
  stepped.clear();
  while (browser.hasNext()) stepped.push_back(browser.next().getUID());
  // All four come back although one had been stepped past, so a successful browse also moves the
  // position to the start.
  EXPECT_EQ(stepped, (std::vector<std::string>{first[0], first[1], first[0], first[1]}));

  // A query without matches is no failure: browse() returns normally, the list is empty and next()
  // throws as it does at the end.
  ResourceBrowser::Filter none;
  none.UID("nothing");
  ResourceBrowser empty(configuration(), none);
  empty.browse();
  EXPECT_TRUE(empty.getUIDs().empty());
  EXPECT_THROW(empty.next(), Xib::Util::Exception);
}

// A browsed resource is loaded as by its UID: every field, its tags, and it saves as an update.
TEST_F(ResourceQueryTest, BrowsedResourcesAreLoaded) {
  ResourceBrowser::Filter filter;
  filter.UID("r2");
  ResourceBrowser browser(configuration(), filter);
  browser.browse();
  ASSERT_TRUE(browser.hasNext());
  Resource browsed = browser.next();
  // The same resource read by its UID serves as the measure for the browsed one.
  Resource loaded(configuration());
  ASSERT_TRUE(loaded.load("r2"));
  EXPECT_EQ(browsed.getUID(), "r2");
  EXPECT_EQ(browsed.getType(), loaded.getType());
  EXPECT_EQ(browsed.isEnabled(), loaded.isEnabled());
  EXPECT_FALSE(browsed.isEnabled());
  EXPECT_EQ(browsed.getApplicationUID(), "app-1");
  EXPECT_EQ(browsed.getParentUID(), "r1");
  EXPECT_EQ(browsed.getServiceID(), loaded.getServiceID());
  EXPECT_EQ(browsed.getResourceType(), "database");
  EXPECT_EQ(browsed.getTags(), loaded.getTags());
  // Both of the identical tags are kept; reading them into a set would leave one.
  EXPECT_EQ(browsed.getTags().size(), 2u);

  browsed.enable();
  // setTags replaces the whole list, so after the save both of the old t1 tags must be gone.
  browsed.setTags({{"t9", "v"}});
  // Returning the same UID shows that the object knows it is already stored.
  EXPECT_EQ(browsed.save(), "r2");
  EXPECT_EQ(registry_.queryText("SELECT enabled FROM xib_registry_object WHERE uid = 'r2'"), "y");
  // Still a single row, so the save updated the resource and did not insert a second one.
  EXPECT_EQ(registry_.queryInt("SELECT COUNT(*) FROM xib_resource r JOIN xib_registry_object o ON"
                               " o.id = r.registry_object_id WHERE o.uid = 'r2'"),
            1);
  EXPECT_EQ(registry_.queryText("SELECT t.name FROM xib_registry_object_tag t JOIN"
                                " xib_registry_object o ON o.id = t.registry_object_id"
                                " WHERE o.uid = 'r2'"),
            "t9");
}

// Resources of one application read by one browse each answer their own application: a
// change to one leaves the others as they were read.
TEST_F(ResourceQueryTest, BrowsedResourcesOfOneApplicationChangeAlone) {
  ResourceBrowser::Filter filter;
  filter.appUID("app-1");
  ResourceBrowser browser(configuration(), filter);
  browser.browse();
  std::vector<Resource> found;
  while (browser.hasNext()) found.push_back(browser.next());
  // r1, r2 and r5, in no fixed order, so the checks below use positions and not UIDs.
  ASSERT_EQ(found.size(), 3u);
  for (Resource& each : found) EXPECT_EQ(each.getApplicationUID(), "app-1");
  // Nothing is saved in this test; it is about the objects in memory. If the three shared one
  // application object, this change would show in found[0] and found[2] as well.
  found[1].setApplicationUID("app-2");
  EXPECT_EQ(found[0].getApplicationUID(), "app-1");
  EXPECT_EQ(found[1].getApplicationUID(), "app-2");
  EXPECT_EQ(found[2].getApplicationUID(), "app-1");
  // An empty UID takes the resource out of its application, again without touching the others.
  found[2].setApplicationUID("");
  EXPECT_EQ(found[0].getApplicationUID(), "app-1");
  EXPECT_EQ(found[2].getApplicationUID(), "");
}

// A failing query appends nothing: the earlier results stay as they were.
TEST_F(ResourceQueryTest, AFailedBrowseKeepsTheEarlierResults) {
  ResourceBrowser::Filter filter;
  ResourceBrowser browser(configuration(), filter);
  browser.browse();
  ASSERT_EQ(browser.getUIDs().size(), 5u);
  // Moves the position past the first of the five results, so the end of the test can tell whether
  // the failed browse moved it.
  browser.next();
  // The resource query reads the package's metafile URI, so it fails while this table has another
  // name. Once it has failed, the name is put back.
  registry_.execute("RENAME TABLE xib_package TO xib_package_away");
  EXPECT_ANY_THROW(browser.browse());
  registry_.execute("RENAME TABLE xib_package_away TO xib_package");
  EXPECT_EQ(browser.getUIDs().size(), 5u);
  int left = 0;
  while (browser.hasNext()) {
    browser.next();
    ++left;
  }
  // Five results less the one already taken. A failed browse leaves the position alone, while a
  // successful one sets it back to the start.
  EXPECT_EQ(left, 4);
}

// The filter is a handle: copies share the criteria; a fresh one has none.
TEST(ResourceDBOFilterTest, CopiesShareCriteria) {
  ResourceDBOFilter filter;
  // Each criterion has its own "has" question, because an empty text or false can be a wanted
  // value.
  EXPECT_FALSE(filter.hasUID() || filter.hasParentUID() || filter.hasAppUID() ||
               filter.hasServiceId() || filter.hasResourceType() || filter.hasRequirementUID() ||
               filter.hasDependentResourceUID() || filter.hasEnabled() || filter.hasTagValues() ||
               filter.hasSettingValues());
  ResourceDBOFilter copy = filter;
  // All changes go through the copy and all checks through the original. An empty parentUID and
  // enabled(false) must both count as set, and of the two values for tag "a" the second stays.
  copy.parentUID("").enabled(false).tagValue("a", "1").tagValue("a", "2").settingValue("b", "3");
  EXPECT_TRUE(filter.hasParentUID());
  EXPECT_EQ(filter.getParentUID(), "");
  EXPECT_TRUE(filter.hasEnabled());
  EXPECT_FALSE(filter.getEnabled());
  EXPECT_EQ(filter.getTagValues(), (ResourceDBOFilter::Values{{"a", "2"}}));
  EXPECT_EQ(filter.getSettingValues(), (ResourceDBOFilter::Values{{"b", "3"}}));
  // Getters give copies.
  ResourceDBOFilter::Values tags = filter.getTagValues();
  // Clearing what the getter returned leaves the filter's own tags in place.
  tags.clear();
  EXPECT_TRUE(filter.hasTagValues());
}

}  // namespace

namespace {

// Reads the server's running count of connection attempts, made by any client since it started.
// One reading says nothing by itself; the difference between two does, and other clients can only
// make it larger.
long long serverConnections(ScratchRegistry& registry) {
  return registry.queryInt(
      "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
      " WHERE VARIABLE_NAME = 'CONNECTIONS'");
}

// Browsing 10,000 resources takes one connection outside a transaction and none inside one.
// Other tests connect to the same server meanwhile, so the least count over a few attempts is
// taken; a connection per result would count 10,000 every time.
TEST(ResourceBrowserConnectionsTest, TenThousandResourcesTakeOneConnection) {
  const int kCount = 10000;
  ScratchRegistry registry;
  ResourceRows(registry).manyResources("app", kCount);
  const Xib::Controller::RegistryConfiguration configuration = xibtest::configurationFor(registry);

  // -1 stands for no measurement yet; the first attempt replaces it whatever it counted.
  long long outside = -1;
  // Stops as soon as one attempt shows the expected 1, so the further attempts are spent only when
  // other clients got in between.
  for (int attempt = 0; attempt < 5 && outside != 1; ++attempt) {
    // The browser is made before the first reading, so what is measured is browse() alone.
    ResourceBrowser browser(configuration, ResourceBrowser::Filter());
    const long long before = serverConnections(registry);
    browser.browse();
    const long long made = serverConnections(registry) - before;
    // A low count of connections means something only if all the resources were really read.
    ASSERT_EQ(browser.getUIDs().size(), static_cast<std::size_t>(kCount));
    // Keeps the smallest difference seen, since connections made by others can only add to it.
    if (outside < 0 || made < outside) outside = made;
  }
  EXPECT_EQ(outside, 1);

  long long inside = -1;
  for (int attempt = 0; attempt < 5 && inside != 0; ++attempt) {
    // Each attempt has a transaction of its own, which the commit ends before the next one begins.
    Xib::Controller::Transaction transaction(
        Xib::Controller::Registry::StorageDescriptor(configuration.getDBParams()));
    // The transaction's connection is made (or kept) before counting.
    Xib::Controller::getRdbmsSession(
        Xib::Controller::Registry::StorageDescriptor(configuration.getDBParams()))
        .asSession()
        .Execute("SELECT 1");
    ResourceBrowser browser(configuration, ResourceBrowser::Filter());
    const long long before = serverConnections(registry);
    // Inside the transaction the browse must use the connection that is already there, so the
    // expected difference is 0.
    browser.browse();
    const long long made = serverConnections(registry) - before;
    ASSERT_EQ(browser.getUIDs().size(), static_cast<std::size_t>(kCount));
    transaction.commit();
    if (inside < 0 || made < inside) inside = made;
  }
  EXPECT_EQ(inside, 0);
  Xib::Controller::resetTransactionContext();
}

// The handles of a large browse (its objects are made side by side and freed with the last)
// outlive their browser, are dropped on other threads and keep working: read, changed, saved.
// Two rounds, so the second browse reuses the memory the first gave back.
TEST(ResourceBrowserConnectionsTest, HandlesOfALargeBrowseOutliveTheirBrowserOnAnyThread) {
  const int kCount = 3000;
  ScratchRegistry registry;
  ResourceRows(registry).manyResources("app", kCount);
  const Xib::Controller::RegistryConfiguration configuration = xibtest::configurationFor(registry);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Both lists are declared outside the block below, so the handles in them are still held when
    // the browser is destroyed.
    std::vector<Resource> kept;
    std::vector<Resource> dropped;
    {
      ResourceBrowser browser(configuration, ResourceBrowser::Filter());
      browser.browse();
      while (browser.hasNext()) {
        Resource each = browser.next();
        (dropped.size() % 1000 == 7 ? kept : dropped).push_back(each);
      }
    }
    // Nothing was lost or doubled while the handles were shared out between the two lists.
    ASSERT_EQ(kept.size() + dropped.size(), static_cast<std::size_t>(kCount));
    // The handles move into the lambda, so the other thread holds them when they are released;
    // mutable lets it clear its captured vector. join() waits for that, so the kept handles are
    // read only after the others are gone.
    std::thread([moved = std::move(dropped)]() mutable { moved.clear(); }).join();
    for (const Resource& each : kept) {
      // The text form of a GUID is 36 characters: 32 hexadecimal digits and 4 hyphens.
      EXPECT_EQ(36u, each.getUID().size());
      EXPECT_EQ("app", each.getApplicationUID());
      EXPECT_EQ("web", each.getServiceID());
      EXPECT_EQ("env", each.getResourceType());
    }
    ASSERT_FALSE(kept.empty());
    // The UID is copied out first, because the handles are cleared before the resource is loaded
    // again.
    const std::string uid = kept.front().getUID();
    kept.front().disable();
    // Saving works without the browser that made the object, so a handle carries what it needs for
    // it.
    kept.front().save();
    kept.clear();
    // A new object reads the database, so the check does not rest on what the saved one holds in
    // memory.
    Resource reloaded(configuration);
    ASSERT_TRUE(reloaded.load(uid));
    EXPECT_FALSE(reloaded.isEnabled());
    // Puts the flag back for the next round. If that round picked the same resource while it was
    // still disabled, its check would pass even without a working save.
    reloaded.enable();
    reloaded.save();
  }
  Xib::Controller::resetTransactionContext();
}

}  // namespace
