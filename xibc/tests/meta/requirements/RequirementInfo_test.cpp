/*
 * Checks how the requirement elements of a package descriptor become requirement handles, which
 * typed views accept each handle and what data the handles share. The tests build a small
 * descriptor through a fixture and usually walk from its choice to the groups and their
 * requirements, comparing namespaces, resource types or error texts. Group and requirement lists
 * are filled on first use and shared from then on, so several tests compare addresses instead of
 * values. A fill that fails must fail the same way on the next call, and threads that read at the
 * same time must end up with one list.
 */
#include "xib/Meta/RequirementInfo.h"

#include "RequirementTestUtil.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/ApacheRequirementInfo.h"
#include "xib/Meta/AspNetRequirementInfo.h"
#include "xib/Meta/DNSRequirementInfo.h"
#include "xib/Meta/DatabaseRequirementInfo.h"
#include "xib/Meta/EnvironmentRequirementInfo.h"
#include "xib/Meta/HardwareRequirementInfo.h"
#include "xib/Meta/IISRequirementInfo.h"
#include "xib/Meta/LicenseRequirementInfo.h"
#include "xib/Meta/MailRequirementInfo.h"
#include "xib/Meta/MatchingRequirementInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/PHPRequirementInfo.h"
#include "xib/Meta/PerlRequirementInfo.h"
#include "xib/Meta/RequirementChoice.h"
#include "xib/Meta/RequirementGroup.h"
#include "xib/Meta/ServiceRequirementInfo.h"
#include "xib/Meta/WebspaceRequirementInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Xib::Meta;
using metatest::ChoiceFixture;
using metatest::messageOf;
using metatest::RequirementsFixture;

// The aspect namespaces of a list, in list order.
std::vector<std::string> aspectsOf(const RequirementsFixture& fixture) {
  // The namespaces are copied out, so the result stays valid when the fixture is a temporary, as
  // it is in the first test.
  std::vector<std::string> namespaces;
  for (const RequirementInfo& requirement : fixture.list()) {
    namespaces.push_back(requirement.aspect().ns());
  }
  return namespaces;
}

// Gives the whole message, so a test also notices when the two aspects are swapped: `from` is the
// aspect the requirement has, `to` the one the view stands for.
std::string conversionError(const std::string& from, const std::string& to) {
  return "Incorrect conversion from HandlerInfo aspect " + from + " to aspect " + to;
}

// The order of kinds is the reader's own, not the document's: a record followed by a db and a
// license comes out as database, DNS, license. PHP elements are gathered into a single requirement
// however many there are, while each mailbox and each outgoing element gives one of its own, so
// two mailboxes and an outgoing make three mail entries.
TEST(RequirementInfo, ReadsAspectsInTheFixedOrder) {
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> aspects;
  } cases[] = {
      {"only unknown namespaces", "<other:db/><other:record/><documentation/>", {}},
      {"three PHP elements give one requirement",
       "<php:version "
       "min='5'/><php:extension>gd</php:extension><php:safe-mode>false</php:safe-mode>",
       {PHP::phpNS}},
      {"record, db, license in document order",
       "<dns:record><dns:a><dns:ip>1.2.3.4</dns:ip></dns:a></dns:record>"
       "<db:db><db:can-use-tables-prefix>true</db:can-use-tables-prefix><db:server-type>mysql"
       "</db:server-type><db:server-min-version>5</db:server-min-version><db:id>main</db:id>"
       "</db:db><lic:license type='x'/>",
       {Database::databaseNS, DNS::dnsNS, License::licenseNS}},
      {"two mailboxes and an outgoing",
       "<mail:outgoing><mail:smtp/></mail:outgoing>"
       "<mail:mailbox><mail:id>a</mail:id><mail:access/></mail:mailbox>"
       "<mail:mailbox><mail:id>b</mail:id><mail:access/></mail:mailbox>",
       {Mail::mailNS, Mail::mailNS, Mail::mailNS}},
      {"every kind, listed backwards",
       "<match:resource type='xib.user'/><svc:service><svc:id>s</svc:id></svc:service>"
       "<lic:license type='t'/><mail:outgoing/><mail:mailbox><mail:id>m</mail:id><mail:access/>"
       "</mail:mailbox><iis:version/><dns:record><dns:ns/></dns:record><perl:version/>"
       "<env:environment/><hw:hardware/><apache:htaccess/><asp:version>4</asp:version>"
       "<db:db><db:can-use-tables-prefix/><db:server-type>postgresql</db:server-type>"
       "<db:server-min-version/><db:id/></db:db><php:safe-mode/>",
       {PHP::phpNS, Database::databaseNS, AspNet::aspnetNS, Apache::apacheNS, Hardware::hardwareNS,
        Environment::environmentNS, Perl::perlNS, DNS::dnsNS, IIS::iisNS, Mail::mailNS,
        Mail::mailNS, License::licenseNS, Service::serviceNS, Matching::matchingNS}},
      {"elements of a wrong name in an aspect namespace are not requirements",
       "<db:database/><dns:a/><mail:box/><hw:cpu/><match:match type='t'/>",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing whole vectors checks number and order at once; a kind that is split, merged or
    // moved breaks the equality.
    EXPECT_EQ(aspectsOf(RequirementsFixture(c.body)), c.aspects);
  }
}

