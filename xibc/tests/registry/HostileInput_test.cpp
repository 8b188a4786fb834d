// The registry under hostile and careless use, through its public handles and browsers against
// the harness's server: identifiers that name nothing or something else, values longer than
// their columns, texts that are no valid UTF-8 or carry NUL bytes, and several processes at
// once. Each case checks that bad input gets a clear error and that nothing already stored is
// lost or changed.
#include "HostileRows.h"
#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/ChildProcess.h"
#include "korvel/testing/TestDb.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/DBOAbstractFactory.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/PackageConfigurationDBO.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceBrowser.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Application;
using Xib::Registry::Package;
using Xib::Registry::PackageConfiguration;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::Resource;
using Xib::Registry::ResourceAccessor;
using Xib::Registry::ResourceBrowser;
using xibtest::ScratchRegistry;
using Rows = std::vector<std::vector<std::string>>;

using namespace std::string_literals;

// The cast to unsigned char matters: std::toupper takes only values that fit an unsigned char (or
// EOF), and a byte such as 0xff in a plain char may be negative.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Printable form of a hostile text for failure messages.
std::string shown(const std::string& text) {
  // Works byte by byte and makes no attempt to decode UTF-8, so broken sequences print too. The
  // backslash is escaped as well, which keeps the output unambiguous: the byte 0xff prints as
  // \xff, while a literal backslash prints as \x5c.
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // The cut is made on the escaped form but the count is of input bytes. A text of 100000 letters
  // prints its first 80 letters and then "...(100000 bytes)"; 30 bytes of 0xff escape to 120
  // characters and are cut as well.
  return out.size() > 80 ? out.substr(0, 80) + "...(" + std::to_string(text.size()) + " bytes)"
                         : out;
}

