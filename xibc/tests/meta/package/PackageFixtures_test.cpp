// Whole packages of each version of the standard read from files: every member of the package,
// its presentation and its services, settings, scripts, licence and delivery.
#include "MetaTestUtil.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/ChangeLogEntry.h"
#include "xib/Meta/ContentDeliveryInfo.h"
#include "xib/Meta/LicenseInfo.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ScreenshotInfo.h"
#include "xib/Meta/ScriptInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Meta/SettingGroup.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <thread>
#include <vector>

namespace {

using Xib::Controller::SettingMeta;
using Xib::Meta::getPackageInfo;
using Xib::Meta::PackageInfo;
using Xib::Meta::ScriptInfo;
using Xib::Meta::ServiceInfo;
using Xib::Meta::UpdateInfo;
using Strings = std::vector<std::string>;

// The path of a named descriptor file, in the form getPackageInfo takes.
std::string fixture(const std::string& name) {
  return korvel::testing::descriptors::descriptorFile(name);
}

// Keys in key order.
Strings keys(const Xib::Util::SharedMap<std::string, SettingMeta>& map) {
  Strings result;
  for (const auto& entry : map) result.push_back(entry.first);
  return result;
}

// Resource types in list order, so comparing the result checks the order of the services as well
// as their types.
Strings types(const Xib::Util::SharedList<ServiceInfo>& services) {
  Strings result;
  for (const ServiceInfo& service : services) result.push_back(service.resourceType());
  return result;
}

// Script names in list order with repeats kept, so a script selected twice shows up twice.
Strings names(const Xib::Util::SharedList<ScriptInfo>& scripts) {
  Strings result;
  for (const ScriptInfo& script : scripts) result.push_back(script.name());
  return result;
}

// Finds a service at any depth by its id. An unknown id records a test failure and returns the
// root service, so callers get a usable object and the test runs on; checks that follow then apply
// to the wrong service.
ServiceInfo serviceById(const PackageInfo& package, const std::string& id) {
  for (const ServiceInfo& service : package.servicesRecursive()) {
    if (service.id() == id) return service;
  }
  ADD_FAILURE() << "no service " << id;
  return package.rootService();
}

TEST(PackageFixturesTest, Package10) {
  const PackageInfo package = getPackageInfo(fixture("package-1.0.xml"));
  EXPECT_EQ(10000, package.specVersionAsInt());
  EXPECT_EQ("2010-06-01T12:00:00", package.packageDate());
  // A 1.0 package has no service elements. Its root stands in as the one service, and the resource
  // type is built from the package name alone, with no service id at the end.
  EXPECT_EQ((Strings{"xib::xib10::Guestbook"}), types(package.servicesRecursive()));
  EXPECT_FALSE(package.deliveryType());

  // 1.0 keeps the presentation directly under the root.
  const Xib::Meta::PresentationInfo presentation = package.presentation();
  EXPECT_EQ("Besucher hinterlassen eine Notiz", presentation.summary("de"));
  EXPECT_EQ("images/gb.png", presentation.icon());
  // ASSERT rather than EXPECT, because the next lines dereference begin() and must not run on an
  // empty list.
  ASSERT_EQ(2u, presentation.screenshot().size());
  EXPECT_EQ("images/list.png", presentation.screenshot().begin()->path());
  EXPECT_EQ("The notes", presentation.screenshot().begin()->description("en"));
  ASSERT_EQ(2u, presentation.changeLog().size());
  EXPECT_EQ("1.4", presentation.changeLog().begin()->version());
  EXPECT_EQ("Spam filter", presentation.changeLog().begin()->text("en"));
  EXPECT_EQ((Strings{"Web/Community", "Web/Guestbook"}),
            Strings(presentation.categories().begin(), presentation.categories().end()));
  EXPECT_EQ((Strings{"en", "de"}),
            Strings(presentation.languages().begin(), presentation.languages().end()));

  // Updates in the order patchable-from, upgradable-from, upgrades, patches.
  struct Expected {
    UpdateInfo::update_type type;
    std::string match;
  };
  // The two "from" elements give a range: the same version with an equal release, or whatever
  // vercmp orders after the named version or release. The upgrades and patches elements name
  // exactly one version and release, so their match is a plain equality.
  const std::vector<Expected> expected = {
      {UpdateInfo::UPDATETYPE_PATCH,
       "(vercmp('1.4', version)=-1) or ('1.4'=version and (vercmp('1', release) = -1 or "
       "'1'=release))"},
      {UpdateInfo::UPDATETYPE_UPGRADE,
       "(vercmp('1.2', version)=-1) or ('1.2'=version and (vercmp('5', release) = -1 or "
       "'5'=release))"},
      {UpdateInfo::UPDATETYPE_UPGRADE, "version='1.3' and release='1'"},
      {UpdateInfo::UPDATETYPE_PATCH, "version='1.4' and release='0'"},
  };
  // The size is checked first so that stepping the iterator along the expected entries cannot run
  // past the end of the list.
  ASSERT_EQ(expected.size(), package.updates().size());
  // The iterator outlives the list object returned by this call. That works because updates()
  // hands out the same shared list again and the package keeps it.
  auto update = package.updates().begin();
  for (const Expected& e : expected) {
    EXPECT_EQ(e.type, update->type());
    EXPECT_EQ(e.match, update->match());
    EXPECT_EQ(UpdateInfo::MODETYPE_SIMPLE, update->mode());
    ++update;
  }

  // Global only with global="true" exactly; a group is global when it holds such a setting.
  EXPECT_EQ((Strings{"site_title"}), keys(package.globalSettingsMeta()));
  // The recursive map adds the settings held in groups. max_notes is missing from the direct map
  // above, so it comes from the one global group counted next.
  EXPECT_EQ((Strings{"max_notes", "site_title"}), keys(package.globalSettingsMetaRecursive()));
  EXPECT_EQ(1u, package.globalSettingGroups().size());
  EXPECT_TRUE(package.globalSettingsMeta()["site_title"].isGlobal());

  const ServiceInfo service = package.rootService();
  // In 1.0 the package and its service read the same root, and the global flag decides which side
  // a setting goes to. site_title is therefore absent here, while not_global, lacking the exact
  // flag, stays with the service.
  EXPECT_EQ((Strings{"admin_email", "not_global"}), keys(service.settingSetMeta()));
  // moderate and page_size are held in groups, so they appear in this recursive map but not in the
  // direct one.
  EXPECT_EQ((Strings{"admin_email", "moderate", "not_global", "page_size"}),
            keys(service.settingSetMetaRecursive()));
  EXPECT_EQ(2u, service.settingGroups().size());
  EXPECT_FALSE(service.settingSetMeta()["admin_email"].isGlobal());

  // Each script language stands for a configuration script that always applies.
  const Xib::Util::SharedList<ScriptInfo> scripts = service.scripts({"anything"});
  ASSERT_EQ(2u, scripts.size());
  EXPECT_EQ("php", scripts.begin()->language());
  EXPECT_EQ(ScriptInfo::TYPE_CONFIGURATION, scripts.begin()->type());
  EXPECT_EQ("sh", std::next(scripts.begin())->language());

  EXPECT_TRUE(service.license().mustAccept());
  EXPECT_EQ(Xib::Meta::LicenseInfo::CLASS_FREE, service.license().licenseClass());
  EXPECT_EQ("BSD licence", service.license().text("en").name());
  EXPECT_TRUE(service.counters().empty());
  EXPECT_TRUE(service.URLMapping({}).empty());
}

TEST(PackageFixturesTest, Package11NestedServicesAndScriptsOfChosenAlternatives) {
  const PackageInfo package = getPackageInfo(fixture("package-1.1.xml"));
  EXPECT_EQ("8a3e6f10-0000-4d5e-9f60-7a8b9c0d1100", package.masterId());
  EXPECT_EQ("version >= '2'", package.masterMatch());
  // The order is depth first, a service before its children: box, alias, forward, filter, webmail.
  // A service with a class is typed by its first class, so box with "mail" and "pop3" becomes
  // mail::box; one without a class is typed by the package name, as in Mailbox::forward.
  EXPECT_EQ((Strings{"xib::xib1x::class::mail::box", "xib::xib1x::class::mail.alias::alias",
                     "xib::xib11::Mailbox::forward", "xib::xib11::Mailbox::filter",
                     "xib::xib11::Mailbox::webmail"}),
            types(package.servicesRecursive()));
  // A service learns its parent when the children are listed. serviceById walks
  // servicesRecursive(), so the parents are in place by the time they are asked for.
  EXPECT_EQ("box", serviceById(package, "alias").parent()->id());
  EXPECT_EQ("alias", serviceById(package, "forward").parent()->id());
  EXPECT_FALSE(package.deliveryType());

  const Xib::Meta::PresentationInfo presentation = package.presentation();
  ASSERT_EQ(1u, presentation.screenshot().size());
  EXPECT_EQ("inbox.png", presentation.screenshot().begin()->path());
  ASSERT_EQ(1u, presentation.changeLog().size());
  EXPECT_EQ("Filters", presentation.changeLog().begin()->text("fr"));

  ASSERT_EQ(2u, package.updates().size());
  EXPECT_EQ("version='1.9'", package.updates().begin()->match());
  EXPECT_EQ(UpdateInfo::UPDATETYPE_UPGRADE, std::next(package.updates().begin())->type());

  // "global-settings" only; a group without a setting at any depth is left out.
  EXPECT_EQ((Strings{"mail_domain"}), keys(package.globalSettingsMeta()));
  // quota_mb is held in a group, so it appears only in the recursive map.
  EXPECT_EQ((Strings{"mail_domain", "quota_mb"}), keys(package.globalSettingsMetaRecursive()));
  EXPECT_EQ(1u, package.globalSettingGroups().size());

  const ServiceInfo box = package.rootService();
  EXPECT_EQ((Strings{"mail", "pop3"}), box.serviceClasses());
  // The first of equal ids wins, and a direct setting beats a grouped one.
  EXPECT_EQ((Strings{"box_name"}), keys(box.settingSetMeta()));
  EXPECT_EQ((Strings{"box_name", "box_size"}), keys(box.settingSetMetaRecursive()));
  // The default value tells which of the settings named box_name was kept.
  EXPECT_EQ(std::list<std::string>{"inbox"},
            box.settingSetMetaRecursive()["box_name"].defaultValues());
  // A setting carries the id of the service it was read from.
  EXPECT_EQ("box", box.settingSetMeta()["box_name"].serviceId());
  EXPECT_EQ(2u, box.settingGroups().size()) << "a service keeps its empty groups";
  // webmail has a group but no setting in it. The service still lists the group, whereas the
  // package leaves such groups out of its global ones.
  EXPECT_EQ(1u, serviceById(package, "webmail").settingGroups().size());
  EXPECT_TRUE(serviceById(package, "webmail").settingSetMetaRecursive().empty());

  struct Case {
    std::list<std::string> keys;
    Strings scripts;
  };
  // The scripts that stand outside any alternative, in the order they are returned. They are the
  // result when no key selects a script.
  const Strings always = {"configure.php", "backup.sh", "license.php"};
  // Keys are followed in the order given and repeats are kept. For pop, imap, pop the result is
  // one script, then two, then the first again, four in all. Once a key selects something, the
  // scripts in `always` are left out.
  const Case cases[] = {
      {{}, always},
      {{"imap"}, {"configure-imap.php", "verify-imap.sh"}},
      {{"pop", "imap", "pop"},
       {"configure-pop.php", "configure-imap.php", "verify-imap.sh", "configure-pop.php"}},
      // An alternative without scripts, or an unknown one, falls back to those always run.
      {{"none"}, always},
      {{"unknown"}, always},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.scripts, names(box.scripts(c.keys))) << c.keys.size();
  }
  // The third entry of `always`, license.php, is the one with the licence type.
  EXPECT_EQ(ScriptInfo::TYPE_LICENSE, std::next(box.scripts({}).begin(), 2)->type());
  // Alternatives belong to the service that declares them: imap selects two scripts for box and
  // none for webmail.
  EXPECT_TRUE(serviceById(package, "webmail").scripts({"imap"}).empty());