// The type does not follow from the namespace alone. IIS reports the hardware type, a mailbox and
// an outgoing element both report the mailbox type, and a matching requirement reports whatever
// its type attribute says, here "xib.user".
TEST(RequirementInfo, ReportsTheResourceTypeOfEachKind) {
  RequirementsFixture fixture(
      "<php:safe-mode/><asp:version>4</asp:version><apache:htaccess/><hw:hardware/>"
      "<env:environment/><perl:version/><dns:record><dns:cname/></dns:record><iis:version/>"
      "<mail:mailbox><mail:id>m</mail:id><mail:access/></mail:mailbox><mail:outgoing/>"
      "<lic:license type='t'/><svc:service><svc:id>s</svc:id></svc:service>"
      "<match:resource type='xib.user'/>");
  std::vector<std::string> types;
  for (const RequirementInfo& requirement : fixture.list()) {
    types.push_back(requirement.resourceType());
  }
  // Listed in the reader's order of kinds. The body has no database element, so the thirteen
  // entries go straight from PHP to ASP.NET.
  const std::vector<std::string> expected = {
      "xib.php",     "xib.asp",        "xib.apache",   "xib.hardware",     "xib.environment",
      "xib.perl",    "xib.dns.record", "xib.hardware", "xib.mail.mailbox", "xib.mail.mailbox",
      "xib.license", "xib.service",    "xib.user"};
  EXPECT_EQ(types, expected);
}

// The second group is written as other:requirements and still counts, so groups are recognised by
// their local name whatever the namespace. The choice has no id attribute, which reads as an empty
// id and not as an error.
TEST(RequirementInfo, ChoiceReadsItsGroupsOnce) {
  ChoiceFixture fixture(
      "<choice><requirements id='a'><php:safe-mode/></requirements>"
      "<other:requirements id='b'><apache:htaccess/><choice><requirements id='c'>"
      "<perl:version/></requirements></choice></other:requirements></choice>");
  RequirementChoice choice = fixture.choice();
  EXPECT_EQ(choice.id(), "");
  EXPECT_EQ(choice.resourceType(), "xib.choice");
  EXPECT_EQ(choice.aspect().ns(), "Dummy Namespace for choices");

  // This first call fills the list; holding it here gives the later calls a fixed address to be
  // compared with.
  Xib::Util::SharedList<RequirementGroup> groups = choice.requirementGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.begin()->id(), "a");
  EXPECT_EQ(std::next(groups.begin())->id(), "b");
  // The same list, not a second reading appended to it.
  EXPECT_EQ(&*choice.requirementGroups().begin(), &*groups.begin());
  EXPECT_EQ(choice.requirementGroups().size(), 2u);
  // A copy shares the list too.
  RequirementChoice copy = choice;
  EXPECT_EQ(&*copy.requirementGroups().begin(), &*groups.begin());

  // A nested choice is no requirement of its group.
  Xib::Util::SharedList<RequirementInfo> second = std::next(groups.begin())->requirements();
  // Group b holds an htaccess element and a nested choice, so a size of one shows that neither the
  // choice nor the Perl version inside it leaks into the outer group.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.begin()->aspect().ns(), Apache::apacheNS);
  EXPECT_EQ(&*std::next(groups.begin())->requirements().begin(), &*second.begin());
}

// Group a is well formed and comes before the one without an id. If the first attempt kept what it
// had read so far, the second would return a list of one group and messageOf would give "<no
// exception>".
TEST(RequirementInfo, GroupWithoutIdFailsEveryTime) {
  ChoiceFixture fixture(
      "<choice><requirements id='a'/><requirements><php:safe-mode/></requirements></choice>");
  RequirementChoice choice = fixture.choice();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(messageOf([&] { choice.requirementGroups(); }), "element with unspecified 'id'");
  }
}

