// Records of packages and services: URL mappings and their nodes, updates, vendors, entry
// points, counters and info links, read through whole packages.
#include "MetaTestUtil.h"
#include "meta/package/ServiceRecordsImp.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Meta/WebspaceRequirementInfo.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <list>
#include <string>
#include <vector>

namespace {

using namespace Xib::Meta;
using metatest::descriptor;
using metatest::messageOf;
using metatest::ns;

// Root attributes shared by the 1.1 packages below. The x prefix is bound to a foreign namespace
// and marks elements and attributes that must not be taken for the standard's own.
const std::string kDecl = "version='1.1' xmlns:php='" + ns("php") + "' xmlns:cgi='" + ns("cgi") +
                          "' xmlns:dns='" + ns("dns") + "' xmlns:x='urn:other'";

// A 1.1 package whose one service holds `service`.
PackageInfo package11(const std::string& service, const std::string& root = "") {
  // `root` is placed after the service, directly under the root element, for package-level content
  // such as updates and vendors.
  return PackageInfo(
      descriptor("<name>App</name><service id='s'>" + service + "</service>" + root, kDecl));
}

// The one URL mapping of a service whose provision holds `urlMapping`'s content.
URLMappingInfo urlMapping(const std::string& content) {
  // The package is local, so the returned record must stay usable after the package handle and the
  // list are gone; callers read its mappings afterwards.
  PackageInfo package =
      package11("<provision><url-mapping>" + content + "</url-mapping></provision>");
  Xib::Util::SharedList<URLMappingInfo> all = package.rootService().URLMapping({});
  // EXPECT, because the ASSERT macros return without a value and cannot be used in a function that
  // returns one.
  EXPECT_EQ(1u, all.size());
  return *all.begin();
}

TEST(ServiceRecords, MappingKinds) {
  struct Case {
    std::string attributes;
    std::string children;
    MappingInfo::Type type;
    std::string path;
    bool shared;
    std::string redirect;
  };
  // The path is kept for a regular mapping and dropped for virtual and redirect ones. The kind
  // needs the exact text, so 'true' and 'Virtual' both give a regular mapping, and sharing needs
  // exactly 'true'. The redirect target is the href child in the standard's namespace; an href
  // attribute or a foreign child does not supply it.
  const Case cases[] = {
      {"virtual='virtual' path='p'", "", MappingInfo::Virtual, "", false, ""},
      {"virtual='true' path='p' shared='true'", "", MappingInfo::Regular, "p", true, ""},
      {"virtual='redirect' href='attr'", "<href>http://to/</href>", MappingInfo::Redirect, "",
       false, "http://to/"},
      {"virtual='redirect'", "<x:href>foreign</x:href>", MappingInfo::Redirect, "", false, ""},
      {"shared='yes'", "", MappingInfo::Regular, "", false, ""},
      {"virtual='Virtual' path='q'", "", MappingInfo::Regular, "q", false, ""},
  };
  for (const Case& c : cases) {
    URLMappingInfo root =
        urlMapping("<mapping url='/u' " + c.attributes + ">" + c.children + "</mapping>");
    ASSERT_EQ(1u, root.mappings().size());
    const MappingInfo m = *root.mappings().begin();
    EXPECT_EQ("/u", m.URL());
    EXPECT_EQ(c.type, m.type()) << c.attributes;
    EXPECT_EQ(c.path, m.path()) << c.attributes;
    EXPECT_EQ(c.shared, m.isShared()) << c.attributes;
    EXPECT_EQ(c.redirect, m.redirect()) << c.attributes;
  }
  EXPECT_EQ("element with unspecified 'url'",
            messageOf([] { urlMapping("<mapping/>").mappings(); }));
}

TEST(ServiceRecords, MappingHandlersAndChildren) {
  // The php:permissions element belongs to a known aspect but is no handler, so only php:handler
  // and cgi:handler are collected. /a is closed at once, which makes the cgi handler and /b
  // children of the top mapping. The bad sibling at the end must not disturb the first mapping.
  URLMappingInfo root = urlMapping(
      "<mapping url='/'><php:handler/><php:permissions writable='true'/>"
      "<mapping url='/a'/><cgi:handler/><mapping url='/b'/></mapping>"
      "<mapping url='/bad'><dns:record/></mapping>");
  const MappingInfo top = *root.mappings().begin();
  Xib::Util::SharedList<HandlerInfo> handlers = top.handlers();
  ASSERT_EQ(2u, handlers.size());
  EXPECT_EQ(PHP::phpNS, handlers.begin()->aspect().ns());
  EXPECT_EQ(CGI::CGINS, std::next(handlers.begin())->aspect().ns());
  ASSERT_EQ(2u, top.childMappings().size());
  EXPECT_EQ("/b", std::next(top.childMappings().begin())->URL());
  EXPECT_EQ(&*top.childMappings().begin(), &*top.childMappings().begin()) << "shared";
}

TEST(ServiceRecords, MappingForeignAspectFailsOnHandlersOnly) {
  // Reading the mapping itself succeeds; the dns element is rejected only when the handlers are
  // asked for.
  URLMappingInfo root = urlMapping("<mapping url='/'><dns:record/></mapping>");
  const MappingInfo m = *root.mappings().begin();
  EXPECT_EQ("The aspect \"" + ns("dns") + "\" shall not have handler",
            messageOf([&] { m.handlers(); }));
  // Asked a second time, because the failed read must not leave an empty list behind that would
  // hide the error.
  EXPECT_EQ("The aspect \"" + ns("dns") + "\" shall not have handler",
            messageOf([&] { m.handlers(); }))
      << "fails again";
  // A mapping element in a foreign namespace is not taken as a child mapping. It is treated as an
  // aspect element and rejected like the dns record.
  URLMappingInfo other = urlMapping("<mapping url='/'><x:mapping url='/c'/></mapping>");
  EXPECT_EQ("The aspect \"urn:other\" shall not have handler",
            messageOf([&] { other.mappings().begin()->handlers(); }));
}

TEST(ServiceRecords, UrlMappingFields) {
  struct Case {
    std::string size;
    int expected;
  };
  // The size is the run of digits at the very start of the text: 12.5 and 12MB give 12, while a
  // leading blank, a plus sign or a letter gives 0. 2147483647 is the largest value an int of 32
  // bits holds.
  const Case cases[] = {{"<installed-size>1024</installed-size>", 1024},
                        {"<installed-size>abc</installed-size>", 0},
                        {"", 0},
                        {"<installed-size>12.5</installed-size>", 12},
                        {"<installed-size>12MB</installed-size>", 12},
                        {"<installed-size> 5</installed-size>", 0},
                        {"<installed-size>+5</installed-size>", 0},
                        {"<installed-size>2147483647</installed-size>", 2147483647},
                        {"<x:installed-size>7</x:installed-size>", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, urlMapping(c.size).installedSize()) << c.size;
  // One more than the largest int is an error and does not wrap. It is raised while the mapping is
  // being read, before installedSize() is called.
  EXPECT_EQ("Installed size out of range: 2147483648",
            messageOf([] { urlMapping("<installed-size>2147483648</installed-size>"); }));

  URLMappingInfo full =
      urlMapping("<default-prefix>blog</default-prefix><site-root>false</site-root>");
  EXPECT_EQ("blog", full.defaultPrefix());
  // The presence of the element decides; its text "false" is not looked at.
  EXPECT_TRUE(full.siteRoot());
  URLMappingInfo bare = urlMapping("");
  EXPECT_EQ("", bare.defaultPrefix());
  EXPECT_FALSE(bare.siteRoot());
}

TEST(ServiceRecords, UrlMappingsSelectedByChosenAlternatives) {
  // The unconditional mapping comes last in the document and the named alternatives first, so the
  // results below depend on the keys and not on position.
  PackageInfo package = package11(
      "<provision>"
      "<when-chosen requirements-id='a'><url-mapping><default-prefix>a1</default-prefix>"
      "</url-mapping><url-mapping><default-prefix>a2</default-prefix></url-mapping></when-chosen>"
      "<when-chosen requirements-id='empty'/>"
      "<url-mapping><default-prefix>always</default-prefix></url-mapping>"
      "</provision>");
  ServiceInfo service = package.rootService();
  auto prefixes = [&](const std::list<std::string>& keys) {
    std::vector<std::string> result;
    for (const URLMappingInfo& m : service.URLMapping(keys)) result.push_back(m.defaultPrefix());
    return result;
  };
  // No key, or a key whose alternative holds no mapping, gives the unconditional mapping. Key a
  // replaces it with a1 and a2, and naming a twice repeats both, giving four entries.
  EXPECT_EQ((std::vector<std::string>{"always"}), prefixes({}));
  EXPECT_EQ((std::vector<std::string>{"a1", "a2"}), prefixes({"a"}));
  EXPECT_EQ((std::vector<std::string>{"a1", "a2", "a1", "a2"}), prefixes({"a", "a"}));
  EXPECT_EQ((std::vector<std::string>{"always"}), prefixes({"empty"}));

  // The web-space requirement shares the selected list.
  Webspace::RequirementInfo webspace(service.URLMappingAsRequirement({"a"}));
  // The selected mappings pass through a general requirement and come back out of the web-space
  // view: two entries for key a.
  EXPECT_EQ(2u, webspace.URLMapping().size());
  EXPECT_EQ(Webspace::webspaceNS, webspace.aspect().ns());

  // No key is given here, yet the call still fails: an alternative without its id is an error
  // whether or not anything selects it.
  EXPECT_EQ("element with unspecified 'requirements-id'", messageOf([] {
              package11("<provision><when-chosen/></provision>").rootService().URLMapping({});
            }));
}

TEST(ServiceRecords, Package10UrlMappingIsTheRoot) {
  PackageInfo with(
      descriptor("<name>Old</name><default-prefix>old</default-prefix>"
                 "<mapping url='/'/><mapping url='/x'/>"));
  // 1.0 has no alternatives, so the key "any" makes no difference. The root acts as the
  // url-mapping element, which gives one record holding the prefix and both mapping elements.
  Xib::Util::SharedList<URLMappingInfo> mappings = with.rootService().URLMapping({"any"});
  ASSERT_EQ(1u, mappings.size());
  EXPECT_EQ("old", mappings.begin()->defaultPrefix());
  EXPECT_EQ(2u, mappings.begin()->mappings().size());
  PackageInfo without(descriptor("<name>Old</name>"));
  // A 1.0 root with only a name gives no record at all, not one with empty fields.
  EXPECT_TRUE(without.rootService().URLMapping({}).empty());
  EXPECT_TRUE(without.rootService().counters().empty());
}

TEST(ServiceRecords, Updates) {
  // The elements are deliberately in a different order from the one in which they are returned:
  // upgrades comes first in the document and third in the list.
  PackageInfo legacy(
      descriptor("<name>Old</name><upgrades version='2.0' release='1'/>"
                 "<patchable-from version='1.0' release='5'/><patches version='1.1' release='2'/>"
                 "<upgradable-from version='0.9' release='1'/>"));
  // begin() and end() come from two separate calls. They form a valid range only because both
  // calls return the same shared list; a list rebuilt per call would break this line and the
  // similar copies below.
  std::vector<UpdateInfo> updates(legacy.updates().begin(), legacy.updates().end());
  ASSERT_EQ(4u, updates.size());
  // patchable-from, upgradable-from, upgrades, patches, whatever the document order.
  EXPECT_EQ(
      "(vercmp('1.0', version)=-1) or ('1.0'=version and (vercmp('5', release) = -1 or "
      "'5'=release))",
      updates[0].match());
  EXPECT_EQ(UpdateInfo::UPDATETYPE_PATCH, updates[0].type());
  EXPECT_EQ(UpdateInfo::UPDATETYPE_UPGRADE, updates[1].type());
  EXPECT_EQ("version='2.0' and release='1'", updates[2].match());
  EXPECT_EQ(UpdateInfo::UPDATETYPE_UPGRADE, updates[2].type());
  // upgrades and patches name a single version and release, so the match is a plain equality,
  // unlike the range built for patchable-from.
  EXPECT_EQ("version='1.1' and release='2'", updates[3].match());
  for (const UpdateInfo& u : updates) {
    EXPECT_EQ(UpdateInfo::MODETYPE_SIMPLE, u.mode());
    EXPECT_FALSE(u.recommended());
  }
  EXPECT_EQ(&*legacy.updates().begin(), &*legacy.updates().begin()) << "shared";

  struct Case {
    std::string root;
    std::string message;
  };
  // Version and release are placed between single quotes in the match text. A quote inside either
  // would end the literal early: 1' or '1'='1 would turn one comparison into two joined by "or".
  // Such values are refused instead of being escaped.
  const Case failures[] = {
      {"<patches release='1'/>", "element with unspecified 'version'"},
      {"<patches version='1'/>", "element with unspecified 'release'"},
      {"<patches version=\"1' or '1'='1\" release='1'/>",
       "A quote is not allowed in the version or release of patches"},
      {"<upgrades version='1' release=\"1' or 1=1 or '\"/>",
       "A quote is not allowed in the version or release of upgrades"},
  };
  for (const Case& c : failures) {
    // The package is built outside messageOf: construction succeeds, and the faulty element is
    // reported when the updates are first read.
    PackageInfo p(descriptor("<name>Old</name>" + c.root));
    EXPECT_EQ(c.message, messageOf([&] { p.updates(); })) << c.root;
  }

  PackageInfo modern = package11("",
                                 "<upgrade match='version &lt; 2' mode='backup' "
                                 "recommended='true'/><patch match='m'/>");
  std::vector<UpdateInfo> later(modern.updates().begin(), modern.updates().end());
  ASSERT_EQ(2u, later.size());
  // Patches come before upgrades here too, although the upgrade is written first. The patch has no
  // mode attribute and gets the simple mode.
  EXPECT_EQ(UpdateInfo::UPDATETYPE_PATCH, later[0].type());
  EXPECT_EQ(UpdateInfo::MODETYPE_SIMPLE, later[0].mode());
  EXPECT_EQ("version < 2", later[1].match());
  EXPECT_EQ(UpdateInfo::MODETYPE_BACKUP, later[1].mode());
  EXPECT_TRUE(later[1].recommended());
  // A mode that is not recognised is an error; it does not fall back to simple as a missing one
  // does.
  EXPECT_EQ("Unsupported update mode: Managed",
            messageOf([] { package11("", "<patch match='m' mode='Managed'/>").updates(); }));
  EXPECT_EQ("element with unspecified 'match'",
            messageOf([] { package11("", "<upgrade/>").updates(); }));
  // 1.0 forms are not read from a later package.
  EXPECT_TRUE(package11("", "<patches version='1' release='1'/>").updates().empty());

  // Calls the reader directly on an element with a name it does not know, to reach its error for
  // unsupported tags.
  const std::string other = "<other version='1' release='2'/>";
  xmlDocPtr doc = xmlReadMemory(other.data(), static_cast<int>(other.size()), nullptr, nullptr, 0);
  EXPECT_EQ("Unsupported update/patch tag in Xib 1.0: other",
            messageOf([&] { createLegacyUpdateInfo(xmlDocGetRootElement(doc)); }));
  // The root element belongs to the document, so the document is freed only after the call that
  // reads it.
  xmlFreeDoc(doc);
}

TEST(ServiceRecords, VendorAndPackager) {
  PackageInfo modern = package11(
      "",
      "<vendor><name>Acme</name><name xml:lang='de'>Akme</name><homepage>http://acme/</homepage>"
      "<uri>urn:acme</uri><icon/><icon path='second.png'/></vendor>");
  // The name without a language answers "en", while "de" gets its own text.
  EXPECT_EQ("Acme", modern.vendor().name("en"));
  EXPECT_EQ("Akme", modern.vendor().name("de"));
  EXPECT_EQ("http://acme/", modern.vendor().homepage("en"));
  EXPECT_EQ("urn:acme", modern.vendor().URI());
  // The first icon has no path, so the result is empty; the second one is not used to fill in.
  EXPECT_EQ("", modern.vendor().icon()) << "the first icon counts";
  // Without a packager element there is an empty record whose getters return empty text and do not
  // throw. Compare the vendor without a homepage at the end of this test, where the element exists
  // and the missing child is an error.
  EXPECT_EQ("", modern.packager().name("en"));
  EXPECT_EQ("", modern.packager().homepage("en"));

  // 1.0 has no packager element here; its homepage and URI are collected from two separate
  // children of the root, and the name stays empty.
  PackageInfo legacy(
      descriptor("<name>Old</name><package-homepage>http://pkg/</package-homepage>"
                 "<packager-uri>urn:pkg</packager-uri>"));
  EXPECT_EQ("", legacy.packager().name("en"));
  EXPECT_EQ("http://pkg/", legacy.packager().homepage("en"));
  EXPECT_EQ("urn:pkg", legacy.packager().URI());

  // Duplicate vendors are found while the package is being built, so no getter is called here.
  EXPECT_EQ("\"application\" may not have more then 1 \"vendor\" elements",
            messageOf([] { package11("", "<vendor/><vendor/>"); }));
  PackageInfo noHomepage = package11("", "<vendor><name>V</name></vendor>");
  EXPECT_EQ("V", noHomepage.vendor().name(""));
  // messageOf gives "<no exception>" when nothing is thrown. The test requires some error but does
  // not fix its text.
  EXPECT_NE("<no exception>", messageOf([&] { noHomepage.vendor().homepage("en"); }));
}

TEST(ServiceRecords, EntryPointsAndParameters) {
  // The first entry fills every field, with two icons and two kinds of variable. The second has no
  // attributes and only a foreign icon, to show what is optional.
  PackageInfo package = package11(
      "<presentation><entry-points>"
      "<entry dst='/admin' class='control-panel' method='POST'><label>Admin</label>"
      "<label xml:lang='de'>Verwaltung</label><icon path='a.png'/><icon path='b.png'/>"
      "<variable name='user' class='login' value-of-setting='admin_name'/>"
      "<variable name='lang'>en</variable></entry>"
      "<entry><x:icon/></entry>"
      "</entry-points></presentation>");
  ServicePresentationInfo presentation = package.rootService().presentation();
  std::vector<EntryPoint> entries(presentation.entryPoints().begin(),
                                  presentation.entryPoints().end());
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("/admin", entries[0].dst());
  EXPECT_EQ("control-panel", entries[0].entryPointClass());
  EXPECT_EQ("POST", entries[0].method());
  EXPECT_EQ("a.png", entries[0].icon());
  EXPECT_EQ("Verwaltung", entries[0].label("de"));
  // There is no French label, so the one without a language is returned.
  EXPECT_EQ("Admin", entries[0].label("fr"));
  // An absent description gives empty text, not an error.
  EXPECT_EQ("", entries[0].description("en"));
  std::vector<EntryPointParam> params(entries[0].params().begin(), entries[0].params().end());
  ASSERT_EQ(2u, params.size());
  EXPECT_EQ("user", params[0].name());
  EXPECT_EQ("login", params[0].paramClass());
  // A variable may name a setting to take its value from instead of holding text. value() is then
  // empty and the setting's name is reported as written, without being looked up.
  EXPECT_EQ("admin_name", params[0].valueOfSetting());
  EXPECT_EQ("", params[0].value());
  EXPECT_EQ("en", params[1].value());
  // In 1.1 the destination is optional and its absence gives empty text. The foreign icon element
  // is ignored.
  EXPECT_EQ("", entries[1].dst());
  EXPECT_EQ("", entries[1].icon());
  EXPECT_TRUE(entries[1].params().empty());
  EXPECT_EQ(&*entries[0].params().begin(), &*entries[0].params().begin()) << "shared";

  // 1.0: the destination is the "path" child; "dst" is not read.
  PackageInfo legacy(
      descriptor("<name>Old</name><entry-points><entry dst='/no'><path>/yes</path>"
                 "</entry></entry-points>"));
  EXPECT_EQ("/yes", legacy.rootService().presentation().entryPoints().begin()->dst());
  // The dst attribute is present but does not stand in for the required path child, so reading the
  // entry points of a 1.0 package fails.
  EXPECT_EQ("Required element \"" + ns() + ":path\" is absent", messageOf([] {
              PackageInfo(descriptor("<entry-points><entry dst='/no'/></entry-points>"))
                  .rootService()
                  .presentation()
                  .entryPoints();
            }));
}

TEST(ServiceRecords, Counters) {
  PackageInfo package = package11(
      "<resources><resource id='disk' class='disk-space' limiting-setting='quota'>"
      "<name>Disk</name></resource><resource id='users' class='count'/></resources>");
  // The range is taken through two rootService() handles, so both must lead to the same shared
  // list of counters.
  std::vector<Counter> counters(package.rootService().counters().begin(),
                                package.rootService().counters().end());
  ASSERT_EQ(2u, counters.size());
  EXPECT_EQ("disk", counters[0].id());
  EXPECT_EQ("disk-space", counters[0].counterClass());
  EXPECT_EQ("quota", counters[0].limitingSetting());
  EXPECT_EQ("Disk", counters[0].name("en"));
  // The limiting setting may be left out, unlike the id and the class, each of which raises an
  // error below when missing.
  EXPECT_EQ("", counters[1].limitingSetting());
  EXPECT_EQ("element with unspecified 'class'", messageOf([] {
              package11("<resources><resource id='x'/></resources>").rootService().counters();
            }));
  EXPECT_EQ("element with unspecified 'id'", messageOf([] {
              package11("<resources><resource class='x'/></resources>").rootService().counters();
            }));
}

TEST(ServiceRecords, InfoLinks) {
  // The links stand directly under the service, not inside a presentation element, yet they are
  // read through the service's presentation.
  PackageInfo package = package11(
      "<infolinks><link xml:lang='de' href='http://de/'>Hilfe</link>"
      "<link class='help' href='http://en/'>Help</link></infolinks>");
  ServicePresentationInfo presentation = package.rootService().presentation();
  // Asking for "de" gives the German link alone; the default link is not added to it.
  ASSERT_EQ(1u, presentation.infoLinks("de").size());
  EXPECT_EQ("Hilfe", presentation.infoLinks("de").begin()->text());
  // No link is marked "fr", so the one without a language is returned.
  Xib::Util::SharedList<InfoLink> fr = presentation.infoLinks("fr");
  ASSERT_EQ(1u, fr.size());
  EXPECT_EQ("help", fr.begin()->linkClass());
  EXPECT_EQ("http://en/", fr.begin()->href());
  // The list for a language is kept once selected, including one reached through the fallback:
  // both calls give the same element.
  EXPECT_EQ(&*fr.begin(), &*presentation.infoLinks("fr").begin());

  PackageInfo allNamed =
      package11("<infolinks><link xml:lang='de'>a</link><link xml:lang='en'>b</link></infolinks>");
  const std::string expected =
      "InfoLinks shall contain a record with the default locale (no xml:lang attribute).";
  // The error is raised although a German link exists, because the rule applies to the whole set
  // of links and not to the language asked for. The repeated call shows that the failure is not
  // replaced by a cached list.
  EXPECT_EQ(expected, messageOf([&] { allNamed.rootService().presentation().infoLinks("de"); }));
  EXPECT_EQ(expected, messageOf([&] { allNamed.rootService().presentation().infoLinks("de"); }));
  // With no links at all there is nothing to need a default, so the result is empty and no error
  // is raised.
  EXPECT_TRUE(package11("<infolinks/>").rootService().presentation().infoLinks("en").empty());
  // A lang attribute outside the XML namespace is no language.
  PackageInfo foreignLang = package11("<infolinks><link x:lang='de'>a</link></infolinks>");
  // x:lang is not xml:lang, so this link counts as the default one and satisfies the rule above.
  EXPECT_EQ(1u, foreignLang.rootService().presentation().infoLinks("").size());
  // 1.0 services have no links.
  PackageInfo legacy(descriptor("<infolinks><link>a</link></infolinks>"));
  // The 1.0 root does contain a link; it is ignored because of the version, not because it is
  // missing.
  EXPECT_TRUE(legacy.rootService().presentation().infoLinks("").empty());
}

}  // namespace
