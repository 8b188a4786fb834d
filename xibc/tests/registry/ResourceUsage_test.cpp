// Usage reports and usage counters against the harness's server: round trips of counters and of
// times past 2038, the delay after a save, the browser's criteria and order, refused limits,
// concurrent increments, and what the removal of a resource takes with it.
#include "ResourceLinkFixture.h"
#include "registry/dba_sqlweave/ResourceDBOImp.h"
#include "registry/dba_sqlweave/ResourceLogDBOImp.h"
#include "registry/dba_sqlweave/ResourceUsageReportDBOImp.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/ResourceUsageReport.h"
#include "xib/Registry/ResourceUsageReportBrowser.h"
#include "xib/Registry/ResourceUsageReportDBO.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::ResourceUsageCounter;
using Xib::Registry::ResourceUsageCounterDBOFilter;
using Xib::Registry::ResourceUsageReport;
using Xib::Registry::ResourceUsageReportBrowser;
using Xib::Registry::ResourceUsageReportDBO;
using Xib::Registry::ResourceUsageReportDBOFilter;
using Xib::Registry::UsageCounter;
using Xib::Registry::DBAccess::currentEpochSeconds;
using Xib::Registry::DBAccess::ResourceUsageCounterDBOImp;
using Xib::Registry::DBAccess::ResourceUsageReportDBOImp;
using xibtest::xibMessageOf;

// The answer to operations that need a stored record, given to one not saved yet and to one
// already removed.
const char kTransient[] = "Operation not allowed for object in transient state.";
// Above 2147483647, the largest signed 32-bit value, so any narrowing on the way to the column or
// back would show.
const std::int64_t k2040 = 2208988800LL;  // 2040-01-01 00:00:00 UTC

// Two resources of the same type, without any report. Tests add reports through the DBO or the
// handles and check the tables with plain SQL on the registry's own connection.
class ResourceUsageTest : public xibtest::ResourceLinkFixture {
 protected:
  void SetUp() override {
    site = addResource("site");
    other = addResource("site");
    configuration.setDBConnectionInfo("", XIB_MYSQLBRIDGE_DRIVER, parametersOf(registry)["Host"],
                                      parametersOf(registry)["Port"], registry.name());
    configuration.setDBAuthInfo(parametersOf(registry)["UserName"],
                                parametersOf(registry)["Password"]);
  }

  // Builds a counter in memory only; it is stored when a report holding it is saved.
  static UsageCounter counter(const std::string& name, const std::string& unit, int value,
                              std::int64_t limit) {
    UsageCounter c(name, unit);
    c.setValue(value);
    c.setLimit(limit);
    return c;
  }

  // A stored report of `resource` with counters, last updated at `stamp` (0: now).
  int addReport(const Resource& resource, std::int64_t stamp = 0,
                const ResourceUsageReport::Counters& counters = {}) {
    // A new record on each call, so each call stores a report of its own and returns its id.
    // Without counters the report is stored with an empty set.
    ResourceUsageReportDBOImp dbo(context);
    dbo.setResourceUID(resource.uid);
    dbo.setLastUpdateTimestamp(stamp);
    dbo.setCounters(counters);
    return dbo.save();
  }

  // The default condition "1" is true for every row. The condition goes into the statement as it
  // is, so it must be SQL written by the test.
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    return registry.queryInt("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  Resource site, other;
  RegistryConfiguration configuration;
};

TEST_F(ResourceUsageTest, CountersRoundTripByteForByte) {
  // Names and units a careless or hostile caller may give: quotes, backslashes, SQL, NUL,
  // multi-byte text and the full width of the columns.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"disk'space", "MB\\"},
      {"x'); DELETE FROM xib_resource; --", "%_"},
      {std::string("nul\0inside", 10), std::string("u\0", 2)},
      {"\xF0\x9F\x98\x80 emoji \xC3\xA9", "\xE2\x82\xAC"},
      {std::string(64, 'n'), std::string(32, 'u')},
      {"", ""},
  };
  // A set with one counter per name, so the names above must all differ or the sizes compared
  // below would not match.
  ResourceUsageReport::Counters counters;
  int value = 0;
  for (const auto& name : names) {
    ++value;
    // Value and limit differ for each counter, so a mix-up between rows would show. The limits run
    // from 1000000000000 to 6000000000000, all beyond 32 bits.
    counters.insert(counter(name.first, name.second, value, 1000000000000LL * value));
  }
  ResourceUsageReport report(configuration, site.uid);
  report.setPollInterval(300);
  report.setCounters(counters);
  // Not saved yet, so there is no update to measure from and the delay is 0.
  EXPECT_EQ(0, report.getLastUpdateDelay());
  const int id = report.save();
  ASSERT_GT(id, 0);
  // The stored timestamp is what the report holds from now on.
  EXPECT_GE(report.getLastUpdateDelay(), 0);
  // Five seconds are allowed for a slow run between the save and this call.
  EXPECT_LE(report.getLastUpdateDelay(), 5);
  // Six names give six rows: text that looks like SQL is stored as text, and the empty name counts
  // as a name.
  EXPECT_EQ(static_cast<std::int64_t>(names.size()), count("xib_resource_usage_counter"));