// The same rule one level down. PHP comes before environment in the reader's order, so its
// requirement is already made when the solaris tag is rejected; a second call that found that
// partial list would not throw.
TEST(RequirementInfo, AFailedFillLeavesNothingBehind) {
  RequirementsFixture fixture("<php:safe-mode/><env:environment><env:solaris/></env:environment>");
  // The group is copied out of temporaries, and both attempts go through this one handle. A fresh
  // handle for each attempt would prove nothing about what a failure leaves in it.
  RequirementGroup group = *fixture.choice().requirementGroups().begin();
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(messageOf([&] { group.requirements(); }),
              "Unsupported environment aspect tag: solaris");
  }
}

// Tries every requirement against every view: 13 requirements and the choice against 15 views make
// 210 pairs, of which 14 may succeed. The webspace view has no requirement here, so it must refuse
// all of them.
TEST(RequirementInfo, NarrowsOnlyToItsOwnView) {
  RequirementsFixture fixture(
      "<php:safe-mode/><db:db><db:can-use-tables-prefix/><db:server-type>mysql</db:server-type>"
      "<db:server-min-version/><db:id/></db:db><asp:version>4</asp:version><apache:htaccess/>"
      "<hw:hardware/><env:environment/><perl:version/><dns:record><dns:ns/></dns:record>"
      "<iis:version/><mail:outgoing/><lic:license type='t'/><svc:service><svc:id>s</svc:id>"
      "</svc:service><match:resource type='xib.user'/>");
  using Narrow = std::function<void(const RequirementInfo&)>;
  // The braces in the lambdas matter. Written with parentheses, a statement such as
  // PHP::RequirementInfo(r); would declare a variable named r instead of building a view from the
  // parameter. The key of each entry must be the namespace its view accepts, because the loop
  // below decides by it which outcome to expect.
  const std::map<std::string, Narrow> views = {
      {PHP::phpNS, [](const RequirementInfo& r) { PHP::RequirementInfo{r}; }},
      {Database::databaseNS, [](const RequirementInfo& r) { Database::RequirementInfo{r}; }},
      {AspNet::aspnetNS, [](const RequirementInfo& r) { AspNet::RequirementInfo{r}; }},
      {Apache::apacheNS, [](const RequirementInfo& r) { Apache::RequirementInfo{r}; }},
      {Hardware::hardwareNS, [](const RequirementInfo& r) { Hardware::RequirementInfo{r}; }},
      {Environment::environmentNS,
       [](const RequirementInfo& r) { Environment::RequirementInfo{r}; }},
      {Perl::perlNS, [](const RequirementInfo& r) { Perl::RequirementInfo{r}; }},
      {DNS::dnsNS, [](const RequirementInfo& r) { DNS::RequirementInfo{r}; }},
      {IIS::iisNS, [](const RequirementInfo& r) { IIS::RequirementInfo{r}; }},
      {Mail::mailNS, [](const RequirementInfo& r) { Mail::RequirementInfo{r}; }},
      {License::licenseNS, [](const RequirementInfo& r) { License::RequirementInfo{r}; }},
      {Service::serviceNS, [](const RequirementInfo& r) { Service::RequirementInfo{r}; }},
      {Matching::matchingNS, [](const RequirementInfo& r) { Matching::RequirementInfo{r}; }},
      {Webspace::webspaceNS, [](const RequirementInfo& r) { Webspace::RequirementInfo{r}; }},
      {choiceNS, [](const RequirementInfo& r) { RequirementChoice{r}; }},
  };
  std::vector<RequirementInfo> requirements = fixture.all();
  requirements.push_back(fixture.choice());
  // Guards the table: an element that was silently skipped would otherwise just shrink the set of
  // pairs without failing anything.
  ASSERT_EQ(requirements.size(), 14u);
  for (const RequirementInfo& requirement : requirements) {
    const std::string from = requirement.aspect().ns();
    for (const auto& view : views) {
      SCOPED_TRACE(from + " as " + view.first);
      if (view.first == from) {
        EXPECT_EQ(messageOf([&] { view.second(requirement); }), "<no exception>");
      } else {
        EXPECT_EQ(messageOf([&] { view.second(requirement); }), conversionError(from, view.first));
      }
    }
  }
}

// A view checks the aspect when it is built, but its base part can be assigned afterwards. Each
// read therefore has to check again, or a PHP view would look for a memory limit in a license
// element.
TEST(RequirementInfo, AViewWhoseBaseWasReassignedRefusesToRead) {
  RequirementsFixture fixture("<php:memory-limit>64</php:memory-limit><lic:license type='t'/>");
  std::vector<RequirementInfo> requirements = fixture.all();
  ASSERT_EQ(requirements.size(), 2u);
  PHP::RequirementInfo php(requirements[0]);
  // The cast selects the base class assignment, which replaces the handle inside the view and
  // skips the check in the view's constructor.
  static_cast<RequirementInfo&>(php) = requirements[1];
  EXPECT_EQ(messageOf([&] { php.memoryLimit(); }), conversionError(License::licenseNS, PHP::phpNS));
}

