// Resource logs against the harness's server: times from 1970 to 2100 round-trip exactly, the
// time bounds of a query are strict, hostile texts round-trip byte for byte, and the UID, the
// transient state and unknown resources are checked.
#include "xib/Registry/ResourceLog.h"

#include "ResourceLinkFixture.h"
#include "registry/dba_sqlweave/ResourceLogDBOImp.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/ResourceLogBrowser.h"
#include "xib/Registry/ResourceLogDBO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::ResourceLog;
using Xib::Registry::ResourceLogBrowser;
using Xib::Registry::ResourceLogDBO;
using Xib::Registry::DBAccess::ResourceLogDBOImp;
using xibtest::xibMessageOf;

// Beyond 2147483647, the last second a signed 32-bit count can hold, so a narrowing to 32 bits
// anywhere on the way would show.
const std::int64_t k2100 = 4102444800LL;  // 2100-01-01 00:00:00 UTC

// Gives each test two resources and a configuration that points the log classes at the fixture's
// own registry. Tests write through the log classes and check the rows with plain SQL through
// registry, or the other way round, so writing and reading are not checked only against each
// other.
class ResourceLogTest : public xibtest::ResourceLinkFixture {
 protected:
  void SetUp() override {
    // Both resources are made with the same argument, so tests tell them apart by id and uid.
    site = addResource("site");
    other = addResource("site");
    configuration.setDBConnectionInfo("", XIB_MYSQLBRIDGE_DRIVER, parametersOf(registry)["Host"],
                                      parametersOf(registry)["Port"], registry.name());
    configuration.setDBAuthInfo(parametersOf(registry)["UserName"],
                                parametersOf(registry)["Password"]);
  }

  // Saves one entry through ResourceLog and returns the UID that save() gives. The content is
  // derived from the time, for example "at 1000", so a row can be recognised when a test fails.
  std::string addEntry(const Resource& resource, std::int64_t time,
                       ResourceLog::Severity severity = ResourceLog::INFO,
                       const ResourceLogDBO::Parameters& parameters = {}) {
    ResourceLog log(configuration);
    log.setResourceID(resource.id);
    log.setLogTime(time);
    log.setSeverity(severity);
    log.setContent("at " + std::to_string(time));
    for (const auto& parameter : parameters) log.addParameter(parameter.first, parameter.second);
    return log.save();
  }

  // Runs the query once with browse() and then drains the browser. The order of the result is
  // whatever the query gave, so callers compare sets, sizes or a single entry.
  std::vector<ResourceLog> browse(const ResourceLogBrowser::Filter& filter) {
    ResourceLogBrowser browser(configuration, filter);
    browser.browse();
    std::vector<ResourceLog> found;
    while (browser.hasNext()) found.push_back(browser.next());
    return found;
  }

  // The set drops the order of the results. The bounds test gives each of its entries a time of
  // its own, so there one time stands for one entry.
  static std::set<std::int64_t> timesOf(const std::vector<ResourceLog>& logs) {
    std::set<std::int64_t> times;
    for (const ResourceLog& log : logs) times.insert(log.getLogTime());
    return times;
  }

  Resource site, other;
  RegistryConfiguration configuration;
};

