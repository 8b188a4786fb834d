// Value semantics of the registry's exported handle types: what a copy, an assignment and a
// destruction do, for the handles, the value records and the abstract interfaces.
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Controller/StorageDescriptor.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/ApplicationDBOFilter.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/PackageConfigurationDBOFilter.h"
#include "xib/Registry/PackageDBO.h"
#include "xib/Registry/PackageService.h"
#include "xib/Registry/PackageServiceDBO.h"
#include "xib/Registry/Property.h"
#include "xib/Registry/RegistryObject.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceRequirement.h"
#include "xib/Registry/ResourceRequirementBrowser.h"
#include "xib/Registry/ResourceRequirementDBO.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using Xib::Controller::Registry;
using Xib::Controller::RegistryConfiguration;
using Xib::Registry::Property;
using Xib::Registry::PropertySet;
using Xib::Registry::RegistryObject;
using Descriptor = Xib::Controller::Registry::StorageDescriptor;

// A handle is one shared pointer; an interface is its virtual table only.
static_assert(sizeof(Property) == sizeof(std::shared_ptr<void>), "Property is one pointer pair");
static_assert(sizeof(Registry) == sizeof(std::shared_ptr<void>), "Registry is one pointer pair");
static_assert(sizeof(RegistryConfiguration) == sizeof(std::shared_ptr<void>),
              "RegistryConfiguration is one pointer pair");
// A data member added to the interface would make it larger than its one table pointer and stop
// the build here.
static_assert(sizeof(RegistryObject) == sizeof(void*), "RegistryObject is its table only");
static_assert(std::is_abstract<RegistryObject>::value, "RegistryObject is abstract");
// The last test deletes a record through a pointer to this interface, which is undefined behaviour
// without a virtual destructor.
static_assert(std::has_virtual_destructor<RegistryObject>::value, "virtual destructor");
// An exception leaving a destructor during stack unwinding ends the program through
// std::terminate, so this is checked at compile time for each type.
static_assert(std::is_nothrow_destructible<Property>::value &&
                  std::is_nothrow_destructible<PropertySet>::value &&
                  std::is_nothrow_destructible<Registry>::value &&
                  std::is_nothrow_destructible<Descriptor>::value &&
                  std::is_nothrow_destructible<RegistryConfiguration>::value,
              "destructors never throw");

TEST(ExportedTypesTest, EmptyHandlesMayBeCopiedAssignedAndDestroyed) {
  {
    const Property empty;
    Property copy = empty;
    Property other("named");
    other = copy;  // now empty as well
    // Rebinding one handle must not reach the others: "empty" stays empty and is copied from again
    // below, which also drops the "x" body.
    copy = Property("x");
    EXPECT_EQ(copy.getName(), "x");
    copy = empty;
  }
  {
    const Registry empty;
    Registry copy = empty;
    Registry other;
    other = copy;
    other = other;
    // Eight more handles from one source; clearing the vector destroys them while "empty", "copy"
    // and "other" are still alive.
    std::vector<Registry> many(8, copy);
    many.clear();
  }
}

TEST(ExportedTypesTest, HandleAssignmentSharesAndSelfAssignmentKeeps) {
  Property a("a");
  a.appendValue("1");
  Property b("b");
  // Drops the "b" body and binds b to a's body, so the value appended through b next is counted
  // through a: one value plus one gives 2.
  b = a;
  b.appendValue("2");
  EXPECT_EQ(a.size(), 2u);
  Property& same = a;
  // "same" is another name for a, so the handle is assigned to itself. An assignment that let go
  // of its own body before taking the source's would lose the name and both values.
  a = same;
  EXPECT_EQ(a.getName(), "a");
  EXPECT_EQ(a.size(), 2u);

  // The body lives as long as any handle: the source's end does not end it.
  auto source = std::make_unique<RegistryConfiguration>();
  source->setPackageRepositoryPath("/repo");
  RegistryConfiguration kept;
  kept = *source;
  // Destroys the handle that made the body, which leaves "kept" as its sole owner; the path must
  // still be readable through it.
  source.reset();
  EXPECT_EQ(kept.getPackageRepositoryPath(), "/repo");
  RegistryConfiguration& self = kept;
  kept = self;
  EXPECT_EQ(kept.getPackageRepositoryPath(), "/repo");
}

