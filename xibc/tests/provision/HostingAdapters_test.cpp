// Hosting resources and brokers seen through the provisioning interfaces, the broker that an
// application counts as, and the lookups and checks that provisioning steps share.
#include "korvel/testing/Descriptors.h"
#include "provision/ApplicationResourceBroker.h"
#include "xib/Hosting/Exception.h"
#include "xib/Hosting/ResourceBroker.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Provision/HostingResource.h"
#include "xib/Provision/HostingResourceBroker.h"
#include "xib/Provision/Utils.h"
#include "xib/Util/Exception.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using Xib::Provision::HostingResource;
using Xib::Provision::HostingResourceBroker;
using Xib::Provision::ResourceConfiguration;
using Strings = std::vector<std::string>;

// Returns the text of a `Xib::Util::Exception`, or a marker when nothing is raised. An exception
// of an unrelated type is not caught and fails the test, so a comparison with this result also
// checks the kind of exception.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Xib::Util::Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

// Records every call with its arguments, so the adapter's forwarding can be checked.
class RecordingResource : public Xib::Hosting::Resource {
 public:
  explicit RecordingResource(std::string id) : id_(std::move(id)) {}
  // Only the operations are recorded. The getters leave no entry, so the tests can read ids and
  // types without disturbing the expected list.
  mutable Strings calls;
  std::string id() const override { return id_; }
  // The type and the base type differ on purpose: an adapter that mixed up the two getters would
  // be noticed.
  std::string resourceType() const override { return "x.kind"; }
  std::string resourceBaseType() const override { return "x.base"; }
  boost::optional<Xib::Provision::ResourceDescriptor> resourceDescriptor() const override {
    return Xib::Provision::ResourceDescriptor{"<d/>"};
  }
  void provision(const ResourceConfiguration& c,
                 const boost::optional<std::string>& consumer) override {
    // A missing consumer is written as "-", which keeps `boost::none` apart from an empty consumer
    // text, where nothing would follow the space.
    calls.push_back("provision " + c.resourceType + " " + consumer.value_or("-"));
  }
  void configure(const ResourceConfiguration& c) override {
    calls.push_back("configure " + c.resourceType);
  }
  void disable() override { calls.push_back("disable"); }
  void enable() override { calls.push_back("enable"); }
  void unprovision(const boost::optional<std::string>& consumer) override {
    calls.push_back("unprovision " + consumer.value_or("-"));
  }
  std::string createBackup() override {
    calls.push_back("createBackup");
    return "bk-1";
  }
  void restoreBackup(const std::string& id) override {
    // Raised before the call is recorded. The id "broken" is the one way to make this resource
    // fail.
    if (id == "broken") throw Xib::Hosting::Exception(1000000, "panel failed", "try later");
    calls.push_back("restoreBackup " + id);
  }
  void removeBackup(const std::string& id) override { calls.push_back("removeBackup " + id); }

 private:
  std::string id_;
};

// A hosting broker whose answers the tests set. Both compatibility checks report `issuesToReport`
// whatever `answer` is, so a positive answer can come with issues, and the last resource and
// consumer received are kept for comparison.
class FakeHostingBroker : public Xib::Hosting::ResourceBroker {
 public:
  std::vector<Xib::Hosting::Issue> issuesToReport;
  bool answer = false;
  std::vector<boost::shared_ptr<Xib::Hosting::Resource>> existing;
  // Serves only to compare identity. It owns nothing, so the resource asked about must still be
  // alive when a test looks at it.
  const Xib::Hosting::Resource* lastAsked = nullptr;
  boost::optional<std::string> lastConsumer;