  EXPECT_FALSE(box.license().mustAccept());
  EXPECT_EQ(Xib::Meta::LicenseInfo::CLASS_COMMERCIAL, box.license().licenseClass());
  EXPECT_EQ("http://mailbox.example.com/eula", box.license().text("en").href());
}

TEST(PackageFixturesTest, Package12ClasslessServicesAndDelivery) {
  const PackageInfo package = getPackageInfo(fixture("package-1.2.xml"));
  const std::string uid = "c2d4b7f0-1a9e-4a6b-bb3e-94e1d5f61200";
  // In 1.2 a service without a class is typed by the package's unique id instead of its name.
  EXPECT_EQ((Strings{"xib::xib12::" + uid + "::shop", "xib::xib12::" + uid + "::catalog",
                     "xib::xib12::" + uid + "::admin"}),
            types(package.servicesRecursive()));
  // ASSERT, because the delivery type may be absent and is dereferenced on the next line.
  ASSERT_TRUE(package.deliveryType());
  EXPECT_EQ(1u, Xib::Meta::Nuvrak::ContentDeliveryInfo(*package.deliveryType()).templates().size());
  // No presentation element: everything empty.
  EXPECT_TRUE(package.presentation().screenshot().empty());
  EXPECT_TRUE(package.presentation().changeLog().empty());
  // shop_currency is declared directly, not in a group: the recursive map holds it while the list
  // of global groups is empty.
  EXPECT_EQ((Strings{"shop_currency"}), keys(package.globalSettingsMetaRecursive()));
  EXPECT_TRUE(package.globalSettingGroups().empty());
  EXPECT_EQ((Strings{"shop_name"}), keys(package.rootService().settingSetMeta()));
  EXPECT_TRUE(package.rootService().scripts({}).empty());
  // No licence element: an empty licence.
  EXPECT_EQ("", package.rootService().license().text("en").name());
}

