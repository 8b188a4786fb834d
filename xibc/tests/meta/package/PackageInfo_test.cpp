// Packages and services read from whole descriptors of each version of the standard.
#include "xib/Meta/PackageInfo.h"

#include "MetaTestUtil.h"
#include "meta/package/PackageInfoImp.h"
#include "xib/Meta/ServiceInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Xib::Meta::PackageInfo;
using Xib::Meta::ServiceInfo;

namespace {

// A 1.0 package: no version attribute and no service element; presentation, settings and
// scripts straight under the root.
const std::string kPackage10 = metatest::descriptor(R"(
  <id>urn:uuid:0c7a3a7e-1d5b-4bcb-8a6a-10000000000a</id>
  <name>Wiki10</name>
  <version>2.4</version>
  <release>3</release>
  <homepage>http://wiki.example/</homepage>
  <summary>A wiki</summary>
  <summary xml:lang="de">Ein Wiki</summary>
  <description>Pages anyone edits</description>
  <icon path="images/icon.png"/>
  <categories><category>Web/Wiki</category><category>Collaboration</category></categories>
  <languages><language>en</language><language>de</language></languages>
  <patchable-from version="2.3"/>
  <requirements xmlns:php=")" + metatest::ns("php") + R"(">
    <php:safe-mode>false</php:safe-mode>
  </requirements>
)",
                                                    "packaged=\"2009-03-01T10:00:00\"");

// A 1.1 package with nested services, a master package and a presentation element.
const std::string kPackage11 = metatest::descriptor(R"(
  <id>urn:uuid:0c7a3a7e-1d5b-4bcb-8a6a-10100000000b</id>
  <name>Mailbox</name>
  <version>1.0</version>
  <release>1</release>
  <master-package><package id="urn:uuid:master" match="version &gt; 1"/></master-package>
  <presentation>
    <summary>Mail for everyone</summary>
    <icon path="mail.png"/>
  </presentation>
  <service id="box" class=" mail , pop3 ,, mail " singular="true">
    <presentation>
      <name>Box</name>
      <name xml:lang="fr">Boite</name>
      <icon path="box.png"/>
    </presentation>
    <requirements xmlns:php=")" + metatest::ns("php") + R"(">
      <php:safe-mode>false</php:safe-mode>
    </requirements>
    <provision>
      <when-chosen requirements-id="alt"><configuration-script name="alt.sh"/></when-chosen>
      <configuration-script name="configure"/>
    </provision>
    <service id="alias" singular="TRUE">
      <service id="forward"/>
    </service>
    <service id="filter" class=","/>
  </service>
  <service id="webmail"/>
)",
                                                    "version=\"1.1\"");

// A 1.2 package whose services have no class.
const std::string kPackage12 = metatest::descriptor(R"(
  <id>urn:uuid:0c7a3a7e-1d5b-4bcb-8a6a-10200000000c</id>
  <name>Shop</name>
  <version>7.1</version>
  <service id="store"/>
  <service id="admin" class=""/>
)",
                                                    "version=\"1.2\"");

// Resource types in list order, so that one comparison covers both the services found and their
// order.
std::vector<std::string> types(const Xib::Util::SharedList<ServiceInfo>& services) {
  std::vector<std::string> result;
  for (const ServiceInfo& service : services) result.push_back(service.resourceType());
  return result;
}