// Copying, assigning and destroying handles on one body from several threads at once.
TEST(ExportedTypesTest, HandlesOnOneBodyAcrossThreads) {
  Property shared("shared");
  shared.appendValue("v");
  RegistryConfiguration configuration;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The threads only read the two captured handles, as sources of copies, and never write the
    // values behind them. What they change concurrently is the count of owners, and each thread
    // keeps its copies in vectors of its own.
    threads.emplace_back([&shared, &configuration] {
      std::vector<Property> copies;
      std::vector<RegistryConfiguration> configurations;
      for (int i = 0; i < 2000; ++i) {
        copies.push_back(shared);
        configurations.push_back(configuration);
        // Runs for i = 0, 3, 6 and so on. At i = 0 each vector holds one element, so front and
        // back are the same handle and this is a self-assignment; later it assigns between two
        // handles on one body.
        if (i % 3 == 0) {
          copies.front() = copies.back();
          configurations.front() = configurations.back();
        }
        // The 17th copy triggers the erase, which brings the count back to 16. Each round from
        // then on creates and destroys handles, and the last 16 go when the thread's function
        // ends.
        if (copies.size() > 16) {
          copies.erase(copies.begin());
          configurations.erase(configurations.begin());
        }
      }
    });
  }
  // Joining comes before the checks so that no thread still uses the captured locals; destroying a
  // std::thread that is still joinable would also end the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.getValue(0), "v");
  EXPECT_EQ(configuration.maxAllowedMetaInfoCacheLength(), 1024u);
}

TEST(ExportedTypesTest, PropertySetsCopyMembershipAndShareMembers) {
  PropertySet source;
  source.insert(Property("a").appendValue("1"));
  source.insert(Property("b"));
  PropertySet assigned;
  assigned.insert(Property("old"));
  // Assignment replaces the membership instead of merging it: "old" is gone, and looking it up
  // gives null.
  assigned = source;
  EXPECT_EQ(assigned.size(), 2u);
  EXPECT_EQ(assigned.get("old"), nullptr);
  // Removes "a", the first member, so "b" is still there for the lookup below. Neither this nor
  // the insert of "c" may change the source's own membership.
  assigned.erase(assigned.begin());
  assigned.insert(Property("c"));
  EXPECT_EQ(source.size(), 2u);
  EXPECT_EQ(source.get("c"), nullptr);
  // The member is a handle whose body both sets refer to, so a value appended through one set is
  // read through the other. "b" had no values, so the new one is at index 0.
  assigned.get("b")->appendValue("through the copy");
  EXPECT_EQ(source.get("b")->getValue(0), "through the copy");
  PropertySet& self = source;
  source = self;
  EXPECT_EQ(source.size(), 2u);
  EXPECT_EQ(source.get("a")->getValue(0), "1");
}

TEST(ExportedTypesTest, StorageDescriptorsAreValues) {
  Descriptor a(Descriptor::Parameters{{"DSN", "one"}, {"Database", "d"}});
  Descriptor b(Descriptor::Parameters{{"Host", "h"}});
  b = a;
  EXPECT_EQ(b.getDatabaseParameters(), a.getDatabaseParameters());
  EXPECT_EQ(b.id(), "one");
  EXPECT_EQ(b.connectionKey(), a.connectionKey());
  // Unlike the handles above, b keeps its own id and parameters when the descriptor it was
  // assigned from gets new ones.
  a = Descriptor(Descriptor::Parameters{{"Host", "other"}});
  EXPECT_EQ(b.id(), "one");
  EXPECT_EQ(b.getDatabaseParameters().at("Database"), "d");
  // A separate value taken before the self-assignment, so the checks compare b with its earlier
  // state and not with itself.
  const Descriptor copy(b);
  Descriptor& self = b;
  b = self;
  EXPECT_EQ(b.getDatabaseParameters(), copy.getDatabaseParameters());
  EXPECT_EQ(b.id(), copy.id());
  EXPECT_EQ(b.connectionKey(), copy.connectionKey());
}

// The record kinds' handles: one shared pointer (after the table of the polymorphic ones);
// copies and assignments share the body, whose UID text is then the very same object.
template <typename Handle>
void expectSharedHandle(const RegistryConfiguration& configuration) {
  // With 8-byte pointers and a 16-byte shared pointer this gives 16 for a plain handle and 24 for
  // a polymorphic one.
  constexpr std::size_t pointers =
      sizeof(std::shared_ptr<void>) + (std::is_polymorphic<Handle>::value ? sizeof(void*) : 0);
  static_assert(sizeof(Handle) == pointers, "a handle is one shared pointer");
  static_assert(std::is_nothrow_destructible<Handle>::value, "destructors never throw");
  Handle a(configuration);
  const Handle copy(a);
  Handle other(configuration);
  // Addresses are compared, not texts: two separately made records have two bodies, even if their
  // UID texts were equal. This works because getUID returns a reference to a string kept in the
  // body.
  EXPECT_NE(&other.getUID(), &a.getUID());
  other = a;
  Handle& self = other;
  other = self;
  EXPECT_EQ(&copy.getUID(), &a.getUID());
  EXPECT_EQ(&other.getUID(), &a.getUID());
}

TEST(ExportedTypesTest, RecordHandlesShareTheirBody) {
  const RegistryConfiguration configuration;  // nothing connects while handles are made
  expectSharedHandle<Xib::Registry::Application>(configuration);
  expectSharedHandle<Xib::Registry::Package>(configuration);
  expectSharedHandle<Xib::Registry::PackageConfiguration>(configuration);
  expectSharedHandle<Xib::Registry::ResourceRequirement>(configuration);
  static_assert(sizeof(Xib::Registry::PackageService) == sizeof(std::shared_ptr<void>),
                "a handle is one shared pointer");
}