TEST_F(ResourceLogTest, TimesRoundTripExactly) {
  // The cases sit on the edges: the epoch itself, one second before it (a negative count),
  // 2147483648, which is one more than a signed 32-bit value holds, and a date far past that.
  const struct {
    std::int64_t seconds;
    const char* stored;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {k2100, "2100-01-01 00:00:00"},
      {2147483648LL, "2038-01-19 03:14:08"},
      {-1, "1969-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string uid = addEntry(site, c.seconds);
    // Reading the column as text checks the stored value by itself. A shift made on writing and
    // undone on reading, such as a local time zone, would pass the load below but fail here.
    EXPECT_EQ(c.stored, registry.queryText("SELECT log_time FROM xib_resource_log WHERE uid = '" +
                                           uid + "'"));
    ResourceLog back(configuration);
    ASSERT_TRUE(back.load(uid));
    EXPECT_EQ(c.seconds, back.getLogTime());
    EXPECT_EQ(site.id, back.getResourceID());
    EXPECT_EQ(ResourceLog::INFO, back.getSeverity());
  }
  // A time a DATETIME cannot hold is refused, and nothing is written.
  ResourceLog far(configuration);
  far.setResourceID(site.id);
  // A DATETIME ends with the year 9999, and this number of seconds lies far beyond it.
  far.setLogTime(std::numeric_limits<std::int64_t>::max());
  EXPECT_ANY_THROW(far.save());
  // Four rows are those of the cases above; a fifth would mean the refused entry had been
  // inserted.
  EXPECT_EQ(4, registry.queryInt("SELECT COUNT(*) FROM xib_resource_log"));
}

TEST_F(ResourceLogTest, TimeBoundsAreStrict) {
  for (const std::int64_t t : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{2000},
                               std::int64_t{3000}, std::int64_t{4000}, k2100}) {
    addEntry(site, t);
  }
  // An entry matches when from < time < to. With 1000 and 4000 the entries at the bounds drop out
  // and 2000 and 3000 stay; moving each bound out by one second, to 999 and 4001, brings both
  // back. Equal or reversed bounds match nothing, and the extreme 64-bit values must neither
  // overflow nor fail the query.
  const struct {
    std::int64_t from, to;
    std::set<std::int64_t> expected;
  } cases[] = {
      {1000, 4000, {2000, 3000}},
      {999, 4001, {1000, 2000, 3000, 4000}},
      {0, k2100, {1000, 2000, 3000, 4000}},
      {-1, k2100 + 1, {0, 1000, 2000, 3000, 4000, k2100}},
      {2000, 2000, {}},
      {4000, 1000, {}},
      {std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::max(),
       {0, 1000, 2000, 3000, 4000, k2100}},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), {}},
      {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " .. " + std::to_string(c.to));
    ResourceLogBrowser::Filter filter;
    // No whole second lies strictly between -5 and -4. If the next call added to these bounds
    // instead of replacing them, the cases that expect entries would come back empty.
    filter.LogTime(-5, -4);
    filter.LogTime(c.from, c.to);  // replaces both bounds
    EXPECT_EQ(c.expected, timesOf(browse(filter)));
  }
}

TEST_F(ResourceLogTest, HostileTextsRoundTripByteForByte) {
  // The texts with a NUL are built with an explicit length, 8 and 10 bytes, because a plain
  // literal would end at its first NUL. The name of 64 and the value of 4000 characters are
  // exactly at the limits that the over-long test steps past. Two parameters share the name "sql",
  // so the list must hold pairs and not one value per name.
  const ResourceLogDBO::Parameters parameters = {
      {"quote'", "it's \"quoted\" \\ back\\slash"},
      {"sql", "'); DELETE FROM xib_log_param; --"},
      {std::string("nul\0name", 8), std::string("nul\0value\0", 10)},
      {"utf8", "\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
      {"percent%_", "%s%n%x"},
      {std::string(64, 'n'), std::string(4000, 'v')},
      {"empty", ""},
      {"sql", "a second parameter of one name"},
  };
  // The database object is used directly here, because it takes and gives the parameter list as a
  // whole.
  ResourceLogDBOImp entry(context);
  entry.setResourceID(site.id);
  // The length 29 counts bytes: the NUL is one and the euro sign at the end is three.
  entry.setContent(std::string("content\0with 'quotes' and \xE2\x82\xAC", 29));
  entry.setParameters(parameters);
  entry.save();

  // A second object is loaded, so the comparison reads what was stored and not what the first one
  // still holds in memory.
  ResourceLogDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(entry.getLogUID()));
  EXPECT_EQ(entry.getContent(), loaded.getContent());
  EXPECT_EQ(parameters, loaded.getParameters());

  ResourceLogBrowser::Filter filter;
  filter.LogUID(entry.getLogUID());
  ResourceLogDBOImp::List found;
  // The same entry is read once more through find, which takes the browser filter's criteria in
  // their database form. It must bring back the content and parameters just as load does.
  ResourceLogDBOImp(context).find(found, filter.getDBOFilter());
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(parameters, found.front()->getParameters());
  EXPECT_EQ(entry.getContent(), found.front()->getContent());

  // A hostile UID or resource UID in a query matches nothing.
  for (const std::string& hostile :
       std::vector<std::string>{"' OR '1'='1", "%", std::string("\0", 1)}) {
    // Pasted into the statement's text, the first value would select every entry, and under a
    // pattern match "%" would too. One entry is stored at this point, so an empty result shows
    // that the value was compared as it stands.
    ResourceLogBrowser::Filter byUid;
    byUid.LogUID(hostile);
    EXPECT_TRUE(browse(byUid).empty());
    ResourceLogBrowser::Filter byResource;
    byResource.ResourceUID(hostile);
    EXPECT_TRUE(browse(byResource).empty());
  }
}

