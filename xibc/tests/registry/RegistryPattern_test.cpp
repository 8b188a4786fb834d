// The common record pattern (handle, browser, browser filter, database filter, accessor)
// against the harness's server, through a small kind of the tests' own built with it exactly
// as the registry's kinds are.
#include "registry/RegistryPattern.h"

#include "RegistryTestUtil.h"
#include "ScratchRegistry.h"
#include "TestObjectDBO.h"
#include "rdbms/ASCursor.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Registry/RegistryObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace xibtest {
namespace {

using Xib::Controller::RegistryConfiguration;
using Xib::Registry::DBAccess::RdbmsContext;
using Xib::Registry::DBAccess::RdbmsDBOFactory;
namespace Pattern = Xib::Registry::Pattern;

// The type stored on each widget row. The query, the bulk removal and the row count of the fixture
// all select by it, which keeps rows of other types out of their results.
const char kKindType[] = "xib.pattern.test";

// ---- the kind: database filter, database object, handle, browser, accessor ---------------

class WidgetDBOFilter {
 public:
  WidgetDBOFilter();
  WidgetDBOFilter& UID(const std::string& uid);
  WidgetDBOFilter& enabled(bool enabled);
  WidgetDBOFilter& tagValue(const std::string& name, const std::string& value);
  bool hasUID() const;
  std::string getUID() const;
  bool hasEnabled() const;
  bool getEnabled() const;
  bool hasTagValues() const;
  std::map<std::string, std::string> getTagValues() const;

  struct Impl;

 private:
  // Copying a filter copies this pointer, so the copies share their criteria: a value set through
  // one is seen through all of them.
  std::shared_ptr<Impl> impl_;
};

struct WidgetDBOFilter::Impl {
  Pattern::Criterion<std::string> UID;
  Pattern::Criterion<bool> enabled;
  Pattern::TagValues tagValues;
};

WidgetDBOFilter::WidgetDBOFilter() : impl_(std::make_shared<Impl>()) {}
// These macros supply the members declared above. The name in the third place forms the has and
// get methods, so enabled and Enabled give the setter enabled with hasEnabled and getEnabled.
XIB_DBO_FILTER_CRITERION(WidgetDBOFilter, UID, UID, const std::string&)
XIB_DBO_FILTER_CRITERION(WidgetDBOFilter, enabled, Enabled, bool)
XIB_DBO_FILTER_TAG_VALUES(WidgetDBOFilter)

// Failures the tests inject into the next database operations of the kind.
struct Faults {
  std::string saveMessage;    // save throws Xib::Util::Exception after its insert
  bool saveUnknown = false;   // save throws std::runtime_error after its insert
  std::string removeMessage;  // remove throws Xib::Util::Exception
  int queryFailsAfter = -1;   // query throws after appending this many objects
};
// Shared by all widget objects of the process. The fixture resets it before and after each test,
// so a fault set by one test cannot reach the next.
Faults faults;

// Adds to the test object what the pattern needs of a kind's database object: a query that fills a
// list, a removal of all records, and direct access to the UID and tags. Save and remove first
// look for an injected fault and otherwise pass on to the base class.
class WidgetDBO : public TestObjectDBO {
 public:
  using List = std::vector<std::shared_ptr<WidgetDBO>>;
  using Tags = Xib::Registry::RegistryObjectDBO::Tags;

  explicit WidgetDBO(const RdbmsContext& context)
      : TestObjectDBO(context, kKindType), context_(context) {}

  const std::string& getUID() const { return part.getUID(); }
  const Tags& getTags() { return part.getTags(); }
  void addTag(const Xib::Registry::RegistryObjectDBO::Tag& tag) { part.addTag(tag); }
  void clearTags() { part.clearTags(); }