  ResourceUsageReport loaded(configuration);
  ASSERT_TRUE(loaded.load(id));
  EXPECT_EQ(site.uid, loaded.getResourceUID());
  EXPECT_EQ(300, loaded.getPollInterval());
  const ResourceUsageReport::Counters back = loaded.getCounters();
  ASSERT_EQ(counters.size(), back.size());
  // Both sets sort by the same rule, so walking them side by side pairs equal names.
  auto expected = counters.begin();
  for (const UsageCounter& got : back) {
    EXPECT_EQ(expected->getName(), got.getName());
    EXPECT_EQ(expected->getUnit(), got.getUnit());
    EXPECT_EQ(expected->getValue(), got.getValue());
    EXPECT_EQ(expected->getLimit(), got.getLimit());
    ++expected;
  }

  // A name over the column's width is refused; what was stored stays.
  counters.insert(counter(std::string(65, 'x'), "u", 1, 1));
  // One character more than the 64-character name that was stored above.
  loaded.setCounters(counters);
  EXPECT_ANY_THROW(loaded.save());
  // A save rewrites the whole counter set, so a refusal partway must not leave the six old rows
  // deleted.
  EXPECT_EQ(static_cast<std::int64_t>(names.size()), count("xib_resource_usage_counter"));
}

TEST_F(ResourceUsageTest, CountersAreValuesAndTheWorkingSetIsTheHandles) {
  UsageCounter a = counter("hits", "n", 1, 0);
  UsageCounter copy = a;
  copy.setValue(7);
  EXPECT_EQ(1, a.getValue());
  // One counter per name: the first one inserted stays.
  ResourceUsageReport::Counters set{counter("hits", "n", 1, 0), counter("hits", "bytes", 2, 0)};
  // The units differ but the names are equal, so the second counter is a duplicate and is dropped.
  ASSERT_EQ(1u, set.size());
  EXPECT_EQ("n", set.begin()->getUnit());

  ResourceUsageReport report(configuration, site.uid);
  report.setCounters(set);
  const int id = report.save();
  // getCounters hands out a set of its own: the value forced to 99 here must not reach the report.
  // Changing the value keeps the set in order, as only the name decides a counter's place.
  auto changed = report.getCounters();
  const_cast<UsageCounter&>(*changed.begin()).setValue(99);
  EXPECT_EQ(1, report.getCounters().begin()->getValue());

  // Replaces the set in the handle only. Without a save, a fresh handle still reads "hits" from
  // the registry.
  report.setCounters({counter("other", "n", 5, 0)});
  EXPECT_EQ("other", report.getCounters().begin()->getName());
  ResourceUsageReport fresh(configuration);
  ASSERT_TRUE(fresh.load(id));
  EXPECT_EQ("hits", fresh.getCounters().begin()->getName());
  EXPECT_FALSE(fresh.load(id + 1000));
  // The failed load just above leaves the earlier counters in the handle.
  EXPECT_EQ("hits", fresh.getCounters().begin()->getName());
}