TEST(RequirementInfo, AspectMustBeKnownToTheDescriptor) {
  // The aspect list comes from the whole document; a requirement element made by hand whose
  // namespace the descriptor never uses has no record.
  ChoiceFixture fixture("<choice/>");
  // The node is linked into the fixture's tree, and the namespace declared on it below belongs to
  // the node, so both are freed with the document and the test must not free them.
  xmlNode* element = xmlNewChild(fixture.choiceElement(), nullptr, BAD_CAST "db", nullptr);
  xmlSetNs(element, xmlNewNs(element, BAD_CAST Database::databaseNS.c_str(), BAD_CAST "x"));
  EXPECT_EQ(messageOf([&] { fixture.helper.createDatabaseRequirementInfo(element); }),
            "[findOrThrow]: a container does not contain the required element.");
}

// Both DNS requirements must point at the one DNS record, next to one record each for PHP and
// database.
TEST(RequirementInfo, SharesTheDescriptorsAspectRecord) {
  RequirementsFixture fixture(
      "<db:db><db:can-use-tables-prefix/><db:server-type>mysql</db:server-type>"
      "<db:server-min-version/><db:id>a</db:id></db:db><dns:record><dns:ns/></dns:record>"
      "<dns:record><dns:cname/></dns:record><php:safe-mode/>");
  std::vector<RequirementInfo> list = fixture.all();
  ASSERT_EQ(list.size(), 4u);
  // The record itself, not an equal copy: its text lives at the same place.
  for (const RequirementInfo& requirement : list) {
    const std::string& ns = requirement.aspect().ns();
    SCOPED_TRACE(ns);
    // `record` is itself a copy, so equal addresses also show that copies of an AspectInfo share
    // their text.
    AspectInfo record = findOrThrow(fixture.helper.aspects(), &AspectInfo::ns, ns);
    EXPECT_EQ(&requirement.aspect().ns(), &record.ns());
  }
}

// Each of the 20 groups holds 200 mailboxes and one PHP extension, hence 201 requirements. Nothing
// reads the choice before the threads start, so they compete for the first fill of every list; a
// list filled twice would show up as a larger size or a different address.
TEST(RequirementInfo, ListsAreTheSameAcrossThreads) {
  std::string body;
  for (int i = 0; i < 200; ++i) {
    body +=
        "<mail:mailbox><mail:id>m" + std::to_string(i) + "</mail:id><mail:access/></mail:mailbox>";
  }
  std::string groups;
  for (int g = 0; g < 20; ++g) {
    groups += "<requirements id='g" + std::to_string(g) + "'>" + body +
              "<php:extension>e</php:extension></requirements>";
  }
  ChoiceFixture fixture("<choice>" + groups + "</choice>");
  RequirementChoice choice = fixture.choice();

  const int kThreads = 8;
  // The result vectors get their full size before any thread starts. Each thread writes only its
  // own slot t, so no lock is needed, as long as nothing resizes the vectors while the threads
  // run.
  std::vector<const RequirementGroup*> firstGroup(kThreads);
  std::vector<std::vector<size_t>> sizes(kThreads);
  std::vector<const std::string*> firstExtension(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Xib::Util::SharedList<RequirementGroup> list = choice.requirementGroups();
      firstGroup[t] = &*list.begin();
      for (const RequirementGroup& group : list) {
        Xib::Util::SharedList<RequirementInfo> requirements = group.requirements();
        sizes[t].push_back(requirements.size());
      }
      // The extension stands last in the group's body, yet PHP comes first in the reader's order,
      // so the first requirement can be narrowed to PHP without a search.
      PHP::RequirementInfo php(*list.begin()->requirements().begin());
      firstExtension[t] = &*php.extentions().begin();
    });
  }
  // The slots may be read only after every thread has been joined.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(firstGroup[t], firstGroup[0]);
    EXPECT_EQ(sizes[t], std::vector<size_t>(20, 201));
    EXPECT_EQ(firstExtension[t], firstExtension[0]);
  }
}

// The fixture owns the metadata helper, and resetting it leaves the requirement as the last
// handle. The name is read only after that, so the requirement itself has to keep the parsed
// document alive.
TEST(RequirementInfo, OutlivesEveryOtherHandleOfItsDocument) {
  std::unique_ptr<RequirementsFixture> fixture(new RequirementsFixture(
      "<svc:service><svc:id>s</svc:id><svc:name>Mail server</svc:name></svc:service>"));
  RequirementInfo requirement = fixture->only();
  fixture.reset();
  EXPECT_EQ(Service::RequirementInfo(requirement).name("en"), "Mail server");
}

}  // namespace