  std::int32_t save() {
    // The faulty path inserts the object before it throws, so there is a written row that the
    // rollback has to undo. It runs through runGuarded to get the same log lines and rollback as a
    // real save. If both save faults are set, the unknown exception wins.
    if (!faults.saveMessage.empty() || faults.saveUnknown) {
      RdbmsSession session = context_.getSession();
      Xib::Registry::DBAccess::runGuarded(context_, session, "WidgetDBOImp", "save",
                                          [this](RdbmsSession& s) {
                                            part.insert(s);
                                            if (faults.saveUnknown) throw std::runtime_error("x");
                                            XIB_THROW(faults.saveMessage);
                                          });
    }
    return TestObjectDBO::save();
  }

  void remove() {
    // Thrown before the database is touched and outside runGuarded, so the only log lines are
    // those of the handle.
    if (!faults.removeMessage.empty()) XIB_THROW(faults.removeMessage);
    TestObjectDBO::remove();
  }

  // Appends to the list and does not clear it, so a repeated query lists its matches again, and
  // objects found before a failure stay in it. Type, UID and enabled are tested by the server;
  // tags are compared here after loading each object.
  void query(List& found, const WidgetDBOFilter& filter) {
    RdbmsSession session = context_.getSession();
    // The table both names the columns for the statement and receives the values of the row last
    // fetched.
    Xib::Registry::DBAccess::RegistryObjectTable row(session);
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << row.columns.uid;
    // Always present, so that an empty filter still means all widgets and not all registry
    // objects. The other criteria are joined to it with and.
    rdbms::ASExpression condition =
        Xib::Registry::DBAccess::attributeEquals(row.columns.type, kKindType);
    if (filter.hasUID()) {
      condition = condition && Xib::Registry::DBAccess::attributeEquals(row.columns.uid,
                                                                        filter.getUID().c_str());
    }
    if (filter.hasEnabled()) {
      condition = condition && Xib::Registry::DBAccess::attributeEquals(
                                   row.columns.enabled, filter.getEnabled() ? "y" : "n");
    }
    cursor.Project().where(condition);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    // All UIDs are collected before the first object is loaded, so no load runs between two
    // fetches of the cursor. The order is whatever the server returns, since none is requested.
    std::vector<std::string> uids;
    while (cursor.Fetch() == 1) uids.push_back(row.values.uid.value());
    const auto wanted = filter.getTagValues();
    int appended = 0;
    for (const std::string& uid : uids) {
      // Checked ahead of each candidate. With a limit of 2 and three matching records, two are
      // appended and the third turn throws; with only two records the loop would end without a
      // failure. The default of -1 turns it off.
      if (faults.queryFailsAfter >= 0 && appended == faults.queryFailsAfter) {
        XIB_THROW("query failed");
      }
      auto object = std::make_shared<WidgetDBO>(context_);
      object->load(uid);
      bool matches = true;
      // Each wanted name and value must occur among the object's tags. Further tags and duplicates
      // do no harm, and with nothing wanted every object matches.
      for (const auto& tag : wanted) {
        bool present = false;
        for (const auto& have : object->getTags()) {
          present = present || (have.first == tag.first && have.second == tag.second);
        }
        matches = matches && present;
      }
      if (!matches) continue;
      found.push_back(object);
      ++appended;
    }
  }

  void removeAll() {
    RdbmsSession session = context_.getSession();
    session.asSession().Execute("DELETE FROM xib_registry_object WHERE type = '" +
                                std::string(kKindType) + "'");
    // Within an enclosing transaction this is not final: the last part of the RemoveAll test rolls
    // the deletion back after the call.
    session.commit();
  }

 private:
  // Kept by the class itself because query and removeAll open sessions from it and query builds
  // the found objects on it.
  RdbmsContext context_;
};

// A handle over a shared body. Copies refer to the same database object, so a change or a save
// through one of them shows in the others.
class Widget : public Xib::Registry::RegistryObject {
 public:
  explicit Widget(const RegistryConfiguration& configuration);
  // Wraps an existing database object instead of creating one. A null pointer is refused with an
  // exception.
  Widget(const RegistryConfiguration& configuration, const std::shared_ptr<WidgetDBO>& dbo);