TEST_F(ResourceLogTest, UidSeverityResourceAndSharedCriteria) {
  // The two entries differ in resource and in severity, so each criterion below can tell them
  // apart.
  const std::string a = addEntry(site, 10, ResourceLog::ERROR, {{"k", "v"}});
  const std::string b = addEntry(other, 20, ResourceLog::INFO);
  EXPECT_TRUE(isValidGUID(a));

  ResourceLog log(configuration);
  EXPECT_EQ(5, static_cast<int>(log.getSeverity()));
  // A malformed UID throws in the setter, before any save, and leaves the entry's UID as it was,
  // here still empty.
  EXPECT_EQ("Invalid UUID 'abc'.", xibMessageOf([&] { log.setLogUID("abc"); }));
  EXPECT_EQ("", log.getLogUID());
  // A UID chosen by the caller is kept: save() returns it and makes no other.
  const std::string chosen = createGUID();
  log.setLogUID(chosen);
  log.setResourceID(site.id);
  EXPECT_EQ(chosen, log.save());
  // Written once: a second save writes nothing and keeps the UID.
  log.setContent("changed");
  // The first save ran before any content was set, so the column must still be empty although the
  // object now holds "changed".
  EXPECT_EQ(chosen, log.save());
  EXPECT_EQ(
      "", registry.queryText("SELECT content FROM xib_resource_log WHERE uid = '" + chosen + "'"));

  ResourceLogBrowser::Filter filter;
  ResourceLogBrowser browser(configuration, filter);
  filter.ResourceUID(site.uid);  // after the browser was made: it shares the criteria
  // The site has two entries by now, a and the one saved under the chosen UID with the default
  // severity. The resource criterion alone would give both; the severity narrows them to a.
  filter.Severity(ResourceLog::ERROR);
  browser.browse();
  ASSERT_TRUE(browser.hasNext());
  const ResourceLog found = browser.next();
  EXPECT_EQ(a, found.getLogUID());
  EXPECT_FALSE(browser.hasNext());
  // Stepping past the last entry throws, so callers ask hasNext() before each next().
  EXPECT_EQ("Browser is already placed on the last object.", xibMessageOf([&] { browser.next(); }));

  ResourceLogBrowser::Filter byOther;
  byOther.ResourceUID(other.uid);
  const auto others = browse(byOther);
  ASSERT_EQ(1u, others.size());
  EXPECT_EQ(b, others.front().getLogUID());
  // Without criteria the entries of both resources come back: a, b and the one with the chosen
  // UID.
  EXPECT_EQ(3u, browse(ResourceLogBrowser::Filter()).size());
}