// A filter copied from another shares its criteria, before and after a browser took it.
template <typename Browser>
void expectSharedFilter(const std::function<void(typename Browser::Filter&)>& set,
                        const std::function<bool(const typename Browser::Filter&)>& isSet) {
  using Filter = typename Browser::Filter;
  static_assert(sizeof(Filter) == sizeof(std::shared_ptr<void>), "a filter is one pointer");
  static_assert(sizeof(Browser) == sizeof(std::shared_ptr<void>), "a browser is one pointer");
  Filter source;
  Filter copy(source);
  Filter assigned;
  assigned = source;
  EXPECT_FALSE(isSet(source));
  set(copy);
  // The criterion was set through "copy" alone; seeing it in "source" and "assigned" proves one
  // shared body. A newly made filter has criteria of its own and shows none.
  EXPECT_TRUE(isSet(source));
  EXPECT_TRUE(isSet(assigned));
  EXPECT_FALSE(isSet(Filter()));
  const Browser browser(RegistryConfiguration(), source);
  Browser browserCopy(browser);
  browserCopy = browser;
  EXPECT_FALSE(browserCopy.hasNext());
}

TEST(ExportedTypesTest, CopiedFiltersShareTheirCriteria) {
  using namespace Xib::Registry;
  // The browser type must be named, because it appears in the parameters only as Browser::Filter,
  // from which the compiler can't deduce it. Each pair of lambdas must set and test the same
  // criterion.
  expectSharedFilter<ApplicationBrowser>([](auto& f) { f.UID("u"); },
                                         [](const auto& f) { return f.getDBOFilter().hasUID(); });
  expectSharedFilter<PackageBrowser>([](auto& f) { f.UID("u"); },
                                     [](const auto& f) { return f.getDBOFilter().hasUID(); });
  expectSharedFilter<PackageConfigurationBrowser>(
      [](auto& f) { f.UID("u"); }, [](const auto& f) { return f.getDBOFilter().hasUID(); });
  expectSharedFilter<PackageServiceBrowser>(
      [](auto& f) { f.serviceID("s"); },
      [](const auto& f) { return f.getDBOFilter().hasServiceID(); });
  expectSharedFilter<ResourceRequirementBrowser>(
      [](auto& f) { f.resourceUID("u"); },
      [](const auto& f) { return f.getDBOFilter().hasResourceUID(); });
}

// The exported list instances over packages and resources: a modifiable list made by default
// is a handle on a new list; its copies (read-only or not) are handles on the same list.
template <typename Record>
void expectSharedLists() {
  using List = Xib::Util::SharedList<Record>;
  using ModifiableList = Xib::Util::SharedModifiableList<Record>;
  const RegistryConfiguration configuration;
  ModifiableList list;
  ModifiableList other;
  const ModifiableList copy(list);
  const List readOnly(list);
  // Both copies were made while the list was empty, so their size of 1 shows that they look at the
  // same list and hold no snapshot.
  list.push_back(Record(configuration));
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(readOnly.size(), 1u);
  EXPECT_TRUE(other.empty());
  other = list;
  other.push_back(Record(configuration));
  EXPECT_EQ(list.size(), 2u);
  List assigned;
  // The read-only handle dates from before the first push, yet the list assigned from it has both
  // records.
  assigned = readOnly;
  EXPECT_EQ(assigned.size(), 2u);
  // Equal addresses mean that both lists lead to the same record body, not to records with equal
  // texts.
  EXPECT_EQ(&assigned.begin()->getUID(), &list.begin()->getUID());
}

TEST(ExportedTypesTest, PackageAndResourceListsAreSharedHandles) {
  expectSharedLists<Xib::Registry::Package>();
  expectSharedLists<Xib::Registry::Resource>();
  // The temporary configuration lives until the end of this full expression, so the reference
  // parameter stays valid throughout the call.
  expectSharedHandle<Xib::Registry::Resource>(RegistryConfiguration());
}

// Assigning the interface part of a record copies nothing: the records stay what they were.
TEST(ExportedTypesTest, AssigningTheRecordInterfaceDoesNothing) {
  struct Probe : RegistryObject {
    explicit Probe(std::string id) : uid(std::move(id)) {}
    const std::string& getUID() const override { return uid; }
    // The interface returns a reference, so the string must outlive the call; the UID member
    // serves here as well.
    const std::string& getType() const override { return uid; }
    Tags getTags() const override { return {}; }
    void addTags(const Tags&) override {}
    void setTags(const Tags&) override {}
    void clearTags() override {}
    bool isEnabled() const override { return true; }
    std::string uid;
  };
  Probe a("a");
  const Probe b("b");
  // The cast selects the interface's assignment instead of Probe's, which would copy the member
  // and turn "a" into "b". The UID belongs to the derived part, so it stays untouched.
  static_cast<RegistryObject&>(a) = b;
  EXPECT_EQ(a.getUID(), "a");
  std::unique_ptr<RegistryObject> owned(new Probe("c"));
  owned.reset();  // through the virtual destructor
}

}  // namespace