  const std::string& getUID() const override;
  const std::string& getType() const override;
  Tags getTags() const override;
  void addTags(const Tags& tags) override;
  void setTags(const Tags& tags) override;
  void clearTags() override;
  bool isEnabled() const override;
  void disable();
  bool load(const std::string& uid);
  // Returns the UID of the record, which for a widget saved for the first time is how the caller
  // learns it.
  std::string save();
  void remove();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class WidgetBrowser {
 public:
  class Filter {
   public:
    Filter();
    Filter& UID(const std::string& uid);
    Filter& enabled(bool enabled);
    Filter& tagValue(const std::string& name, const std::string& value);
    const WidgetDBOFilter& getDBOFilter() const;
    class Impl;

   private:
    std::shared_ptr<Impl> impl_;
  };

  WidgetBrowser(const RegistryConfiguration& configuration, const Filter& filter);
  // Runs the query and places the browser on the first match. Until it is called there is nothing
  // to step through, and calling it again adds the matches to those already listed.
  void browse();
  bool hasNext() const;
  // Moves the position although it is const, as reset does, because the position lives in the
  // shared body. Past the last object it throws.
  Widget next() const;
  void reset() const;
  const std::vector<std::string>& getUIDs() const;

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

struct WidgetAccessor {
  static void removeAll(const RegistryConfiguration& configuration);
};

// What the pattern's templates are told about a kind: its classes, the names used in messages, and
// how to make a new database object. The member names are the contract with the templates.
struct WidgetKind : Pattern::KindDefaults {
  using Handle = Widget;
  using DBO = WidgetDBO;
  using Filter = WidgetBrowser::Filter;
  // Prefixes the handle's log lines, as in Widget::Impl::save.
  static constexpr const char* className = "Widget";
  // Together with the line number below, this is the position reported when next runs past the
  // end: the debug text becomes [Registry\WidgetBrowser:77].
  static constexpr const char* browserSource = "Registry\\WidgetBrowser";
  static constexpr int browserNextLine = 77;
  static std::shared_ptr<DBO> newDBO(const RegistryConfiguration& configuration) {
    // The cast is to a reference, so a configuration whose factory is of another class raises
    // std::bad_cast here instead of going on with a null pointer.
    const auto& factory = dynamic_cast<const RdbmsDBOFactory&>(*configuration.getDBOFactory());
    return std::make_shared<WidgetDBO>(factory.getContext());
  }
};

class WidgetBrowser::Filter::Impl : public Pattern::BrowserFilterImpl<WidgetDBOFilter> {};
WidgetBrowser::Filter::Filter() : impl_(std::make_shared<Impl>()) {}
const WidgetDBOFilter& WidgetBrowser::Filter::getDBOFilter() const { return impl_->dboFilter; }
XIB_BROWSER_FILTER_CRITERION(WidgetBrowser::Filter, UID, const std::string&)
XIB_BROWSER_FILTER_CRITERION(WidgetBrowser::Filter, enabled, bool)
XIB_BROWSER_FILTER_TAG_VALUE(WidgetBrowser::Filter)

class Widget::Impl : public Pattern::HandleImpl<WidgetDBO> {
 public:
  using HandleImpl::HandleImpl;
};
Widget::Widget(const RegistryConfiguration& configuration)
    : impl_(std::make_shared<Impl>(configuration, WidgetKind::newDBO(configuration))) {}
Widget::Widget(const RegistryConfiguration& configuration, const std::shared_ptr<WidgetDBO>& dbo)
    : impl_(std::make_shared<Impl>(configuration, dbo)) {}
// Returns a reference into the database object, so it must not be used after the last handle
// sharing that object is gone.
const std::string& Widget::getUID() const { return impl_->dbo->getUID(); }
const std::string& Widget::getType() const { return impl_->dbo->part.getType(); }
Widget::Tags Widget::getTags() const { return impl_->getTags(); }
void Widget::addTags(const Tags& tags) { impl_->addTags(tags); }
void Widget::setTags(const Tags& tags) { impl_->setTags(tags); }
void Widget::clearTags() { impl_->clearTags(); }
// Read from and, in disable, written to the object in memory. The stored row changes only with the
// next save.
bool Widget::isEnabled() const { return impl_->dbo->part.isEnabled(); }
void Widget::disable() { impl_->dbo->part.disable(); }
bool Widget::load(const std::string& uid) { return impl_->load(uid); }
std::string Widget::save() { return impl_->save(WidgetKind::className); }
void Widget::remove() { impl_->remove(WidgetKind::className); }

class WidgetBrowser::Impl : public Pattern::BrowserImpl<WidgetKind> {
 public:
  using BrowserImpl::BrowserImpl;
};
WidgetBrowser::WidgetBrowser(const RegistryConfiguration& configuration, const Filter& filter)
    : impl_(std::make_shared<Impl>(configuration, filter)) {}
void WidgetBrowser::browse() { impl_->browse(); }
bool WidgetBrowser::hasNext() const { return impl_->hasNext(); }
Widget WidgetBrowser::next() const { return impl_->next(); }
void WidgetBrowser::reset() const { impl_->reset(); }
const std::vector<std::string>& WidgetBrowser::getUIDs() const { return impl_->listedUIDs(); }

void WidgetAccessor::removeAll(const RegistryConfiguration& configuration) {
  Pattern::removeAll<WidgetKind>(configuration);
}

// ---- the tests ----------------------------------------------------------------------------

using Tags = Xib::Registry::RegistryObject::Tags;
using Rows = std::vector<std::vector<std::string>>;

class RegistryPatternTest : public ::testing::Test {
 protected:
  void SetUp() override { faults = Faults(); }
  void TearDown() override {
    faults = Faults();
    Xib::Controller::resetTransactionContext();
  }

  // Creates and saves one enabled widget with the given tags and returns its UID, without keeping
  // the handle.
  std::string saved(const Tags& tags = {}) {
    Widget widget(configuration);
    widget.setTags(tags);
    return widget.save();
  }

  std::vector<std::string> walk(WidgetBrowser& browser) {
    std::vector<std::string> uids;
    // The limit of 100 steps turns a browser that never reaches its end into a failed comparison
    // instead of a test that hangs.
    for (int i = 0; browser.hasNext() && i < 100; ++i) uids.push_back(browser.next().getUID());
    return uids;
  }

  // Counts through the registry's own queries, which do not see rows of a transaction still open
  // in a test. That is how the tests tell saved from committed.
  long long widgets() {
    return registry.queryInt(
        std::string("SELECT COUNT(*) FROM xib_registry_object WHERE type = '") + kKindType + "'");
  }

  // Declared first because the configuration is made from it.
  ScratchRegistry registry;
  RegistryConfiguration configuration = configurationFor(registry);
};

TEST_F(RegistryPatternTest, CopiesOfAHandleShareTheRecord) {
  Widget first(configuration);
  Widget second = first;
  second.addTags({{"k", "v"}});
  first.disable();
  EXPECT_FALSE(second.isEnabled());
  // One save through either copy writes the tag set through the second and the disabled state set
  // through the first.
  const std::string uid = second.save();
  EXPECT_EQ(first.getUID(), uid);
  EXPECT_EQ(first.save(), uid);  // the second save updates the same record
  EXPECT_EQ(widgets(), 1);
  EXPECT_EQ(registry.queryText("SELECT enabled FROM xib_registry_object WHERE uid = '" + uid + "'"),
            "n");
  EXPECT_EQ(first.getType(), kKindType);
}

TEST_F(RegistryPatternTest, TagsKeepDuplicatesAndSetTagsReplaces) {
  Widget widget(configuration);
  widget.addTags({{"k", "1"}, {"k", "1"}});
  // Adds to the two tags already there, duplicates included, giving three in all.
  widget.addTags({{"k", "2"}});
  const std::string uid = widget.save();
  Widget loaded(configuration);
  ASSERT_TRUE(loaded.load(uid));
  EXPECT_EQ(loaded.getTags(), (Tags{{"k", "1"}, {"k", "1"}, {"k", "2"}}));
  EXPECT_EQ(widget.getTags(), loaded.getTags());

  // An empty list replaces the loaded tags, and the save must then delete the stored ones.
  loaded.setTags({});
  loaded.save();
  Widget again(configuration);
  ASSERT_TRUE(again.load(uid));
  EXPECT_TRUE(again.getTags().empty());
  EXPECT_FALSE(Widget(configuration).load(::createGUID()));
}

TEST_F(RegistryPatternTest, AFailedSaveLogsRollsBackAndRethrows) {
  struct Case {
    bool unknown;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {false,
       {"WidgetDBOImp::save catch Xib Controller exception:boom", "Session rollback",
        "Widget::Impl::save catch Xib Controller exception:boom", "Transaction rollback"}},
      {true,
       {"WidgetDBOImp::save catch uknown exception", "Session rollback",
        "Widget::Impl::save catch uknown exception", "Transaction rollback"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unknown);
    // Exactly one of the two faults is set in each turn, since save would prefer the unknown one.
    faults.saveMessage = c.unknown ? "" : "boom";
    faults.saveUnknown = c.unknown;
    Widget widget(configuration);
    widget.addTags({{"t", "v"}});
    LogCapture log;
    if (c.unknown) {
      EXPECT_THROW(widget.save(), std::runtime_error);
    } else {
      EXPECT_EQ(xibMessageOf([&] { widget.save(); }), "boom");
    }
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_EQ(widgets(), 0);
    // Checked as well as the widget row, so that no tag can be left behind without its object.
    EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_registry_object_tag"), 0);
  }
}

TEST_F(RegistryPatternTest, AFailedRemoveLogsAndKeepsTheRecord) {
  Widget widget(configuration);
  const std::string uid = widget.save();
  faults.removeMessage = "no";
  LogCapture log;
  EXPECT_EQ(xibMessageOf([&] { widget.remove(); }), "no");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"Widget::Impl::remove catch Xib Controller exception:no",
                                      "Transaction rollback"}));
  EXPECT_EQ(widgets(), 1);
  // With the fault gone, the same handle can still remove the record: a failed removal does not
  // turn the object transient.
  faults.removeMessage.clear();
  widget.remove();
  EXPECT_EQ(widgets(), 0);
}

TEST_F(RegistryPatternTest, SaveInsideAnOuterTransactionWaitsForItsCommit) {
  // The outer transaction is opened the way the registry's callers open theirs: over the
  // configuration's own parameters.
  const Xib::Controller::Registry::StorageDescriptor descriptor(configuration.getDBParams());
  std::string uid;
  {
    Xib::Controller::Transaction outer(descriptor);
    Widget widget(configuration);
    uid = widget.save();
    // The save has returned a UID, but its row is not visible outside the outer transaction until
    // the commit below.
    EXPECT_EQ(widgets(), 0);
    outer.commit();
  }
  EXPECT_EQ(widgets(), 1);
  {
    Xib::Controller::Transaction outer(descriptor);
    Widget(configuration).save();
    outer.rollback();
  }
  EXPECT_EQ(widgets(), 1);
  // A failed save inside the outer transaction makes it rollback-only.
  {
    Xib::Controller::Transaction outer(descriptor);
    Widget(configuration).save();
    faults.saveMessage = "boom";
    EXPECT_THROW(Widget(configuration).save(), Xib::Util::Exception);
    // The widget saved just before the failure goes too, which is why the count after this block
    // is still the 1 from the first commit.
    EXPECT_THROW(outer.commit(), Xib::Util::Exception);
  }
  EXPECT_EQ(widgets(), 1);
}

TEST_F(RegistryPatternTest, BrowserBeforeBrowseAndWithoutMatches) {
  // A new GUID matches no record. The temporary filter may go away after this line, as the browser
  // works with the shared criteria.
  WidgetBrowser browser(configuration, WidgetBrowser::Filter().UID(::createGUID()));
  EXPECT_FALSE(browser.hasNext());
  // The first round finds the browser not yet browsed, the second finds it after a browse without
  // matches; next must fail alike in both.
  for (int round = 0; round < 2; ++round) {
    try {
      browser.next();
      ADD_FAILURE() << "next did not throw";
    } catch (const Xib::Util::Exception& e) {
      EXPECT_STREQ(e.what(), "Browser is already placed on the last object.");
      EXPECT_STREQ(e.debug_info(), "[Registry\\WidgetBrowser:77]");
    }
    // Gives the registry a widget that the filter has to leave out, so an empty result is not just
    // the result of an empty table.
    saved();
    browser.browse();
    EXPECT_TRUE(browser.getUIDs().empty());
    EXPECT_FALSE(browser.hasNext());
  }
}

TEST_F(RegistryPatternTest, BrowserStepsResetsAndAppends) {
  const std::vector<std::string> all = {saved(), saved(), saved()};
  WidgetBrowser browser(configuration, WidgetBrowser::Filter());
  browser.browse();
  std::vector<std::string> uids = browser.getUIDs();
  // The query asks for no order, so what was found is compared with what was saved after sorting
  // both. The walk further down is compared unsorted, because it must follow the browser's own
  // list.
  std::sort(uids.begin(), uids.end());
  std::vector<std::string> expected = all;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(uids, expected);
  const std::vector<std::string> first = walk(browser);
  EXPECT_EQ(first, browser.getUIDs());
  EXPECT_THROW(browser.next(), Xib::Util::Exception);
  browser.reset();
  EXPECT_EQ(walk(browser), first);

  // A second browse appends every match again and starts over.
  browser.browse();
  // The three matches of the first browse and the same three again.
  EXPECT_EQ(browser.getUIDs().size(), 6u);
  EXPECT_EQ(walk(browser).size(), 6u);

  // A handle from next shares its body with the stored one.
  browser.reset();
  Widget widget = browser.next();
  widget.addTags({{"seen", "1"}});
  browser.reset();
  // The tag was added to a handle and never saved, so seeing it here proves that both handles
  // share one object and that reset does not read it again.
  EXPECT_EQ(browser.next().getTags().size(), 1u);

  // Copies of a browser share it.
  WidgetBrowser copy = browser;
  copy.reset();
  EXPECT_TRUE(browser.hasNext());
}

TEST_F(RegistryPatternTest, FilterCriteriaAreSharedWithTheBrowser) {
  const std::string tagged = saved({{"color", "red"}, {"size", "L"}});
  const std::string other = saved({{"color", "blue"}});
  Widget disabled(configuration);
  disabled.disable();
  const std::string off = disabled.save();

  // The criteria live in a body shared by this filter, its copy and the browser. The browser looks
  // at them when it browses, not when it is made.
  WidgetBrowser::Filter filter;
  WidgetBrowser::Filter copy = filter;
  WidgetBrowser browser(configuration, filter);
  // Set after the browser was made, through a copy of the filter it was given.
  copy.tagValue("color", "blue").tagValue("color", "red").tagValue("size", "L");
  browser.browse();
  // The second color replaces the first instead of joining it, and both remaining tags must match.
  // Only the red record of size L has them.
  EXPECT_EQ(browser.getUIDs(), std::vector<std::string>{tagged});

  struct Case {
    WidgetBrowser::Filter filter;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases;
  cases.push_back({WidgetBrowser::Filter().enabled(false), {off}});
  cases.push_back({WidgetBrowser::Filter().UID(other), {other}});
  cases.push_back({WidgetBrowser::Filter().UID(other).UID(tagged), {tagged}});
  // Criteria are combined with and: the record with this UID is disabled, so asking for an enabled
  // one finds nothing.
  cases.push_back({WidgetBrowser::Filter().UID(off).enabled(true), {}});
  cases.push_back({WidgetBrowser::Filter().tagValue("color", "blue").enabled(true), {other}});
  for (const Case& c : cases) {
    WidgetBrowser each(configuration, c.filter);
    each.browse();
    EXPECT_EQ(each.getUIDs(), c.expected);
  }
}

TEST_F(RegistryPatternTest, DatabaseFilterStartsUnsetAndReplacesValues) {
  WidgetDBOFilter filter;
  EXPECT_FALSE(filter.hasUID());
  EXPECT_EQ(filter.getUID(), "");
  EXPECT_FALSE(filter.hasEnabled());
  EXPECT_FALSE(filter.hasTagValues());
  // Copied while nothing is set, so the values checked below can have reached it only through the
  // shared body.
  WidgetDBOFilter shared = filter;
  filter.UID("a").UID("b").enabled(false).tagValue("x", "1").tagValue("x", "2").tagValue("y", "");
  EXPECT_TRUE(shared.hasUID());
  EXPECT_EQ(shared.getUID(), "b");
  // Whether a criterion is set is kept apart from its value: false counts as set, just as the
  // empty value of tag y is kept.
  EXPECT_TRUE(shared.hasEnabled());
  EXPECT_FALSE(shared.getEnabled());
  EXPECT_EQ(shared.getTagValues(), (std::map<std::string, std::string>{{"x", "2"}, {"y", ""}}));
}

TEST_F(RegistryPatternTest, AFailingBrowseKeepsWhatItFound) {
  saved();
  saved();
  saved();
  WidgetBrowser browser(configuration, WidgetBrowser::Filter());
  // Three widgets are saved, so the query fails on its third turn with two objects already in the
  // list.
  faults.queryFailsAfter = 2;
  EXPECT_EQ(xibMessageOf([&] { browser.browse(); }), "query failed");
  EXPECT_EQ(browser.getUIDs().size(), 2u);
  // The browser can be stepped through after the exception, over the two objects that were found.
  EXPECT_EQ(walk(browser).size(), 2u);
}

TEST_F(RegistryPatternTest, RemoveAllDeletesEveryRecordOfTheKindOnly) {
  saved();
  saved();
  // A record of another type, written by SQL, which the removal must leave as the only row.
  registry.execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + ::createGUID() +
                   "', 'xib.package')");
  WidgetAccessor::removeAll(configuration);
  EXPECT_EQ(widgets(), 0);
  EXPECT_EQ(registry.queryInt("SELECT COUNT(*) FROM xib_registry_object"), 1);
  // Inside a transaction it joins it.
  saved();
  {
    Xib::Controller::Transaction outer(
        Xib::Controller::Registry::StorageDescriptor(configuration.getDBParams()));
    WidgetAccessor::removeAll(configuration);
    outer.rollback();
  }
  // The rollback brings back the widget that removeAll had deleted inside the outer transaction.
  EXPECT_EQ(widgets(), 1);
}

TEST_F(RegistryPatternTest, AHandleNeedsADatabaseObject) {
  // The null pointer becomes an empty shared pointer, which the constructor rejects at once
  // instead of leaving the first use of the handle to fail.
  EXPECT_EQ(xibMessageOf([&] { Widget(configuration, nullptr); }),
            "A registry record needs a database object.");
}

}  // namespace
}  // namespace xibtest