  bool isResourceConfigurationCompatible(
      const ResourceConfiguration&,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override {
    // Holds even when the caller's own list already has entries, as in the test of the issues'
    // order; the hosting's issues are then added to that list afterwards.
    EXPECT_TRUE(issues.empty()) << "the adapter hands the panel a list of its own";
    for (const auto& issue : issuesToReport) issues.push_back(issue);
    return answer;
  }
  Xib::Util::SharedList<Xib::Provision::ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& type) override {
    Xib::Util::SharedModifiableList<Xib::Provision::ResourceTemplate> list;
    // Echoes the requested type, which lets a test see that the argument arrived.
    list.push_back({type, "<t/>"});
    return list;
  }
  bool isResourceCompatibleWithConfiguration(
      const Xib::Hosting::Resource& resource, const ResourceConfiguration&,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override {
    lastAsked = &resource;
    for (const auto& issue : issuesToReport) issues.push_back(issue);
    return answer;
  }
  Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>
  getResourcesCompatibleWithConfiguration(const ResourceConfiguration&) override {
    Xib::Util::SharedModifiableList<boost::shared_ptr<Xib::Hosting::Resource>> list;
    // Empty pointers in `existing` are passed on as they are, so that the adapter's handling of
    // them can be tested.
    for (const auto& resource : existing) list.push_back(resource);
    return list;
  }
  boost::shared_ptr<Xib::Hosting::Resource> newResource(const ResourceConfiguration& c) override {
    // The type "none" plays a hosting that creates nothing.
    if (c.resourceType == "none") return nullptr;
    return boost::shared_ptr<Xib::Hosting::Resource>(new RecordingResource("new-1"));
  }
  bool resourceExists(const std::string& id) override { return id == "known"; }
  boost::shared_ptr<Xib::Hosting::Resource> getResource(
      const std::string& id, boost::optional<std::string> consumer) override {
    // Stored before the id is looked at, so a failed look-up updates it as well. The test needs
    // this to see that a later `boost::none` replaced an earlier consumer.
    lastConsumer = consumer;
    if (id != "known") return nullptr;
    return boost::shared_ptr<Xib::Hosting::Resource>(new RecordingResource(id));
  }
};

Xib::Hosting::Issue hostingIssue(int code, const std::string& message, const std::string& fix) {
  Xib::Hosting::Issue issue;
  issue.issueCode = code;
  issue.issueMessage = message;
  issue.repairMessage = fix;
  return issue;
}

TEST(HostingResourceTest, ForwardsEveryOperationAndSharesTheResource) {
  auto hosting = boost::make_shared<RecordingResource>("db-7");
  HostingResource adapter(hosting);
  ResourceConfiguration configuration;
  configuration.resourceType = "xib.database";

  EXPECT_EQ("db-7", adapter.id());
  EXPECT_EQ("x.kind", adapter.resourceType());
  EXPECT_EQ("x.base", adapter.resourceBaseType());
  ASSERT_TRUE(adapter.resourceDescriptor());
  EXPECT_EQ("<d/>", adapter.resourceDescriptor()->xml);
  // The same operation runs with and without a consumer, since both forms must reach the hosting
  // resource unchanged.
  adapter.provision(configuration, std::string("app-1"));
  adapter.provision(configuration, boost::none);
  adapter.configure(configuration);
  adapter.disable();
  adapter.enable();
  EXPECT_EQ("bk-1", adapter.createBackup());
  adapter.restoreBackup("bk-1");
  adapter.removeBackup("bk-1");
  adapter.unprovision(std::string("app-1"));
  // Compares the whole list, so an operation that is forwarded twice, left out or sent to a
  // different method fails, as does a change of order.
  EXPECT_EQ((Strings{"provision xib.database app-1", "provision xib.database -",
                     "configure xib.database", "disable", "enable", "createBackup",
                     "restoreBackup bk-1", "removeBackup bk-1", "unprovision app-1"}),
            hosting->calls);

  HostingResource copy(adapter);
  EXPECT_EQ(hosting, copy.hostingResource());
  // The three owners are `hosting`, `adapter` and `copy`. Copying an adapter shares the resource
  // and does not clone it.
  EXPECT_EQ(3, hosting.use_count());
}

// The exception is caught by its hosting type and its three parts are compared one by one: an
// adapter that turned it into an exception of another kind would lose the code or the repair text.
TEST(HostingResourceTest, ThePanelsExceptionPassesUnchanged) {
  HostingResource adapter(boost::make_shared<RecordingResource>("r"));
  try {
    adapter.restoreBackup("broken");
    // Without this line a call that returns normally would let the test pass without checking
    // anything.
    FAIL() << "no exception";
  } catch (const Xib::Hosting::Exception& e) {
    EXPECT_EQ(1000000, e.getErrorCode());
    EXPECT_EQ("panel failed", e.getErrorMessage());
    EXPECT_EQ("try later", e.getRepairMessage());
  }
}

TEST(HostingResourceTest, AnAdapterOverNothingRaisesInsteadOfCrashing) {
  // The braces matter: with parentheses the line would declare a function instead of an object.
  // Building an adapter over an empty pointer is allowed; the exception comes with the first use,
  // from a getter as well as from an operation.
  HostingResource empty{boost::shared_ptr<Xib::Hosting::Resource>()};
  EXPECT_NE("<no exception>", messageOf([&] { empty.id(); }));
  EXPECT_NE("<no exception>", messageOf([&] { empty.enable(); }));
}

TEST(HostingResourceBrokerTest, HostingIssuesFollowTheCallersIssues) {
  auto hosting = boost::make_shared<FakeHostingBroker>();
  // The second issue has an empty repair text, and the codes differ so that the order can be
  // followed below.
  hosting->issuesToReport = {hostingIssue(11, "quota reached", "buy more"),
                             hostingIssue(12, "server down", "")};
  HostingResourceBroker broker(hosting);
  ResourceConfiguration configuration;
  // The adapter stamps this type on the issues it takes over, because a hosting issue as built
  // here names no resource type.
  configuration.resourceType = Xib::Hosting::DATABASE_RESOURCE_TYPE;

  Xib::Util::SharedModifiableList<Xib::Provision::Issue> issues;
  // An issue that was in the list before the call. It has to stay first and keep its missing
  // resource type.
  Xib::Provision::Issue own;
  own.issueCode = 1;
  own.issueMessage = "own";
  issues.push_back(own);
  EXPECT_FALSE(broker.isResourceConfigurationCompatible(configuration, issues));

  HostingResource adapter(boost::make_shared<RecordingResource>("r"));
  hosting->answer = true;
  EXPECT_TRUE(broker.isResourceCompatibleWithConfiguration(adapter, configuration, issues));
  // The hosting broker is handed the resource inside the adapter, not the adapter itself.
  EXPECT_EQ(adapter.hostingResource().get(), hosting->lastAsked);

  // One issue of the caller's and two from each of the two checks make five. This is an ASSERT
  // because the loop below steps through exactly that many, and a shorter list would take the
  // iterator past its end.
  ASSERT_EQ(5u, issues.size());
  auto it = issues.begin();
  EXPECT_EQ("own", it->issueMessage);
  EXPECT_FALSE(it->resourceType);
  // The iterator moves before it is read, so the first round looks at the entry after "own". The
  // second check appends 11 and 12 again: equal issues are not merged.
  for (int expected : {11, 12, 11, 12}) {
    ++it;
    EXPECT_EQ(expected, it->issueCode);
    EXPECT_TRUE(it->isHostingIssue);
    EXPECT_EQ(Xib::Hosting::DATABASE_RESOURCE_TYPE, it->resourceType.value_or(""));
  }
  EXPECT_EQ("buy more", std::next(issues.begin())->repairMessage);
}

TEST(HostingResourceBrokerTest, OnlyHostingResourcesCanBeCheckedAgainstAConfiguration) {
  HostingResourceBroker broker(boost::make_shared<FakeHostingBroker>());
  // A class of the panel's own that is not an adapter.
  struct PanelResource : Xib::Provision::Resource {
    std::string id() const override { return ""; }
    std::string resourceType() const override { return ""; }
    std::string resourceBaseType() const override { return ""; }
    boost::optional<Xib::Provision::ResourceDescriptor> resourceDescriptor() const override {
      return boost::none;
    }
    void provision(const ResourceConfiguration&, const boost::optional<std::string>&) override {}
    void configure(const ResourceConfiguration&) override {}
    void disable() override {}
    void enable() override {}
    void unprovision(const boost::optional<std::string>&) override {}
    std::string createBackup() override { return ""; }
    void restoreBackup(const std::string&) override {}
    void removeBackup(const std::string&) override {}
  } panel;
  Xib::Util::SharedModifiableList<Xib::Provision::Issue> issues;
  const std::string message = messageOf([&] {
    broker.isResourceCompatibleWithConfiguration(panel, ResourceConfiguration(), issues);
  });
  // The message names the pointer type `const Xib::Provision::Resource*`, not the class of the
  // object passed. The text of `typeid` differs between compilers, hence the expected message is
  // put together here instead of written out.
  EXPECT_EQ(std::string("passed object of type ") + typeid(const Xib::Provision::Resource*).name() +
                " is not of hosting resource type",
            message);
  // The mismatch is raised as an exception and not reported as an issue of the resource.
  EXPECT_TRUE(issues.empty());
}

TEST(HostingResourceBrokerTest, ResourcesComeBackWrappedAndEmptyPointersStayEmpty) {
  auto hosting = boost::make_shared<FakeHostingBroker>();
  auto first = boost::make_shared<RecordingResource>("a");
  // The empty pointer sits in the middle to show that it keeps its place and that the entries
  // after it are still wrapped.
  hosting->existing = {first, nullptr, boost::make_shared<RecordingResource>("c")};
  HostingResourceBroker broker(hosting);
  ResourceConfiguration configuration;

  auto list = broker.getResourcesCompatibleWithConfiguration(configuration);
  ASSERT_EQ(3u, list.size());
  auto it = list.begin();
  // The list holds pointers to the general provisioning interface; the cast shows that the entry
  // is an adapter and gives access to the resource within.
  auto wrapped = boost::dynamic_pointer_cast<HostingResource>(*it);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(first, wrapped->hostingResource());
  // An empty pointer must not become an adapter over nothing: such an adapter would look present
  // to a caller testing the pointer and raise only when used.
  EXPECT_FALSE(*++it);
  EXPECT_EQ("c", (*++it)->id());

  EXPECT_EQ("new-1", broker.newResource(configuration)->id());
  configuration.resourceType = "none";
  EXPECT_FALSE(broker.newResource(configuration));

  EXPECT_TRUE(broker.resourceExists("known"));
  EXPECT_FALSE(broker.resourceExists("other"));
  EXPECT_EQ("known", broker.getResource("known", std::string("app-9"))->id());
  EXPECT_EQ("app-9", hosting->lastConsumer.value_or(""));
  EXPECT_FALSE(broker.getResource("other", boost::none));
  // The consumer was "app-9" after the previous look-up, so this shows that a missing consumer is
  // passed on as missing.
  EXPECT_FALSE(hosting->lastConsumer);

  auto templates = broker.getCompatibleResourceConfigurations("xib.mail.mailbox");
  ASSERT_EQ(1u, templates.size());
  EXPECT_EQ("xib.mail.mailbox", templates.begin()->resourceType);
}

// Both compatibility checks say yes without adding an issue, while the broker lists, creates and
// finds nothing. An empty and a filled configuration are tried to show that the answers do not
// depend on their content.
TEST(ApplicationResourceBrokerTest, FixedAnswersWhateverTheArguments) {
  Xib::Provision::ApplicationResourceBroker broker;
  ResourceConfiguration empty;
  ResourceConfiguration full;
  full.resourceType = Xib::Hosting::DATABASE_RESOURCE_TYPE;
  full.xml = "<db/>";
  full.properties.emplace("k", "v");
  HostingResource resource(boost::make_shared<RecordingResource>("r"));

  for (const ResourceConfiguration* configuration : {&empty, &full}) {
    Xib::Util::SharedModifiableList<Xib::Provision::Issue> issues;
    EXPECT_TRUE(broker.isResourceConfigurationCompatible(*configuration, issues));
    EXPECT_TRUE(broker.isResourceCompatibleWithConfiguration(resource, *configuration, issues));
    EXPECT_TRUE(issues.empty());
    EXPECT_TRUE(broker.getResourcesCompatibleWithConfiguration(*configuration).empty());
    EXPECT_FALSE(broker.newResource(*configuration));
  }
  // The same text serves as type, as id and as consumer, once empty and once a real resource type.
  for (const std::string& text : {std::string(), std::string("xib.database")}) {
    EXPECT_TRUE(broker.getCompatibleResourceConfigurations(text).empty());
    EXPECT_FALSE(broker.resourceExists(text));
    EXPECT_FALSE(broker.getResource(text, boost::none));
    EXPECT_FALSE(broker.getResource(text, text));
  }
}

// The leading digits are multiplied by the unit right after them: 60 for m, 3600 for h, 86400 for
// d. Text after the unit is ignored, so "10m30" gives 600. The result must fit a 32-bit int: 24855
// days are 2147472000 seconds, just below the limit of 2147483647, while 24856 days would be
// 2147558400 and give 0. Zero also stands for a missing unit, a sign, a space and a number too
// long to read, so a caller cannot tell "0h" from a malformed text.
TEST(ProvisionUtilsTest, PollIntervals) {
  struct Case {
    std::string text;
    int seconds;
  };
  for (const Case& c : std::vector<Case>{{"5m", 300},
                                         {"15m", 900},
                                         {"2h", 7200},
                                         {"1d", 86400},
                                         {"10m30", 600},
                                         {"", 0},
                                         {"90", 0},
                                         {"m", 0},
                                         {"0h", 0},
                                         {"-3m", 0},
                                         {" 5m", 0},
                                         {"5 m", 0},
                                         {"24855d", 2147472000},
                                         {"24856d", 0},
                                         {"24855h", 89478000},
                                         {"25000d", 0},
                                         {"99999999999999999999m", 0},
                                         {"x5m", 0}}) {
    // The text is printed in quotes so that an empty one or a leading space can be seen in a
    // failure message.
    EXPECT_EQ(c.seconds, Xib::Provision::pollIntervalSeconds(c.text)) << '"' << c.text << '"';
  }
}

TEST(ProvisionUtilsTest, ValidationFailuresBecomeOneMessage) {
  using Xib::Controller::Validation::SettingValidationResult;
  // A result made from an id alone counts as passed, and a list with only such results raises
  // nothing.
  EXPECT_EQ("<no exception>", messageOf([] {
              Xib::Provision::checkSettingValidationResults(
                  {SettingValidationResult("a"), SettingValidationResult("b")}, "bad");
            }));
  // The given text comes first, followed by one part for each failed setting in list order,
  // separated by "; ". The passed "ok" is left out, and the codes 2 and 3 do not appear in the
  // message.
  EXPECT_EQ(
      "invalid values; details for setting with id 'title': too long; details for setting with "
      "id 'admin_email': not an e-mail address",
      messageOf([] {
        Xib::Provision::checkSettingValidationResults(
            {SettingValidationResult("title", 2, "too long"), SettingValidationResult("ok"),
             SettingValidationResult("admin_email", 3, "not an e-mail address")},
            "invalid values");
      }));
}

TEST(ProvisionUtilsTest, ServicesAreFoundNestedOrNot) {
  const Xib::Meta::PackageInfo package =
      Xib::Meta::getPackageInfo(korvel::testing::descriptors::descriptorFile("package-1.2.xml"));
  // A service's resource type is this package-wide prefix followed by the service's own id. A
  // nested service gets no trace of its parent in it: the type of "catalog" does not mention
  // "shop".
  const std::string prefix = "xib::xib12::c2d4b7f0-1a9e-4a6b-bb3e-94e1d5f61200::";
  EXPECT_EQ(prefix + "admin", Xib::Provision::findServiceResourceType(package, "admin"));
  // "catalog" sits inside "shop".
  EXPECT_EQ(prefix + "catalog", Xib::Provision::findServiceResourceType(package, "catalog"));
  // The reverse look-up takes the full type, prefix included, and also reaches the nested service.
  EXPECT_EQ("catalog", Xib::Provision::findServiceByResourceType(package, prefix + "catalog").id());
  // Both look-ups raise when nothing matches instead of returning an empty result, and the message
  // quotes the text that was searched for.
  EXPECT_EQ("no service with id 'nope'",
            messageOf([&] { Xib::Provision::findServiceResourceType(package, "nope"); }));
  EXPECT_EQ("no service with resource type 'x.y'",
            messageOf([&] { Xib::Provision::findServiceByResourceType(package, "x.y"); }));
}

}  // namespace