TEST(PackageInfoTest, Package10ReadsTheRootAsItsOneService) {
  // The constructor takes the descriptor text itself, not a path, so these tests need no files.
  PackageInfo package(kPackage10);
  EXPECT_EQ("urn:uuid:0c7a3a7e-1d5b-4bcb-8a6a-10000000000a", package.id());
  EXPECT_EQ("Wiki10", package.name());
  EXPECT_EQ("2.4", package.version());
  EXPECT_EQ("3", package.release());
  EXPECT_EQ("http://wiki.example/", package.homepage());
  EXPECT_EQ("2009-03-01T10:00:00", package.packageDate());
  // The descriptor has no version attribute, which is read as 1.0. As a number this is 10000, and
  // 1.1 is 10100, so versions can be compared as integers.
  EXPECT_EQ("1.0", package.specVersion());
  EXPECT_EQ(10000, package.specVersionAsInt());
  EXPECT_EQ("", package.masterId());

  ASSERT_EQ(1u, package.services().size());
  ServiceInfo root = package.rootService();
  // rootService() is the first entry of services(). The handles are separate objects, so the
  // identity of what they refer to is compared.
  EXPECT_EQ(root.identity(), package.services().begin()->identity());
  // The root has no id or class of its own to offer as a service, so these are empty instead of
  // raising the missing 'id' error that a real service element gives.
  EXPECT_EQ("", root.id());
  EXPECT_EQ("", root.serviceClass());
  EXPECT_TRUE(root.serviceClasses().empty());
  EXPECT_FALSE(root.singular());
  EXPECT_EQ("xib::xib10::Wiki10", root.resourceType());
  // The icon under the root belongs to the package's presentation and is not repeated in that of
  // the emulated service.
  EXPECT_EQ("", root.presentation().icon());
  // The root is both the package and its service, yet its one requirement must be counted once.
  EXPECT_EQ(1u, package.requirements().size());

  Xib::Meta::PresentationInfo presentation = package.presentation();
  EXPECT_EQ("A wiki", presentation.summary("en"));
  EXPECT_EQ("Ein Wiki", presentation.summary("de"));
  EXPECT_EQ("Pages anyone edits", presentation.description("en"));
  EXPECT_EQ("images/icon.png", presentation.icon());
  EXPECT_EQ(
      (std::vector<std::string>{"Web/Wiki", "Collaboration"}),
      std::vector<std::string>(presentation.categories().begin(), presentation.categories().end()));
  EXPECT_EQ(2u, presentation.languages().size());
  // Shared, not rebuilt.
  EXPECT_EQ(&*presentation.categories().begin(), &*package.presentation().categories().begin());
}

TEST(PackageInfoTest, Package11NestedServicesAndParents) {
  PackageInfo package(kPackage11);
  EXPECT_EQ(10100, package.specVersionAsInt());
  EXPECT_EQ("urn:uuid:master", package.masterId());
  // The match text is returned with XML entities decoded: &gt; in the descriptor becomes a plain
  // greater-than sign.
  EXPECT_EQ("version > 1", package.masterMatch());
  EXPECT_EQ("Mail for everyone", package.presentation().summary("en"));
  EXPECT_EQ("mail.png", package.presentation().icon());

  // services() lists the top level only; alias, forward and filter appear in servicesRecursive()
  // further down.
  EXPECT_EQ(
      (std::vector<std::string>{"xib::xib1x::class::mail::box", "xib::xib11::Mailbox::webmail"}),
      types(package.services()));
  ServiceInfo box = package.rootService();
  // The attribute is " mail , pop3 ,, mail ". Blanks around a name are trimmed, the empty piece
  // between the two commas is dropped and the second mail is a duplicate, which leaves mail and
  // pop3. The first of them is serviceClass() and goes into the resource type.
  EXPECT_EQ((std::vector<std::string>{"mail", "pop3"}), box.serviceClasses());
  EXPECT_EQ("mail", box.serviceClass());
  EXPECT_TRUE(box.singular());
  EXPECT_EQ("Box", box.presentation().name("en"));
  EXPECT_EQ("Boite", box.presentation().name("fr"));
  EXPECT_EQ("box.png", box.presentation().icon());
  EXPECT_EQ(1u, box.requirements().size());
  EXPECT_EQ(1u, package.requirements().size());  // not the children's

  // Parents are known only once the children were listed on this package object.
  PackageInfo other(kPackage11);
  // Calling childServices() on the root is enough to set the parent; the recursive listing is not
  // needed.
  ServiceInfo unlisted = *std::next(other.rootService().childServices().begin(), 0);
  EXPECT_TRUE(unlisted.parent());
  PackageInfo fresh(kPackage11);
  EXPECT_FALSE(fresh.rootService().parent());

  // Depth first, a parent before its children. filter has class "," which yields no class name, so
  // it is typed by the application name like forward and webmail.
  EXPECT_EQ((std::vector<std::string>{"xib::xib1x::class::mail::box", "xib::xib11::Mailbox::alias",
                                      "xib::xib11::Mailbox::forward", "xib::xib11::Mailbox::filter",
                                      "xib::xib11::Mailbox::webmail"}),
            types(package.servicesRecursive()));
  for (const ServiceInfo& child : box.childServices()) {
    ASSERT_TRUE(child.parent());
    EXPECT_EQ(box.identity(), child.parent()->identity());
    // alias is written with singular="TRUE" and is not singular, while box with "true" is.
    EXPECT_FALSE(child.singular()) << "singular is only the exact text";
  }
  // Two calls give new lists over the same services.
  EXPECT_EQ(package.services().begin()->identity(), package.services().begin()->identity());
}