TEST_F(ResourceUsageTest, TimesPast2038AreStoredAndComparedIn64Bits) {
  const int id = addReport(site, k2040);
  // Read with plain SQL, so the stored value is checked apart from the code that loads it.
  EXPECT_EQ(k2040, registry.queryInt("SELECT last_update_timestamp FROM "
                                     "xib_resource_usage_report WHERE id = " +
                                     std::to_string(id)));
  ResourceUsageReportDBOImp dbo(context);
  ASSERT_TRUE(dbo.load(id));
  EXPECT_EQ(k2040, dbo.getLastUpdateTimestamp());
  // Updated in the future: a negative delay, computed in 64 bits.
  EXPECT_NEAR(static_cast<double>(currentEpochSeconds() - k2040),
              static_cast<double>(dbo.getLastUpdateDelay()), 5.0);

  // Last updated in 1938: a delay above what 32 bits hold is capped.
  const int old = addReport(other, -1000000000LL);
  ResourceUsageReportDBOImp oldDbo(context);
  ASSERT_TRUE(oldDbo.load(old));
  EXPECT_EQ(-1000000000LL, oldDbo.getLastUpdateTimestamp());
  // The true delay is the present time plus 1000000000 seconds, which is more than 2147483647, so
  // the largest 32-bit value is returned instead of a wrapped one.
  EXPECT_EQ(2147483647, oldDbo.getLastUpdateDelay());

  // The browser never lists the future report as overdue.
  ResourceUsageReportBrowser::Filter filter;
  // A minimum of 0 admits every report updated now or earlier. The report of 2040 has a negative
  // delay and must fall out, which a wrapped subtraction would not ensure.
  filter.minLastUpdateDelay(0);
  ResourceUsageReportBrowser browser(configuration, filter);
  browser.browse();
  std::vector<std::string> uids;
  while (browser.hasNext()) uids.push_back(browser.next().getResourceUID());
  EXPECT_EQ(std::vector<std::string>{other.uid}, uids);
}

TEST_F(ResourceUsageTest, BrowserCriteriaAndOrder) {
  const Resource third = addResource("db");
  // Read once for all three reports, so the distances between their times are exact.
  const std::int64_t now = currentEpochSeconds();
  // Stored in another order than the one expected, so the result cannot be right merely by order
  // of insertion.
  addReport(site, now - 7200);
  addReport(other, now - 100000);
  addReport(third, now - 60);

  // Each call makes its own browser, as a second browse on the same one would add to the first
  // results.
  const auto list = [this](const ResourceUsageReportBrowser::Filter& filter) {
    ResourceUsageReportBrowser browser(configuration, filter);
    browser.browse();
    std::vector<std::string> uids;
    while (browser.hasNext()) uids.push_back(browser.next().getResourceUID());
    return uids;
  };
  ResourceUsageReportBrowser::Filter overdue;
  // Of the delays 7200, 100000 and 60 the first two reach 3600, which leaves out third and puts
  // other before site.
  overdue.minLastUpdateDelay(3600);
  // The longest-waiting first.
  EXPECT_EQ((std::vector<std::string>{other.uid, site.uid}), list(overdue));
  ResourceUsageReportBrowser::Filter byUid;
  byUid.resourceUID(third.uid);
  EXPECT_EQ(std::vector<std::string>{third.uid}, list(byUid));
  // Setting the criterion again replaces the earlier UID. The quotes must stay part of the value,
  // or every report would match.
  byUid.resourceUID("' OR '1'='1");
  EXPECT_TRUE(list(byUid).empty());
  ResourceUsageReportBrowser::Filter bySeries;
  bySeries.series(1);  // no resource here belongs to an application
  EXPECT_TRUE(list(bySeries).empty());
  EXPECT_EQ(3u, list(ResourceUsageReportBrowser::Filter()).size());

  // browse appends; reset goes back; past the end the browser's error.
  ResourceUsageReportBrowser browser(configuration, overdue);
  browser.browse();
  browser.browse();
  int seen = 0;
  while (browser.hasNext()) {
    // The reports were saved without counters, so each one listed has an empty set.
    EXPECT_FALSE(browser.next().getCounters().size());
    ++seen;
  }
  // Two overdue reports from each of the two browses.
  EXPECT_EQ(4, seen);
  EXPECT_EQ("Browser is already placed on the last object.", xibMessageOf([&] { browser.next(); }));
  browser.reset();
  EXPECT_TRUE(browser.hasNext());
}