// Upper-case digits, because the result is compared with what the server's HEX() returns. The text
// "ab" followed by a NUL gives 616200.
std::string hexOf(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Values are appended in the order given, and that order is what the tests later expect back from
// getValue(0), getValue(1) and so on.
Property property(const std::string& name, const std::vector<std::string>& values) {
  Property result(name);
  for (const std::string& value : values) result.appendValue(value);
  return result;
}

// Flattens a property set into a plain map, so that whole sets can be compared in one EXPECT_EQ
// and printed when they differ. A property without values leaves no entry, since the map is
// touched only inside the value loop.
std::map<std::string, std::vector<std::string>> valuesOf(const PropertySet& properties) {
  std::map<std::string, std::vector<std::string>> result;
  for (const Property& p : properties) {
    for (unsigned i = 0; i < p.size(); ++i) result[p.getName()].push_back(p.getValue(i));
  }
  return result;
}

// What an action raised: "" when it returned, the message otherwise.
std::string failureOf(const std::function<void()>& action) {
  // The empty string is reserved for "returned normally", so an exception whose message is empty
  // gets a placeholder. Callers can therefore use EXPECT_EQ("", ...) for success and EXPECT_NE("",
  // ...) for a refusal without mistaking one for the other.
  try {
    action();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return message.empty() ? "<empty message>" : message;
  } catch (...) {
    return "<not a std::exception>";
  }
  return "";
}

class HostileInputTest : public xibtest::HostileRegistryFixture {};

// ---------------------------------------------------------------------------------------------
// Identifiers

TEST_F(HostileInputTest, IdentifiersThatNameNoObjectOfTheKindLoadNothing) {
  const std::string application = makeApplication();
  const std::string stored = saveResource(application, {{"site", "main"}});
  // The query has no condition on the application, so it relies on the registry holding a single
  // package at this point, the one that came with makeApplication().
  const std::string packageUID = registry.queryText(
      "SELECT o.uid FROM xib_registry_object o JOIN xib_package p ON p.registry_object_id = o.id");
  // Taken after all the setup. Every case below compares against this one snapshot, so a change
  // made by one case would show up at once and in the cases after it.
  const Rows before = snapshot();

  // The s suffix on the literals keeps the embedded NUL; as plain C strings they would end there
  // and add nothing to the stored UID. A GUID has 36 characters, so its first 35 plus "%" or "_"
  // would match the stored one if the lookup used LIKE.
  const struct {
    const char* name;
    std::string uid;
  } cases[] = {
      {"empty", ""},
      {"no GUID", "not-a-guid"},
      {"GUID with a NUL and more", stored + "\0x"s},
      {"GUID with a NUL only", stored + "\0"s},
      {"GUID with a trailing space", stored + " "},
      {"GUID with a leading space", " " + stored},
      {"GUID with SQL quoting", stored + "' OR '1'='1"},
      {"SQL quoting alone", "' OR '1'='1"},
      {"LIKE wildcard", stored.substr(0, 35) + "%"},
      {"LIKE single wildcard", stored.substr(0, 35) + "_"},
      {"backslash", stored.substr(0, 35) + "\\"},
      {"very long", std::string(100000, 'a')},
      {"invalid UTF-8", "\xff\xfe" + stored.substr(2)},
      {"uid of a package", packageUID},
      {"uid of an application", application},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh handle finds nothing.
    Resource fresh(configuration);
    // Starts as true so that a load that throws before returning leaves a value the next check
    // rejects.
    bool found = true;
    EXPECT_EQ("", failureOf([&] { found = fresh.load(c.uid); }));
    EXPECT_FALSE(found);
    // A loaded handle stays what it was and still saves as itself.
    Resource loaded(configuration);
    // Loaded afresh for each case, so the handle holds a real resource when the bad UID arrives.
    // The checks that follow show that a failed load does not clear or half replace the UID and
    // tags.
    ASSERT_TRUE(loaded.load(stored));
    EXPECT_EQ("", failureOf([&] { found = loaded.load(c.uid); }));
    EXPECT_FALSE(found);
    EXPECT_EQ(stored, loaded.getUID());
    EXPECT_EQ((Resource::Tags{{"site", "main"}}), loaded.getTags());
    // Saving after the failed load must go to the same row and write the same content; the
    // snapshot at the end of the loop body would reveal a new row or altered tags.
    EXPECT_EQ(stored, loaded.save());
    // The other kinds' handles find nothing of a resource's UID either.
    if (c.uid != application) {
      Application app(configuration);
      EXPECT_EQ("", failureOf([&] { found = app.load(c.uid); }));
      EXPECT_FALSE(found);
    }
    if (c.uid != packageUID) {
      Package package(configuration);
      EXPECT_EQ("", failureOf([&] { found = package.load(c.uid); }));
      EXPECT_FALSE(found);
    }
    EXPECT_EQ(before, snapshot());
  }
  // An upper-case GUID names the same resource (a UID is compared in its normal form), and
  // still no object of another kind.
  Resource byUpper(configuration);
  // The handle reports the stored spelling and not the one it was asked for, so code that compares
  // getUID() with other UIDs need not care how the caller wrote it.
  ASSERT_TRUE(byUpper.load(upper(stored)));
  EXPECT_EQ(stored, byUpper.getUID());
  Application app(configuration);
  EXPECT_FALSE(app.load(upper(stored)));
}

// Every kind's load and browser take the whole UID or tag text given: one cut at a NUL byte,
// or compared by pattern or without case, would name another object.
TEST_F(HostileInputTest, EveryKindComparesTheWholeIdentifier) {
  const std::string application = makeApplication();
  const std::string package = registry.queryText(
      "SELECT o.uid FROM xib_registry_object o JOIN xib_package p ON p.registry_object_id = o.id");
  const std::string packageConfiguration =
      registry.queryText("SELECT uid FROM xib_package_configuration");
  // Tags "t" = "a" on the application and the package.
  registry.execute(
      "INSERT INTO xib_registry_object_tag (registry_object_id, name, value) SELECT id, 't', "
      "'a' FROM xib_registry_object WHERE type IN ('xib.application', 'xib.package')");
  // Taken after the tags are inserted directly by SQL, so that they count as part of the state
  // that must not change.
  const Rows before = snapshot();

  using Uids = std::vector<std::string>;
  // One row per kind, with the lookups wrapped in functions so the same checks run on unrelated
  // handle and browser classes. Each call builds a new handle or browser, so no result can carry
  // over from an earlier lookup.
  const struct {
    const char* kind;
    std::string uid;
    std::function<bool(const std::string&)> load;
    std::function<Uids(const std::string&)> byUID;
    std::function<Uids(const std::string&)> byTag;
  } kinds[] = {
      {"application", application,
       [&](const std::string& uid) { return Application(configuration).load(uid); },
       [&](const std::string& uid) {
         // The filter is complete before the browser is built from it, and browse() runs before
         // the UIDs are read.
         Xib::Registry::ApplicationBrowser::Filter filter;
         filter.UID(uid);
         Xib::Registry::ApplicationBrowser browser(configuration, filter);
         browser.browse();
         return browser.getUIDs();
       },
       [&](const std::string& value) {
         Xib::Registry::ApplicationBrowser::Filter filter;
         filter.tagValue("t", value);
         Xib::Registry::ApplicationBrowser browser(configuration, filter);
         browser.browse();
         return browser.getUIDs();
       }},
      {"package", package, [&](const std::string& uid) { return Package(configuration).load(uid); },
       [&](const std::string& uid) {
         Xib::Registry::PackageBrowser::Filter filter;
         filter.UID(uid);
         Xib::Registry::PackageBrowser browser(configuration, filter);
         browser.browse();
         return browser.getUIDs();
       },
       [&](const std::string& value) {
         Xib::Registry::PackageBrowser::Filter filter;
         filter.tagValue("t", value);
         Xib::Registry::PackageBrowser browser(configuration, filter);
         browser.browse();
         return browser.getUIDs();
       }},
      {"package configuration", packageConfiguration,
       [&](const std::string& uid) { return PackageConfiguration(configuration).load(uid); },
       [&](const std::string& uid) {
         Xib::Registry::PackageConfigurationBrowser::Filter filter;
         filter.UID(uid);
         Xib::Registry::PackageConfigurationBrowser browser(configuration, filter);
         browser.browse();
         return browser.getUIDs();
       },
       nullptr},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    // The exact UID has to work first; otherwise the empty results expected for the altered UIDs
    // below would prove nothing.
    EXPECT_TRUE(k.load(k.uid));
    EXPECT_EQ(Uids{k.uid}, k.byUID(k.uid));
    // A uid in upper case names the same object: uids are kept in the one form createGUID writes.
    EXPECT_TRUE(k.load(upper(k.uid)));
    EXPECT_EQ(Uids{k.uid}, k.byUID(upper(k.uid)));
    // The last entry is the empty UID: as a filter it must select nothing, and not count as "no
    // criterion given", which would return every object of the kind.
    for (const std::string& uid : {k.uid + "\0"s, k.uid + "\0x"s, k.uid + " ",
                                   k.uid.substr(0, 35) + "%", k.uid.substr(0, 35) + "_", ""s}) {
      SCOPED_TRACE(shown(uid));
      bool found = true;
      EXPECT_EQ("", failureOf([&] { found = k.load(uid); }));
      EXPECT_FALSE(found);
      // Seeded with a marker that is no possible result, so a browse that throws cannot pass for
      // one that found nothing.
      Uids uids{"not run"};
      EXPECT_EQ("", failureOf([&] { uids = k.byUID(uid); }));
      EXPECT_EQ(Uids{}, uids);
    }
    // Package configurations have no tag lookup in the table; their entry is a null function, and
    // calling an empty std::function would throw.
    if (!k.byTag) continue;
    // The application and the package carry the same tag t = a, so a single UID in the result also
    // shows that each browser keeps to its own kind.
    EXPECT_EQ(Uids{k.uid}, k.byTag("a"));
    // "A" and "a " would equal "a" under a collation that ignores case and pads with spaces, "%"
    // and "_" would match it as patterns, and the two NUL texts would equal it if cut at the NUL.
    for (const std::string& value : {"a\0"s, "a\0b"s, "A"s, "a "s, "%"s, "_"s}) {
      SCOPED_TRACE(shown(value));
      EXPECT_EQ(Uids{}, k.byTag(value));
    }
  }
  EXPECT_EQ(before, snapshot());
}

// A handle loaded again with another resource shows that resource only, and a save of it
// writes nothing of the first one.
TEST_F(HostileInputTest, AHandleLoadedAgainKeepsNothingOfTheEarlierResource) {
  const std::string application = makeApplication();
  const std::string parent = saveResource(application, {{"site", "parent"}});
  Resource child(configuration);
  // Here the handle named child is loaded with the parent resource and passed to the constructor
  // below as the parent of the new one; line by line the name refers to its role in building that
  // child, and getParentUID() later confirms the link.
  ASSERT_TRUE(child.load(parent));
  Resource first(configuration, child, "web");
  first.setTags({{"site", "first"}});
  PropertySet properties;
  properties.insert(property("title", {"first"}));
  first.setProperties(properties);
  const std::string firstUID = first.save();
  const std::string second = saveResource(application, {{"site", "second"}});
  // At this point the first resource has a parent and a property and the second has neither, so
  // anything left over from the first would be visible on the second.
  const Rows before = snapshot();

  Resource handle(configuration);
  ASSERT_TRUE(handle.load(firstUID));
  // Reading the parent and the properties before the second load makes sure the handle has really
  // held them, so there is something to forget.
  EXPECT_EQ(parent, handle.getParentUID());
  EXPECT_EQ(1u, handle.getProperties().size());
  ASSERT_TRUE(handle.load(second));
  EXPECT_EQ(second, handle.getUID());
  EXPECT_EQ("", handle.getParentUID());
  EXPECT_TRUE(handle.getProperties().empty());
  EXPECT_EQ((Resource::Tags{{"site", "second"}}), handle.getTags());
  // The save is the stronger check: a leftover parent or title that the getters did not show would
  // still be written to the second resource's rows and change the snapshot.
  EXPECT_EQ(second, handle.save());
  EXPECT_EQ(before, snapshot());
}

// The same for a package configuration: loading another one drops the settings and resource
// configurations read from the first, so a save never writes them, or over the first one's rows.
TEST_F(HostileInputTest, APackageConfigurationLoadedAgainKeepsNothingOfTheEarlierOne) {
  using SettingSet = Xib::Registry::PackageConfigurationDBO::SettingSet;
  using Values = std::map<std::string, std::vector<std::string>>;
  // Builds a setting set from a plain map, with the values of each name appended in order.
  // Together with valuesOf below it lets the test state settings as literals and compare them as
  // maps.
  auto settingsOf = [](const Values& values) {
    SettingSet settings;
    for (const auto& entry : values) {
      Xib::Registry::Setting setting(entry.first);
      for (const std::string& value : entry.second) setting.appendValue(value);
      settings.insert(setting);
    }
    return settings;
  };
  // Within this test this lambda hides the function of the same name above, which takes a property
  // set.
  auto valuesOf = [](const SettingSet& settings) {
    Values values;
    for (const auto& setting : settings) {
      for (unsigned i = 0; i < setting.size(); ++i) {
        values[setting.getName()].push_back(setting.getValue(i));
      }
    }
    return values;
  };
  makeApplication();
  const std::string package = registry.queryText(
      "SELECT o.uid FROM xib_registry_object o JOIN xib_package p ON p.registry_object_id = o.id");
  const auto factory = configuration.getDBOFactory();
  // The first configuration gets a global setting and a resource configuration for "web", the
  // second only a global setting of the same name. After switching from one to the other, "web"
  // must be gone and "g" must hold the second value.
  auto first = factory->newPackageConfigurationDBO();
  first->setPackageUID(package);
  first->setGlobalSettings(settingsOf({{"g", {"first"}}}));
  first->setResourceSettings("web", settingsOf({{"w", {"first"}}}));
  first->save();
  auto second = factory->newPackageConfigurationDBO();
  second->setPackageUID(package);
  second->setGlobalSettings(settingsOf({{"g", {"second"}}}));
  second->save();
  // Reads both kinds of settings with the owning configuration's id, so a value written under the
  // wrong owner shows. The LEFT JOIN keeps a resource configuration that has no settings of its
  // own, and the ORDER BY gives two reads a comparable order.
  auto rows = [&] {
    return registry.queryRows(
        "SELECT 'global', package_config_id, name, value, order_num FROM "
        "xib_package_global_setting UNION ALL SELECT 'resource', c.package_config_id, "
        "c.service_id, s.name, s.value FROM xib_package_resource_configuration c LEFT JOIN "
        "xib_package_resource_setting s ON s.resource_config_id = c.id ORDER BY 1, 2, 3, 4");
  };
  const Rows before = rows();

  auto handle = factory->newPackageConfigurationDBO();
  ASSERT_TRUE(handle->load(first->getUID()));
  SettingSet read;
  // The two reads and the two merges leave the handle with settings both read and changed but not
  // saved. This is the state in which a second load has most to discard; the contents of the set
  // read here do not matter.
  handle->getGlobalSettings(read);
  handle->getResourceSettings("web", read);
  handle->mergeGlobalSettings(settingsOf({{"g", {"merged"}}}));
  handle->mergeResourceSettings("web", settingsOf({{"w", {"merged"}}}));
  ASSERT_TRUE(handle->load(second->getUID()));
  EXPECT_EQ(second->getUID(), handle->getUID());
  // No service may remain listed, since only the first configuration had settings for "web".
  EXPECT_EQ(std::vector<std::string>{}, handle->getServiceIDs());
  SettingSet global;
  handle->getGlobalSettings(global);
  EXPECT_EQ((Values{{"g", {"second"}}}), valuesOf(global));
  SettingSet web;
  handle->getResourceSettings("web", web);
  EXPECT_EQ(Values{}, valuesOf(web));
  // If the merge were still pending, this save would write "merged" either to the second
  // configuration or over the rows of the first. The row comparison covers both.
  EXPECT_EQ("", failureOf([&] { handle->save(); }));
  EXPECT_EQ(before, rows());
}

TEST_F(HostileInputTest, SetUIDRefusesWhatIsNoGUIDAndKeepsTheHandle) {
  const std::string application = makeApplication();
  const std::string stored = saveResource(application, {{"site", "main"}});
  const Rows before = snapshot();
  // Near misses of the 36-character form. Cutting one character gives 35 and adding one gives 37,
  // but the braces around 34 characters, the quote at the end and the underscore in place of the
  // first hyphen all keep the length at 36, so a length check alone would let them through.
  const std::string bad[] = {"",
                             "not-a-guid",
                             stored + "\0"s,
                             stored + " ",
                             stored.substr(0, 35),
                             stored + "0",
                             "{" + stored.substr(1, 34) + "}",
                             stored.substr(0, 35) + "'",
                             stored.substr(0, 8) + "_" + stored.substr(9),
                             "\xff" + stored.substr(1)};
  for (const std::string& uid : bad) {
    SCOPED_TRACE(shown(uid));
    Resource resource(configuration);
    resource.setApplicationUID(application);
    resource.setServiceID("web");
    // Only setUID runs inside failureOf, so the refusal has to come from the setter itself and not
    // from the later save.
    const std::string message = failureOf([&] { ResourceAccessor().setUID(resource, uid); });
    EXPECT_NE("", message);
    EXPECT_EQ("", resource.getUID());
    // The refused UID never reaches the database: a save makes a GUID of its own.
    const std::string saved = resource.save();
    EXPECT_TRUE(isValidGUID(saved));
    EXPECT_NE(uid, saved);
    // Removed again so that the final comparison with the first snapshot holds after ten saves.
    resource.remove();
  }
  // Another kind's UID is refused by the unique key, with the first object left whole.
  Resource clash(configuration);
  clash.setApplicationUID(application);
  clash.setServiceID("web");
  // A well-formed UID is accepted by the setter even if it is taken; the setter call stands
  // outside failureOf, so an exception there would fail the test. The conflict comes up at save,
  // first with another resource's UID and then with the application's.
  ResourceAccessor().setUID(clash, stored);
  EXPECT_NE("", failureOf([&] { clash.save(); }));
  Resource intruder(configuration);
  intruder.setApplicationUID(application);
  intruder.setServiceID("web");
  ResourceAccessor().setUID(intruder, application);
  EXPECT_NE("", failureOf([&] { intruder.save(); }));
  EXPECT_EQ(before, snapshot());
}

// An application or a referenced resource named by the UID of something else, or of nothing,
// is refused clearly and leaves nothing behind.
TEST_F(HostileInputTest, OwnersAndReferencesOfTheWrongKindAreRefused) {
  const std::string application = makeApplication();
  const std::string resource = saveResource(application, {{"site", "main"}});
  const std::string package = registry.queryText(
      "SELECT o.uid FROM xib_registry_object o JOIN xib_package p ON p.registry_object_id = o.id");
  const std::string packageConfiguration =
      registry.queryText("SELECT uid FROM xib_package_configuration");
  const Rows before = snapshot();
  // Mixes UIDs that exist but belong to another kind, a fresh GUID that names nothing, and the
  // right UID with something appended. The last sort would be accepted if the lookup cut at a NUL
  // or ignored trailing spaces.
  const struct {
    const char* name;
    std::string uid;
  } owners[] = {
      {"a package", package},
      {"a resource", resource},
      {"a package configuration", packageConfiguration},
      {"nothing", createGUID()},
      {"the application with a NUL", application + "\0x"s},
      {"the application with a trailing space", application + " "},
      {"no GUID", "' OR '1'='1"},
  };
  for (const auto& c : owners) {
    SCOPED_TRACE(std::string("application: ") + c.name);
    Resource r(configuration);
    r.setApplicationUID(c.uid);
    r.setServiceID("web");
    // The setters take any text; it is the save that has to fail, and before it leaves a registry
    // object behind, as the snapshot after each case verifies.
    EXPECT_NE("", failureOf([&] { r.save(); }));
    EXPECT_EQ(before, snapshot());
  }
  const struct {
    const char* name;
    std::string uid;
  } references[] = {
      {"a package", package},
      {"the application", application},
      {"the resource with a NUL", resource + "\0"s},
      {"the resource with a trailing space", resource + " "},
      {"no GUID", "' OR '1'='1"},
      {"empty", ""},
  };
  for (const auto& c : references) {
    SCOPED_TRACE(std::string("reference: ") + c.name);
    Resource r(configuration);
    // The owner is valid this time, so a failing save can only be due to the reference.
    r.setApplicationUID(application);
    r.setServiceID("web");
    r.setResourceReferences({Xib::Registry::ResourceReference(c.uid, "environment")});
    EXPECT_NE("", failureOf([&] { r.save(); }));
    // The reference belongs to a new resource, so a refusal must also undo the resource itself; a
    // row for it without its link would change the snapshot.
    EXPECT_EQ(before, snapshot());
  }
}

// ---------------------------------------------------------------------------------------------
// Values longer than their columns

TEST_F(HostileInputTest, ValuesLongerThanTheirColumnsAreRefusedAndNothingIsLost) {
  const std::string application = makeApplication();
  const std::string euro = "\xe2\x82\xac";       // 1 character, 3 bytes
  const std::string smile = "\xf0\x9f\x98\x80";  // 1 character, 4 bytes
  // The properties every resource of the table starts with.
  auto kept = [] {
    PropertySet set;
    set.insert(property("title", {"kept"}));
    return set;
  };
  // Repeats a unit of several bytes, which the fill constructor of std::string cannot do.
  // Sixty-four euro signs are 64 characters but 192 bytes, which tells a limit in characters from
  // one in bytes.
  auto times = [](const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // Each change is applied twice, to a stored resource and to a new one. Where the boundary itself
  // is tested, a pair such as 64 and 65 or 4000 and 4001 stands on either side of it, and fits
  // says which outcome is expected.
  const struct {
    const char* name;
    std::function<void(Resource&)> change;
    bool fits;
  } cases[] = {
      {"tag name of 64",
       [&](Resource& r) {
         r.addTags({{std::string(64, 'n'), "v"}});
       },
       true},
      {"tag name of 65",
       [&](Resource& r) {
         r.addTags({{std::string(65, 'n'), "v"}});
       },
       false},
      {"tag name of 64 euro signs",
       [&](Resource& r) {
         // 192 bytes for a limit of 64: this must be accepted, so the check may not count bytes.
         r.addTags({{times(euro, 64), "v"}});
       },
       true},
      {"tag name of 65 euro signs",
       [&](Resource& r) {
         r.addTags({{times(euro, 65), "v"}});
       },
       false},
      {"tag value of 256",
       [&](Resource& r) {
         r.addTags({{"t", std::string(256, 'v')}});
       },
       true},
      {"tag value of 257",
       [&](Resource& r) {
         r.addTags({{"t", std::string(257, 'v')}});
       },
       false},
      {"tag value of 100000",
       [&](Resource& r) {
         r.addTags({{"t", std::string(100000, 'v')}});
       },
       false},
      {"tag value of 257 euro signs",
       [&](Resource& r) {
         r.addTags({{"t", times(euro, 257)}});
       },
       false},
      {"tag value of 257 four-byte characters",
       [&](Resource& r) {
         // The expected message for this case says 514, not 257: a character outside the Basic
         // Multilingual Plane counts as two units, as in UTF-16, and 2 * 257 = 514. The text is
         // over the limit by either count.
         r.addTags({{"t", times(smile, 257)}});
       },
       false},
      {"property name of 65",
       [&](Resource& r) {
         PropertySet p = kept();
         p.insert(property(std::string(65, 'p'), {"v"}));
         r.setProperties(p);
       },
       false},
      {"property value of 4000",
       [&](Resource& r) {
         PropertySet p = kept();
         p.insert(property("long", {std::string(4000, 'v')}));
         r.setProperties(p);
       },
       true},
      {"property value of 4001",
       [&](Resource& r) {
         PropertySet p = kept();
         p.insert(property("long", {std::string(4001, 'v')}));
         r.setProperties(p);
       },
       false},
      {"property value of 4001 euro signs",
       [&](Resource& r) {
         PropertySet p = kept();
         p.insert(property("long", {times(euro, 4001)}));
         r.setProperties(p);
       },
       false},
      {"second value too long",
       [&](Resource& r) {
         // The first value would fit by itself. The refusal of the second must leave neither the
         // first value nor the other properties of this save behind.
         PropertySet p = kept();
         p.insert(property("multi", {"first", std::string(4001, 'v')}));
         r.setProperties(p);
       },
       false},
      {"property UUID of 256",
       [&](Resource& r) {
         PropertySet p = kept();
         Property one = property("u", {"v"});
         one.setUUID(std::string(256, 'u'));
         p.insert(one);
         r.setProperties(p);
       },
       false},
      {"service id of 65", [&](Resource& r) { r.setServiceID(std::string(65, 's')); }, false},
      {"resource type of 257", [&](Resource& r) { r.setResourceType(std::string(257, 't')); },
       false},
  };
  // The refusals that name the field and the limit (not the value buffer's own error).
  const std::map<std::string, std::string> messages = {
      {"tag name of 65", "The tag name '" + std::string(64, 'n') +
                             "...' is 65 characters long; the limit is 64 characters."},
      {"tag value of 257",
       "The value of tag 't' is too long: it takes 257 characters; the limit is 256 characters."},
      {"tag value of 257 four-byte characters",
       "The value of tag 't' is too long: it takes 514 characters; the limit is 256 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stored resource changed and saved again.
    const std::string uid =
        saveResource(application, {{"site", "main"}}, {property("title", {"kept"})});
    // Taken anew in each round, after the resource is stored, because every round adds rows that
    // stay for the next ones.
    const Rows before = snapshot();
    Resource resource(configuration);
    ASSERT_TRUE(resource.load(uid));
    c.change(resource);
    const std::string failure = failureOf([&] { resource.save(); });
    if (c.fits) {
      EXPECT_EQ("", failure);
    } else {
      EXPECT_NE("", failure);
      // Only some cases have an exact text to look for. For the others a non-empty failure is
      // enough, as the wording may come from another layer.
      const auto message = messages.find(c.name);
      if (message != messages.end()) {
        EXPECT_NE(std::string::npos, failure.find(message->second)) << failure;
      }
      EXPECT_EQ(before, snapshot());
      // A new handle reads what is in the database; the one that failed to save still carries the
      // refused change.
      Resource again(configuration);
      ASSERT_TRUE(again.load(uid));
      EXPECT_EQ((Resource::Tags{{"site", "main"}}), again.getTags());
      EXPECT_EQ((std::map<std::string, std::vector<std::string>>{{"title", {"kept"}}}),
                valuesOf(again.getProperties()));
      // Guards the service id case in particular, where the change replaces a field of the
      // resource itself and not a tag or property.
      EXPECT_EQ("web", again.getServiceID());
    }
    // A new resource with the same change.
    const Rows beforeNew = snapshot();
    // The new resource goes through an insert instead of an update, so a failure here has to take
    // back the object row as well. A second snapshot is needed because a change that fits has just
    // altered the stored resource.
    Resource fresh(configuration);
    fresh.setApplicationUID(application);
    fresh.setServiceID("web");
    c.change(fresh);
    const std::string freshFailure = failureOf([&] { fresh.save(); });
    if (c.fits) {
      EXPECT_EQ("", freshFailure);
    } else {
      EXPECT_NE("", freshFailure);
      EXPECT_EQ(beforeNew, snapshot());
    }
  }
}

// A name or value that is not UTF-8 is refused before any statement, with the message of the
// setting or tag it belongs to (never the server's own "Incorrect string value").
TEST_F(HostileInputTest, TextsThatAreNotUtf8AreRefusedNamingTheirSettingOrTag) {
  const std::string application = makeApplication();
  // The literal is split because a hex escape takes in every hex digit that follows: b, a and d
  // are such digits, so "\xfebad" in one piece would be read as a single escape that is too large
  // for a char.
  const std::string bad =
      "\xff\xfe"
      "bad";
  // The expected texts are parts of the message. The doubled backslashes stand for a printed \xFF,
  // so the message names the bad bytes in escaped form and is itself readable ASCII.
  const struct {
    const char* name;
    std::function<void(Resource&)> change;
    std::string says;
  } cases[] = {
      {"setting value",
       [&](Resource& r) {
         PropertySet p;
         p.insert(property("title", {"kept"}));
         // The first value is valid and only the second is not, so checking just the first value
         // of a setting would miss it.
         p.insert(property("greeting", {"fine", bad}));
         r.setProperties(p);
       },
       "The value of setting 'greeting' is not valid UTF-8 text"},
      {"setting name",
       [&](Resource& r) {
         PropertySet p;
         p.insert(property("g" + bad, {"v"}));
         r.setProperties(p);
       },
       "The setting name 'g\\xFF\\xFEbad' is not valid UTF-8 text"},
      {"tag value",
       [&](Resource& r) {
         r.addTags({{"t", bad}});
       },
       "The value of tag 't' is not valid UTF-8 text"},
      {"tag name",
       [&](Resource& r) {
         r.addTags({{"t" + bad, "v"}});
       },
       "The tag name 't\\xFF\\xFEbad' is not valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string uid =
        saveResource(application, {{"site", "main"}}, {property("title", {"kept"})});
    const Rows before = snapshot();
    Resource resource(configuration);
    ASSERT_TRUE(resource.load(uid));
    c.change(resource);
    const std::string failure = failureOf([&] { resource.save(); });
    // Both halves count: the message must name the setting or tag, and it must not contain the
    // server's wording, which would show that the text had got as far as a statement.
    EXPECT_NE(std::string::npos, failure.find(c.says)) << failure;
    EXPECT_EQ(std::string::npos, failure.find("Incorrect string value")) << failure;
    EXPECT_EQ(before, snapshot());
  }
}

// Whatever the registry stores, it stores as given: a value it cannot keep byte for byte is
// refused. Fixed here for the columns the registry writes through its own statements.
TEST_F(HostileInputTest, TheServerRefusesOversizeTextInsteadOfCuttingIt) {
  // In strict mode MySQL rejects a text too long for its column; without it the text is cut and
  // only a warning is raised. The global value is read because new sessions start with it.
  const std::string mode = registry.queryText("SELECT @@GLOBAL.sql_mode");
  EXPECT_NE(std::string::npos, mode.find("STRICT_TRANS_TABLES")) << mode;
}

// ---------------------------------------------------------------------------------------------
// Encodings

struct HostileText {
  const char* name;
  // A std::string and not a C string, because some of the texts contain a NUL that must survive.
  std::string text;
};

const std::vector<HostileText>& hostileTexts() {
  // Several literals are split so that the letter b does not become part of the hex escape before
  // it. The ill-formed ones decode, if read naively, to code points UTF-8 does not allow in that
  // form: c0 af to a slash, c0 80 to NUL, ed a0 80 to U+D800, ed bf bf to U+DFFF and f4 90 80 80
  // to U+110000.
  static const std::vector<HostileText> texts = {
      {"plain", "plain"},
      {"invalid byte",
       "a\xff"
       "b"},
      {"lone continuation byte",
       "a\x80"
       "b"},
      {"truncated sequence", "a\xe2\x82"},
      {"overlong slash",
       "a\xc0\xaf"
       "b"},
      {"overlong NUL",
       "a\xc0\x80"
       "b"},
      {"encoded high surrogate",
       "a\xed\xa0\x80"
       "b"},
      {"encoded low surrogate",
       "a\xed\xbf\xbf"
       "b"},
      {"beyond U+10FFFF",
       "a\xf4\x90\x80\x80"
       "b"},
      {"four-byte character",
       "a\xf0\x9f\x98\x80"
       "b"},
      {"NUL inside", "a\0b"s},
      {"NUL at the end", "ab\0"s},
      {"trailing space", "ab "},
      {"percent", "a%"},
      {"underscore", "a_"},
      {"quotes", "a'\"`b"},
      {"backslashes", "a\\'b\\"},
      {"control characters",
       "a\r\n\t\x1b"
       "b"},
  };
  return texts;
}

// The test does not fix which texts are refused. It accepts either outcome but nothing between
// them: a text altered on the way in, or a refusal that leaves rows behind, fails.
TEST_F(HostileInputTest, TextsAreStoredByteExactOrRefused) {
  const std::string application = makeApplication();
  for (const HostileText& h : hostileTexts()) {
    SCOPED_TRACE(std::string(h.name) + ": " + shown(h.text));
    // The same text also serves as part of a tag name and a property name, so names are held to
    // the same rule as values. The leading n keeps the name from being made up of the hostile
    // bytes alone.
    const std::string name = "n" + h.text;
    // Taken in each round, since resources stored for earlier texts remain.
    const Rows before = snapshot();
    std::string uid;
    const std::string failure = failureOf([&] {
      uid = saveResource(application, {{name, h.text}},
                         {property(name, {h.text}), property("title", {h.text, h.text + "2"})});
    });
    if (!failure.empty()) {
      // Refused: clearly, and nothing stored.
      EXPECT_EQ(before, snapshot());
      continue;
    }
    // Stored: the rows hold the very bytes, and a load gives them back.
    const std::string id = std::to_string(objectId(uid));
    // HEX() turns the column into ASCII on the server, so the comparison is not affected by how
    // the connection would convert or cut the raw bytes. The single expected row also shows that
    // no second tag was written.
    EXPECT_EQ((Rows{{hexOf(name), hexOf(h.text)}}),
              registry.queryRows("SELECT HEX(name), HEX(value) FROM xib_registry_object_tag "
                                 "WHERE registry_object_id = " +
                                 id));
    // The title has two values; order_num 0 selects the first, which is the hostile text without
    // the added "2".
    EXPECT_EQ(hexOf(h.text), registry.queryText("SELECT HEX(value) FROM "
                                                "xib_registry_object_setting WHERE "
                                                "registry_object_id = " +
                                                id + " AND name = 'title' AND order_num = 0"));
    Resource loaded(configuration);
    ASSERT_TRUE(loaded.load(uid));
    // The rows were right; now the way back is checked, where a NUL or a trailing space could
    // still be lost in reading.
    EXPECT_EQ((Resource::Tags{{name, h.text}}), loaded.getTags());
    EXPECT_EQ((std::map<std::string, std::vector<std::string>>{{name, {h.text}},
                                                               {"title", {h.text, h.text + "2"}}}),
              valuesOf(loaded.getProperties()));
  }
}

// Password settings are kept encrypted; whatever bytes they hold come back exactly.
TEST_F(HostileInputTest, PasswordValuesRoundTripByteExact) {
  const std::string application = makeApplication();
  // AES-128 needs a key of 16 bytes; these are simply 0x40 to 0x4f. It has to be set before the
  // first save, because the values are encrypted while saving.
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(0x40 + i);
  Velmora::SymmetricEncryption::setCurrentKey("AES-128-CBC", key, sizeof key);
  for (const HostileText& h : hostileTexts()) {
    SCOPED_TRACE(std::string(h.name) + ": " + shown(h.text));
    std::string uid;
    // Unlike plain settings, no text may be refused here, not even invalid UTF-8: the column
    // receives the encrypted form, so the original bytes never meet its character set.
    ASSERT_EQ(
        "", failureOf([&] {
          uid = saveResource(application, {}, {property("secret", {h.text, h.text + h.text})});
        }));
    const std::string id = std::to_string(objectId(uid));
    // Looks at each stored row, one for each of the two values. Calling rfind with position 0
    // tests only the start of the text, so it returns 0 when the row begins with the cipher's name
    // and npos otherwise.
    for (const auto& row : registry.queryRows("SELECT value FROM xib_registry_object_setting WHERE "
                                              "registry_object_id = " +
                                              id)) {
      EXPECT_EQ(0u, row.at(0).rfind("$AES-128-CBC$", 0)) << row.at(0);
    }
    Resource loaded(configuration);
    ASSERT_TRUE(loaded.load(uid));
    EXPECT_EQ(
        (std::map<std::string, std::vector<std::string>>{{"secret", {h.text, h.text + h.text}}}),
        valuesOf(loaded.getProperties()));
  }
  // The key was set by a static call and not on a handle, so it would otherwise stay current for
  // the tests that run after this one in the same process.
  Velmora::SymmetricEncryption::setCurrentKey("", nullptr, 0);
}

// A filter value matches exactly the resources stored with that very value: never a prefix (a
// NUL cut off), never a pattern, never a neighbour that differs in case or trailing space.
TEST_F(HostileInputTest, FiltersMatchHostileTextsExactly) {
  const std::string application = makeApplication();
  // Every text that the registry keeps, with the UID of its resource.
  std::map<std::string, std::string> stored;
  // Each text is stored in four places: as the value of tag t and of setting s, and within the
  // name of a tag and of a setting. Texts the registry refuses get no entry in the map, and the
  // searches below then expect no match for them.
  for (const HostileText& h : hostileTexts()) {
    std::string uid;
    if (failureOf([&] {
          uid = saveResource(application, {{"t", h.text}, {"n" + h.text, "v"}},
                             {property("s", {h.text}), property("n" + h.text, {"v"})});
        }).empty()) {
      stored[h.text] = uid;
    }
  }
  // Neighbours that must not match what they resemble.
  const std::string neighbours[] = {"a", "ab", "a\0"s, "AB", "a%", "a_", "aX", "", "plain\0"s};
  // Runs one browse with the given criterion, limited to this test's application. The UIDs are
  // sorted so that a comparison does not depend on the order in which the browser returns them.
  auto find = [&](const std::function<void(ResourceBrowser::Filter&)>& criterion) {
    ResourceBrowser::Filter filter;
    filter.appUID(application);
    criterion(filter);
    ResourceBrowser browser(configuration, filter);
    browser.browse();
    std::vector<std::string> uids = browser.getUIDs();
    std::sort(uids.begin(), uids.end());
    return uids;
  };
  for (const HostileText& h : hostileTexts()) {
    SCOPED_TRACE(std::string(h.name) + ": " + shown(h.text));
    const auto it = stored.find(h.text);
    const std::vector<std::string> expected =
        it == stored.end() ? std::vector<std::string>{} : std::vector<std::string>{it->second};
    // Searching for a text the registry would refuse to store must not fail either: it is an
    // ordinary search with an empty result.
    std::vector<std::string> byTag, bySetting;
    EXPECT_EQ("", failureOf([&] { byTag = find([&](auto& f) { f.tagValue("t", h.text); }); }));
    EXPECT_EQ("",
              failureOf([&] { bySetting = find([&](auto& f) { f.settingValue("s", h.text); }); }));
    EXPECT_EQ(expected, byTag);
    EXPECT_EQ(expected, bySetting);
    // The text as a tag or setting name.
    EXPECT_EQ(expected, find([&](auto& f) { f.tagValue("n" + h.text, "v"); }));
    EXPECT_EQ(expected, find([&](auto& f) { f.settingValue("n" + h.text, "v"); }));
  }
  // Some neighbours, such as "a%" and "a_", were stored themselves and must find just their own
  // resource. Others, such as "ab" or "AB", were not and must find nothing, although "ab " and the
  // "ab" with a NUL at its end are there.
  for (const std::string& text : neighbours) {
    SCOPED_TRACE(shown(text));
    const auto it = stored.find(text);
    const std::vector<std::string> expected =
        it == stored.end() ? std::vector<std::string>{} : std::vector<std::string>{it->second};
    EXPECT_EQ(expected, find([&](auto& f) { f.tagValue("t", text); }));
    EXPECT_EQ(expected, find([&](auto& f) { f.settingValue("s", text); }));
  }
  // UID criteria with a stored UID plus hostile tails select nothing.
  const std::string some = stored.begin()->second;
  // The UID comes from the first entry of the map, so it belongs to a resource that exists. With
  // the tails cut off, the space ignored or the wildcards applied, the UID criterion would find
  // that resource.
  for (const std::string& uid : {some + "\0"s, some + "\0x"s, some + " ", some.substr(0, 35) + "%",
                                 some.substr(0, 35) + "_"}) {
    SCOPED_TRACE(shown(uid));
    EXPECT_EQ(std::vector<std::string>{}, find([&](auto& f) { f.UID(uid); }));
    EXPECT_EQ(std::vector<std::string>{}, find([&](auto& f) { f.parentUID(uid); }));
  }
  // The unaltered UID does match, which shows that the empty results above are due to the tails.
  EXPECT_EQ(std::vector<std::string>{some}, find([&](auto& f) { f.UID(some); }));
  EXPECT_EQ(std::vector<std::string>{some}, find([&](auto& f) { f.UID(upper(some)); }));

  // The link criteria, on a resource that refers to another.
  Resource referring(configuration);
  referring.setApplicationUID(application);
  referring.setServiceID("web");
  referring.setResourceReferences({Xib::Registry::ResourceReference(some, "environment")});
  const std::string from = referring.save();
  const std::vector<std::string> dependents = find([&](auto& f) { f.dependentResourceUID(from); });
  const std::vector<std::string> requirers = find([&](auto& f) { f.requirementUID(some); });
  // At least one of the two link criteria has to find something with the unaltered UIDs; otherwise
  // the searches with a tail would come back empty whatever the comparison did.
  EXPECT_FALSE(dependents.empty() && requirers.empty());
  for (const std::string& tail : {"\0"s, "\0x"s, " "s}) {
    SCOPED_TRACE(shown(tail));
    EXPECT_EQ(std::vector<std::string>{},
              find([&](auto& f) { f.dependentResourceUID(from + tail); }));
    EXPECT_EQ(std::vector<std::string>{}, find([&](auto& f) { f.requirementUID(some + tail); }));
  }
}

// ---------------------------------------------------------------------------------------------
// Several accounts sharing one store

// A database account of the test's own on the harness's server, dropped again at the end.
class Account {
 public:
  // The process id and the counter make the name distinct between test processes and between
  // accounts of one process, as all of them may share the server. The registry is kept by
  // reference and must outlive the account, whose destructor still uses it.
  Account(ScratchRegistry& registry, const std::string& password, const std::string& privileges)
      : registry_(registry), password_(password) {
    static int counter = 0;
    name_ = "xibh_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string quoted;
    // Escapes the password for the SQL literal only: a'b"c is sent as a\'b"c. The member keeps the
    // text as given, since that is what the login has to use.
    for (char c : password) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    // MySQL identifies an account by user and host together, and a local connection may be matched
    // as either of these two, so both are created with the same password and rights.
    for (const char* host : {"127.0.0.1", "localhost"}) {
      registry.execute("CREATE USER '" + name_ + "'@'" + host + "' IDENTIFIED BY '" + quoted + "'");
      registry.execute("GRANT " + privileges + " ON `" + registry.name() + "`.* TO '" + name_ +
                       "'@'" + host + "'");
    }
  }
  ~Account() {
    // Each host is dropped in its own try block, so one failure does not keep the other from being
    // tried. Nothing may escape, because an exception leaving a destructor ends the process.
    for (const char* host : {"127.0.0.1", "localhost"}) {
      try {
        registry_.execute("DROP USER IF EXISTS '" + name_ + "'@'" + host + "'");
      } catch (const std::exception&) {
      }
    }
  }
  // A copy would drop the same database user a second time, and while the original is still in
  // use.
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;
  const std::string& name() const { return name_; }

  RegistryConfiguration configuration() const {
    // Takes the harness's configuration and replaces only the login, so server and database remain
    // the same as for the registry's own account.
    RegistryConfiguration configuration = xibtest::configurationFor(registry_);
    configuration.setDBAuthInfo(name_, password_);
    return configuration;
  }
  // The same account through the harness's data source (DSN) instead of a host.
  RegistryConfiguration dataSourceConfiguration() const {
    RegistryConfiguration configuration;
    configuration.setDBSourceInfo(registry_.parameters().at("DriverLibrary"),
                                  korvel::testing::TestDb::get().dsn(), registry_.name());
    configuration.setDBAuthInfo(name_, password_);
    return configuration;
  }

 private:
  ScratchRegistry& registry_;
  std::string name_;
  std::string password_;
};

// Each account works in transactions of its own, even on one thread; an account that may only
// read is refused clearly and changes nothing, and its refusal never ends another account's
// transaction.
TEST_F(HostileInputTest, AccountsSharingTheStoreKeepTheirTransactionsApart) {
  const std::string application = makeApplication();
  const std::string shared = saveResource(application, {{"site", "shared"}});
  Account writer(registry, "w-" + createGUID(), "ALL PRIVILEGES");
  Account reader(registry, "r-" + createGUID(), "SELECT");
  const RegistryConfiguration writing = writer.configuration();
  const RegistryConfiguration reading = reader.configuration();

  std::string mine, theirs;
  {
    // The transaction belongs to the storage descriptor of the fixture's configuration. The writer
    // and the reader have descriptors with other logins, so their work on this same thread must
    // not join it.
    Xib::Controller::Transaction transaction(configuration.getStorageDescriptor());
    mine = saveResource(application, {{"site", "mine"}});
    // The other account's save is not part of this transaction: it is stored at once.
    Resource other(writing);
    other.setApplicationUID(application);
    other.setServiceID("web");
    other.setTags({{"site", "theirs"}});
    theirs = other.save();
    // The counts are read from outside the open transaction: the writer's row is already visible,
    // while the row saved under the transaction is still counted as 0.
    EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" +
                                   theirs + "'"));
    EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + mine +
                                   "'"));

    // The reader sees what is committed and may change nothing.
    const Rows before = snapshot();
    Resource read(reading);
    ASSERT_TRUE(read.load(shared));
    EXPECT_EQ((Resource::Tags{{"site", "shared"}}), read.getTags());
    // Also leaves the handle on the shared resource, as a failed load does not change it, so the
    // tags set next are an attempt to change a row that exists.
    EXPECT_FALSE(read.load(mine));
    read.setTags({{"site", "changed"}});
    EXPECT_NE("", failureOf([&] { read.save(); }));
    // Loaded again to drop the refused tags before trying the removal.
    ASSERT_TRUE(read.load(shared));
    EXPECT_NE("", failureOf([&] { read.remove(); }));
    Resource created(reading);
    created.setApplicationUID(application);
    created.setServiceID("web");
    EXPECT_NE("", failureOf([&] { created.save(); }));
    EXPECT_NE("", failureOf([&] { ResourceAccessor().removeAll(reading); }));
    // Covers all four refused attempts at once: changing, removing, creating and removing
    // everything.
    EXPECT_EQ(before, snapshot());

    // This account's transaction goes on and commits.
    const std::string more = saveResource(application, {{"site", "more"}});
    transaction.commit();
    EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + more +
                                   "'"));
  }
  EXPECT_EQ(
      1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + mine + "'"));
  // The other account's rollback leaves this account's rows.
  {
    // The reverse direction: the writer removes a row of the first account within its own
    // transaction and rolls back, so both resources must still load afterwards.
    Xib::Controller::Transaction transaction(writing.getStorageDescriptor());
    Resource gone(writing);
    ASSERT_TRUE(gone.load(mine));
    gone.remove();
    transaction.rollback();
  }
  Resource loaded(configuration);
  EXPECT_TRUE(loaded.load(mine));
  EXPECT_TRUE(loaded.load(theirs));
}