TEST(PackageInfoTest, Package12NamesClasslessServicesByApplicationUid) {
  PackageInfo package(kPackage12);
  EXPECT_EQ("1.2", package.specVersion());
  // The id is used exactly as written, urn:uuid: prefix included. An empty class attribute, as on
  // admin, counts the same as none.
  EXPECT_EQ((std::vector<std::string>{
                "xib::xib12::urn:uuid:0c7a3a7e-1d5b-4bcb-8a6a-10200000000c::store",
                "xib::xib12::urn:uuid:0c7a3a7e-1d5b-4bcb-8a6a-10200000000c::admin"}),
            types(package.services()));
  // Without a presentation element the presentation is empty.
  EXPECT_EQ("", package.presentation().summary("en"));
  EXPECT_TRUE(package.presentation().categories().empty());
  // Version texts other than exactly "1.2" use the application name.
  PackageInfo patch(
      metatest::descriptor("<id>u</id><name>N</name><service id=\"s\"/>", "version=\"1.2.0\""));
  // "1.2.0" is not the exact text "1.2", so the type has the xib11 form with the name N, even
  // though the package has an id.
  EXPECT_EQ("xib::xib11::N::s", patch.rootService().resourceType());
}

TEST(PackageInfoTest, ServiceClassesAreSplitTrimmedAndUnique) {
  struct Case {
    const char* text;
    std::vector<std::string> classes;
  };
  // Tabs and line feeds are trimmed like blanks, and a piece made only of them is dropped:
  // "\ta\n,\t,b c" gives a and "b c". A blank inside a name stays.
  const Case cases[] = {
      {" a , b ,, a ", {"a", "b"}},   {",", {}},       {"", {}}, {"mail,pop3", {"mail", "pop3"}},
      {"\ta\n,\t,b c", {"a", "b c"}}, {",,x,", {"x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.classes, Xib::Meta::splitServiceClasses(c.text)) << "'" << c.text << "'";
  }
  PackageInfo comma(
      metatest::descriptor("<name>N</name><service id=\"s\" class=\",\"/>", "version=\"1.1\""));
  // A class attribute without any usable name behaves like a missing one, both in the resource
  // type and in serviceClass().
  EXPECT_EQ("xib::xib11::N::s", comma.rootService().resourceType());
  EXPECT_EQ("", comma.rootService().serviceClass());
}

TEST(PackageInfoTest, ConstructionErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // All of these fail while the package is being built, so no half-read object is returned. The
  // path in the fourth case is parsed as XML text and not opened as a file, hence a parse error.
  const Case cases[] = {
      {metatest::descriptor("<name>N</name>", "version=\"1.1\""),
       "An Xib package shall contain at least one service (or emulated one for Xib 1.0 packages)"},
      {metatest::descriptor("<service class=\"a\"/>"), "element with unspecified 'id'"},
      {metatest::descriptor("<service id=\"s\"/><master-package><package/></master-package>"),
       "element with unspecified 'id'"},
      {"/var/lib/packages/APP-META.xml", "Failed to parse metadata"},
      {"", "Failed to parse metadata"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message, metatest::messageOf([&] { PackageInfo package(c.text); })) << c.text;
  }
}

TEST(PackageInfoTest, ForeignIdIsNotThePackageIdButForeignServiceIsAService) {
  PackageInfo package(metatest::descriptor(
      "<x:id xmlns:x=\"urn:other\">foreign</x:id><x:service xmlns:x=\"urn:other\" id=\"s\"/>",
      "version=\"1.1\""));
  // The id is matched together with its namespace, so the foreign one is ignored and the package
  // id stays empty. A service is matched by its local name alone, so the foreign element still
  // counts and satisfies the rule of at least one service.
  EXPECT_EQ("", package.id());
  EXPECT_EQ("s", package.rootService().id());
}

TEST(PackageInfoTest, ServicesKeepTheirPackageAlive) {
  // The lambda's package handle is destroyed on return, so from here on the service handle alone
  // must keep the whole package alive.
  ServiceInfo service = [] {
    PackageInfo package(kPackage11);
    return *package.rootService().childServices().begin();
  }();
  EXPECT_EQ("alias", service.id());
  EXPECT_EQ("Mailbox", service.package().name());
  // The parent is known because the lambda reached this service through childServices(). The
  // parent has to survive as well, although no handle to it is held.
  ASSERT_TRUE(service.parent());
  EXPECT_EQ("box", service.parent()->id());
}

}  // namespace