TEST(PackageFixturesTest, ListsAndMapsAreSharedBetweenCalls) {
  const PackageInfo package = getPackageInfo(fixture("package-1.1.xml"));
  const ServiceInfo box = package.rootService();
  // Compares the addresses of first elements, since two separate but equal copies would pass a
  // comparison by value. Other tests take begin() from one call and use it after the returned list
  // object is gone, which depends on this sharing.
  EXPECT_EQ(&*box.settingSetMeta().begin(), &*box.settingSetMeta().begin());
  // The second list comes through a fresh rootService() handle, so the shared list must belong to
  // the object behind the handles and not to one handle.
  EXPECT_EQ(&*box.settingGroups().begin(), &*package.rootService().settingGroups().begin());
  EXPECT_EQ(&*package.globalSettingsMeta().begin(), &*package.globalSettingsMeta().begin());
  EXPECT_EQ(&*package.presentation().screenshot().begin(),
            &*package.presentation().screenshot().begin());
}

TEST(PackageFixturesTest, ThreadsReadingOnePackageSeeOneMap) {
  const PackageInfo package = getPackageInfo(fixture("package-1.1.xml"));
  constexpr int kThreads = 8;
  std::vector<const void*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // This test reads no settings before the threads start, so the threads may race to build the
      // map for the first time, not merely to read a finished one.
      const ServiceInfo box = package.rootService();
      // The address is recorded because a map built twice would have equal contents but different
      // elements.
      seen[i] = &*box.settingSetMetaRecursive().begin();
      (void)box.scripts({"imap"});
      (void)package.globalSettingsMetaRecursive();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const void* address : seen) EXPECT_EQ(seen.front(), address);
}