TEST_F(ResourceUsageTest, UnknownResourceAndTransientRecordsAreRefused) {
  // The UID is taken without a check here; the resource is looked up by save.
  ResourceUsageReport report(configuration, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ("Resource with UID '00000000-0000-0000-0000-000000000000' not found.",
            xibMessageOf([&] { report.save(); }));
  EXPECT_EQ(0, count("xib_resource_usage_report"));

  ResourceUsageReport transient(configuration);
  EXPECT_EQ(kTransient, xibMessageOf([&] { transient.remove(); }));
  ResourceUsageReportDBOImp dbo(context);
  // The DBO refuses to give counters for a record that was not saved.
  EXPECT_EQ(kTransient, xibMessageOf([&] { dbo.getCounters(); }));

  ResourceUsageCounter counter(configuration);
  EXPECT_EQ(kTransient, xibMessageOf([&] { counter.remove(); }));
  // A new counter has report id 0, which belongs to no report, so the save fails before a row is
  // written.
  EXPECT_EQ("Usage report with id '0' not found.", xibMessageOf([&] { counter.save(); }));
  EXPECT_EQ(0, count("xib_resource_usage_counter"));

  // Removed: load and save refuse the handle.
  const int id = addReport(site);
  ResourceUsageReport stored(configuration);
  ASSERT_TRUE(stored.load(id));
  stored.remove();
  // Unlike the DBO that was not saved, the removed handle gives an empty set.
  EXPECT_TRUE(stored.getCounters().empty());
  EXPECT_EQ("Operation not allowed for instance of object marked for removal.",
            xibMessageOf([&] { stored.load(id); }));
  // A removed handle refuses both calls, but with different messages: load names the removal, save
  // the transient state.
  EXPECT_EQ(kTransient, xibMessageOf([&] { stored.save(); }));
}

TEST_F(ResourceUsageTest, CounterLimitBelowOneIsRefused) {
  // The limit of 10 is what the refused calls below must leave in place.
  const int report = addReport(site, 0, {counter("hits", "n", 3, 10)});
  ResourceUsageCounterDBOFilter filter;
  filter.reportID(report);
  ResourceUsageCounterDBOImp finder(context);
  ResourceUsageCounterDBOImp::List found;
  finder.find(found, filter);
  ASSERT_EQ(1u, found.size());
  // The handle is made around the record that find returned, without loading it again.
  ResourceUsageCounter stored(configuration, found.front());
  EXPECT_EQ("hits", stored.getCounterID());
  // Zero is the nearest refused value, and the smallest 64-bit number shows that the check holds
  // at the far end.
  for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(limit);
    try {
      stored.setLimit(limit);
      ADD_FAILURE() << "accepted";
    } catch (const Xib::Util::Exception& e) {
      EXPECT_STREQ("Counter limit should be a positive decimal.", e.what());
    }
    EXPECT_EQ(10, stored.getLimit());
  }
  // The smallest and the largest accepted limit. The second call wins and is what the save stores.
  stored.setLimit(1);
  stored.setLimit(INT64_MAX);
  stored.setValue(4);
  const int id = stored.save();
  EXPECT_EQ(found.front()->getId(), id);  // updated in place
  ResourceUsageCounter back(configuration);
  ASSERT_TRUE(back.load(id));
  EXPECT_EQ(INT64_MAX, back.getLimit());
  EXPECT_EQ(4, back.getValue());
  // A plain counter value takes any limit.
  UsageCounter plain("x", "y");
  plain.setLimit(0);
  plain.setLimit(-5);
  EXPECT_EQ(-5, plain.getLimit());

  // A report id without a report row finds nothing.
  filter.reportID(report + 1000);
  // Emptied first, so that the counter found earlier is not taken for a result of this search.
  found.clear();
  finder.find(found, filter);
  EXPECT_TRUE(found.empty());
}