// A registry account's password reaches the server as given: it logs in, and never makes a
// connection to another database.
void expectLogsIn(ScratchRegistry& registry, const std::string& application,
                  const std::string& password, bool throughDataSource = false) {
  SCOPED_TRACE("password \"" + password + "\"");
  // Lives until the end of the function, so the database user exists for the whole save and is
  // dropped before the next password is tried.
  Account account(registry, password, "ALL PRIVILEGES");
  Resource resource(throughDataSource ? account.dataSourceConfiguration()
                                      : account.configuration());
  resource.setApplicationUID(application);
  resource.setServiceID("web");
  std::string uid;
  EXPECT_EQ("", failureOf([&] { uid = resource.save(); }));
  // After a failed save there is no UID to look up, and the failure has been reported already.
  if (!uid.empty()) {
    // Counting through the registry's own connection proves that the row landed in this database
    // and not in one named by the password.
    EXPECT_EQ(
        1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" + uid + "'"));
  }
}

// The characters that separate or quote connection-string fields.
TEST_F(HostileInputTest, PasswordsWithConnectionStringCharactersLogIn) {
  const std::string application = makeApplication();
  // Each text would break a connection string put together without quoting. In
  // "a=b;DATABASE=mysql" the semicolon would end the password and the rest would be read as a
  // field choosing another database; in "a}b" the brace would close a braced value early.
  for (const std::string password : {"a;b", "a}b", "{ab}", "a=b;DATABASE=mysql", "a'b\"c"}) {
    expectLogsIn(registry, application, password);
  }
}

// Leading and trailing spaces: ODBC drivers trim connection-string values, braced or not, so
// such a password reaches the server unchanged only as a login argument of a data source.
TEST_F(HostileInputTest, PasswordsWithOuterSpacesLogIn) {
  const std::string application = makeApplication();
  // The tab is included because trimming may cover other white space than the space character.
  for (const std::string password : {" ab", "ab ", " a b ", "  spaced pw  ", "\tab\t"}) {
    expectLogsIn(registry, application, password, true);
  }
}

// Through a host such a password would log in trimmed, perhaps as another account's password:
// it is refused before connecting, with a clear error and nothing written. An account whose
// password is the trimmed text gains nothing from it.
TEST_F(HostileInputTest, PasswordsWithOuterSpacesAreRefusedThroughAHost) {
  const std::string application = makeApplication();
  // This account's password is exactly what the passwords below become when trimmed. If the check
  // were missing and the driver trimmed them, the login would succeed and the save would write a
  // row.
  Account trimmed(registry, "qz9", "ALL PRIVILEGES");
  const Rows before = snapshot();
  for (const std::string password : {" qz9", "qz9 ", " qz9\t"}) {
    SCOPED_TRACE("password \"" + password + "\"");
    // A local copy that hides the fixture's configuration; only its password is replaced, so the
    // user name is one that really exists.
    RegistryConfiguration configuration = trimmed.configuration();
    configuration.setDBAuthInfo(trimmed.name(), password);
    Resource resource(configuration);
    resource.setApplicationUID(application);
    resource.setServiceID("web");
    const std::string failure = failureOf([&] { resource.save(); });
    // The message has to point to the way that does work, a data source name, and must not repeat
    // the password, not even its trimmed part.
    EXPECT_NE(std::string::npos, failure.find("data source name")) << failure;
    EXPECT_EQ(std::string::npos, failure.find("qz9")) << failure;
  }
  EXPECT_EQ(before, snapshot());
}

}  // namespace