TEST(PackageFixturesTest, DescriptorErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Both failures come from the constructor, not from a later read. The second needs version 1.1:
  // in a 1.0 package the root itself would stand in as the service.
  const Case cases[] = {
      {metatest::descriptor("<service id=\"s\"/><content/><content/>", "version=\"1.1\""),
       "An Xib package shall contain at most one content delivery tag."},
      {metatest::descriptor("<name>N</name>", "version=\"1.1\""),
       "An Xib package shall contain at least one service (or emulated one for Xib 1.0 packages)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, metatest::messageOf([&] { PackageInfo package(c.text); })) << c.text;
  }
}

TEST(PackageFixturesTest, FailedLazyReadLeavesThePackageUsable) {
  // The when-chosen element lacks its requirements-id. Scripts are read on first use, so
  // construction succeeds and the error appears only when scripts() is called.
  const PackageInfo package(metatest::descriptor(
      "<service id=\"s\"><provision><when-chosen/><configuration-script name=\"c\"/></provision>"
      "</service>",
      "version=\"1.1\""));
  const ServiceInfo service = package.rootService();
  // Two attempts, because a failed first read must not be remembered as an empty list: the second
  // call has to report the same error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ("element with unspecified 'requirements-id'",
              metatest::messageOf([&] { service.scripts({}); }));
  }
  // The failure stays with the scripts; the id and the settings of the same service can still be
  // read.
  EXPECT_EQ("s", service.id());
  EXPECT_TRUE(service.settingSetMeta().empty());
}

TEST(PackageFixturesTest, ChangeLogNeedsExactlyOneChangelogElement) {
  const std::string version = "<version version=\"1\" release=\"1\"><entry>e</entry></version>";
  struct Case {
    std::string body;
    unsigned int entries;
  };
  // Two versions in one changelog give 2 entries. The same two versions spread over two changelog
  // elements give 0, neither the sum nor the first element's share, and no error is raised.
  const Case cases[] = {
      {"", 0},
      {"<changelog>" + version + version + "</changelog>", 2},
      {"<changelog>" + version + "</changelog><changelog>" + version + "</changelog>", 0},
  };
  for (const Case& c : cases) {
    const PackageInfo package(metatest::descriptor(
        "<presentation>" + c.body + "</presentation><service id=\"s\"/>", "version=\"1.1\""));
    EXPECT_EQ(c.entries, package.presentation().changeLog().size()) << c.body;
  }
}

}  // namespace