// Eight threads increment the counters of one resource, each load-change-save inside its own
// registry transaction: no increment is lost, through the counter row and through the report.
TEST_F(ResourceUsageTest, ConcurrentIncrementsAreNotLost) {
  const int reportId =
      addReport(site, 0, {counter("hits", "n", 0, 100), counter("bytes", "B", 0, 0)});
  ResourceUsageCounterDBOFilter filter;
  filter.reportID(reportId);
  ResourceUsageCounterDBOImp::List found;
  ResourceUsageCounterDBOImp(context).find(found, filter);
  ASSERT_EQ(2u, found.size());
  // The order of the two counters is not relied on; the id is picked by the counter's name.
  const int hitsId = found[0]->getCounterID() == "hits" ? found[0]->getId() : found[1]->getId();

  // Eight threads with ten rounds each must bring the counter from 0 to 80; a lower number means
  // an increment was lost.
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          // Opened before the load, so that reading and writing belong to one transaction.
          // Otherwise two threads could both read 5 and both write 6.
          Xib::Controller::Transaction transaction(configuration.getStorageDescriptor());
          ResourceUsageCounter counter(configuration);
          if (!counter.load(hitsId)) throw std::runtime_error("counter gone");
          counter.setValue(counter.getValue() + 1);
          counter.save();
          transaction.commit();
        } catch (...) {
          // An exception that left the thread's function would end the whole program, so failures
          // are counted here and checked after the join.
          ++failures;
        }
      }
      // The transaction context belongs to the thread, so each worker resets its own before it
      // ends.
      Xib::Controller::resetTransactionContext();
    });
  }
  // The lambdas use the locals of the test by reference, so all threads must have ended before the
  // results are read or the test returns.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(kThreads * kRounds,
            registry.queryInt("SELECT value FROM xib_resource_usage_counter WHERE id = " +
                              std::to_string(hitsId)));

  // Through the report: its counter set is rewritten on every save.
  threads.clear();
  // The same load is now put on the report. The old thread objects could be cleared because they
  // were joined.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          Xib::Controller::Transaction transaction(configuration.getStorageDescriptor());
          ResourceUsageReport report(configuration);
          if (!report.load(reportId)) throw std::runtime_error("report gone");
          // Elements of a set cannot be changed in place, so a new set is built from copies.
          // "hits" has to be copied along unchanged, since setCounters replaces the whole set.
          ResourceUsageReport::Counters next;
          for (const UsageCounter& c : report.getCounters()) {
            UsageCounter copy = c;
            if (copy.getName() == "bytes") copy.setValue(copy.getValue() + 1);
            next.insert(copy);
          }
          report.setCounters(next);
          report.save();
          transaction.commit();
        } catch (...) {
          ++failures;
        }
      }
      Xib::Controller::resetTransactionContext();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  // Looked up by report and name instead of by row id, because the counter rows were rewritten by
  // each save.
  EXPECT_EQ(kThreads * kRounds,
            registry.queryInt("SELECT value FROM xib_resource_usage_counter WHERE report_id = " +
                              std::to_string(reportId) + " AND counter_id = 'bytes'"));
  // The 80 from the first half must survive all the rewrites of the set made for "bytes".
  EXPECT_EQ(kThreads * kRounds,
            registry.queryInt("SELECT value FROM xib_resource_usage_counter WHERE report_id = " +
                              std::to_string(reportId) + " AND counter_id = 'hits'"));
}

TEST_F(ResourceUsageTest, RemovingAResourceTakesItsReportCountersAndLogs) {
  // Both resources get the same data, one report with two counters and two logs with two
  // parameters each, so whatever remains after the removal can be assigned to other.
  for (const Resource* resource : {&site, &other}) {
    addReport(*resource, 0, {counter("a", "n", 1, 1), counter("b", "n", 2, 2)});
    for (int i = 0; i < 2; ++i) {
      Xib::Registry::DBAccess::ResourceLogDBOImp log(context);
      log.setResourceID(resource->id);
      log.setContent("entry");
      log.addParameter({"p", "v"});
      log.addParameter({"q", "w"});
      log.save();
    }
  }
  Xib::Registry::DBAccess::ResourceDBOImp resource(context);
  ASSERT_TRUE(resource.load(site.uid));
  resource.remove();

  const std::string ofOther = std::to_string(other.id);
  // The total and the number for other are both 1: the report of site is gone and that of other
  // was not touched.
  EXPECT_EQ(1, count("xib_resource_usage_report"));
  EXPECT_EQ(1, count("xib_resource_usage_report", "resource_id = " + ofOther));
  EXPECT_EQ(2, count("xib_resource_usage_counter"));
  EXPECT_EQ(2, count("xib_resource_log", "resource_id = " + ofOther));
  EXPECT_EQ(2, count("xib_resource_log"));
  // Two logs of other with two parameters each make 4. The equal total shows that no parameter of
  // a removed log was left behind.
  EXPECT_EQ(4, count("xib_log_param"));
  EXPECT_EQ(4, count("xib_log_param",
                     "resource_log_id IN (SELECT id FROM xib_resource_log "
                     "WHERE resource_id = " +
                         ofOther + ")"));
}

}  // namespace