// A text longer than its column is refused before anything is written, with a message that
// names the field and the limit (not the value buffer's own error).
TEST_F(ResourceLogTest, OverLongTextsAreRefusedNamingTheFieldAndTheLimit) {
  const std::string euro = "\xe2\x82\xac";  // 1 character, 3 bytes
  std::string euros;
  // 4001 euro signs take 12003 bytes. The expected message says 4001, which shows that the limit
  // counts characters, not bytes.
  for (int i = 0; i < 4001; ++i) euros += euro;
  // Each case goes one character past a limit: 4000 for content and parameter values, 64 for
  // parameter names. In the second case a valid parameter stands before the long one, so a check
  // made while rows are being written would leave something behind. A long name appears in its
  // message cut to 64 characters plus "...".
  const struct {
    const char* name;
    std::string content;
    ResourceLogDBO::Parameters parameters;
    std::string message;
  } cases[] = {
      {"content of 4001",
       std::string(4001, 'c'),
       {},
       "The content of a resource log entry is too long: it takes 4001 characters; the limit is "
       "4000 characters."},
      {"parameter value of 4001",
       "c",
       {{"p", "v"}, {"big", std::string(4001, 'v')}},
       "The value of log parameter 'big' is too long: it takes 4001 characters; the limit is "
       "4000 characters."},
      {"parameter value of 4001 euro signs",
       "c",
       {{"big", euros}},
       "The value of log parameter 'big' is too long: it takes 4001 characters; the limit is "
       "4000 characters."},
      {"parameter name of 65",
       "c",
       {{std::string(65, 'n'), "v"}},
       "The log parameter name '" + std::string(64, 'n') +
           "...' is 65 characters long; the limit is 64 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceLog log(configuration);
    log.setResourceID(site.id);
    log.setContent(c.content);
    // addParameter takes texts of any length; the refusal is expected from save(), which is why
    // only save() runs inside xibMessageOf.
    for (const auto& parameter : c.parameters) log.addParameter(parameter.first, parameter.second);
    EXPECT_EQ(c.message, xibMessageOf([&] { log.save(); }));
    // Both tables stay empty after each case, so the cases cannot affect one another.
    EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_log"));
    EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_log_param"));
  }
}

TEST_F(ResourceLogTest, RefusedOperations) {
  // Neither saved nor loaded, so there is no row that remove() could delete, and it throws.
  // Loading an unknown UID is no error: it returns false.
  ResourceLog transient(configuration);
  EXPECT_EQ("Operation not allowed for object in transient state.",
            xibMessageOf([&] { transient.remove(); }));
  EXPECT_FALSE(transient.load(createGUID()));

  // An entry needs its resource; nothing is written without it.
  ResourceLog orphan(configuration);
  // The sum is larger than either id, so it names neither of the fixture's resources.
  orphan.setResourceID(site.id + other.id + 100);
  orphan.addParameter("p", "v");
  EXPECT_EQ("Resource with id '" + std::to_string(site.id + other.id + 100) + "' not found.",
            xibMessageOf([&] { orphan.save(); }));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_log"));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_log_param"));

  const std::string uid = addEntry(site, 5, ResourceLog::INFO, {{"p", "v"}});
  ResourceLog stored(configuration);
  ASSERT_TRUE(stored.load(uid));
  // Removing an entry takes its parameters with it; otherwise rows in xib_log_param would be left
  // without an entry.
  stored.remove();
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_log"));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_log_param"));
  EXPECT_FALSE(ResourceLog(configuration).load(uid));
}

}  // namespace

// A load reads the entry's own parameters: loading again, or loading another entry into the same
// object, never adds to those already there.
TEST_F(ResourceLogTest, LoadingAgainKeepsOnlyTheEntrysParameters) {
  // Different numbers of parameters and different names make leftovers from an earlier load
  // visible.
  const std::string two = addEntry(site, 5, ResourceLog::INFO, {{"a", "1"}, {"b", "2"}});
  const std::string one = addEntry(site, 6, ResourceLog::INFO, {{"c", "3"}});
  // The rows of a load come in no set order.
  const auto parametersOf = [](const ResourceLogDBOImp& entry) {
    // Sorts a copy, so the entry under test keeps its own list and order.
    ResourceLogDBO::Parameters sorted = entry.getParameters();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  ResourceLogDBOImp entry(context);
  ASSERT_TRUE(entry.load(two));
  // If load appended to the list, it would now hold four pairs, a and b twice each.
  ASSERT_TRUE(entry.load(two));
  EXPECT_EQ((ResourceLogDBO::Parameters{{"a", "1"}, {"b", "2"}}), parametersOf(entry));
  // Loading the other entry must also drop a and b, not just put c beside them.
  ASSERT_TRUE(entry.load(one));
  EXPECT_EQ((ResourceLogDBO::Parameters{{"c", "3"}}), parametersOf(entry));
}
