/*
 * Checks how handler settings for PHP, CGI, ASP.NET and Perl are read from one mapping element of
 * a descriptor. The tests build a descriptor from an XML fragment, ask MetadataHelper for the
 * HandlerInfo of one aspect, and then wrap it in that aspect's view to read permissions,
 * extensions or CGI handler types. Several tests pin when an error appears: some bad input is
 * refused while the info is created, other input only when a view reads it. Error texts are
 * compared word for word, so rewording a message breaks these tests.
 */
#include "xib/Meta/HandlerInfo.h"

#include "MetaTestUtil.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Meta/AspNetHandler.h"
#include "xib/Meta/CGIHandler.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/PHPHandler.h"
#include "xib/Meta/PerlHandler.h"
#include "xib/Util/Exception.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Xib::Controller::MetadataHelper;
using namespace Xib::Meta;
using metatest::descriptor;
using metatest::ns;

// The attribute values use single quotes, and so do the fragments below, which lets the XML sit in
// C++ strings without escapes. Fragments can use these four prefixes without declaring them.
const std::string kDecl = "xmlns:php='" + ns("php") + "' xmlns:cgi='" + ns("cgi") +
                          "' xmlns:asp='" + ns("aspnet") + "' xmlns:perl='" + ns("perl") + "'";

using metatest::messageOf;

// Copies the shared list into a vector so that EXPECT_EQ compares contents and order with a
// literal.
std::vector<std::string> list(const Xib::Util::SharedList<std::string>& items) {
  return std::vector<std::string>(items.begin(), items.end());
}

// A helper over one "mapping" element holding `mapping`; `more` adds elements elsewhere so
// that aspects exist without being in the mapping.
struct Mapping {
  // `more` goes after the mapping, so the first element child of the root is still the mapping
  // whatever a test adds.
  explicit Mapping(const std::string& mapping, const std::string& more = "")
      : helper(descriptor("<mapping url='/'>" + mapping + "</mapping>" + more, kDecl)),
        element(xmlFirstElementChild(helper.getRootNode())) {}
  // Must stay declared before `element`: members are initialised in declaration order, and
  // `element` is looked up through the helper's root node.
  MetadataHelper helper;
  // Points into the tree reached through `helper`, so use it together with that same helper.
  xmlNode* element;
};

TEST(HandlerInfo, NarrowsOnlyToItsOwnView) {
  Mapping m("<php:handler/><cgi:handler/><asp:handler/><perl:handler/>");
  HandlerInfo php = m.helper.createPHPHandlerInfo(m.element);
  HandlerInfo cgi = m.helper.createCGIHandlerInfo(m.element);
  HandlerInfo asp = m.helper.createAspNetHandlerInfo(m.element);
  HandlerInfo perl = m.helper.createPerlHandlerInfo(m.element);
  EXPECT_EQ(php.aspect().ns(), PHP::phpNS);

  // The braces matter here and in the lambdas below. Written as a statement, PHP::Handler(php);
  // would declare a new variable named php instead of converting the existing info.
  EXPECT_NO_THROW(PHP::Handler{php});
  EXPECT_NO_THROW(CGI::Handler{cgi});
  EXPECT_NO_THROW(AspNet::Handler{asp});
  EXPECT_NO_THROW(Perl::Handler{perl});

  // `from` is the aspect the info carries and `to` the aspect of the view being built. Wrapping
  // the PHP info in a CGI view therefore names phpNS first and CGINS second.
  const auto wrong = [](const std::string& from, const std::string& to) {
    return "Incorrect conversion from HandlerInfo aspect " + from + " to aspect " + to;
  };
  EXPECT_EQ(messageOf([&] { CGI::Handler{php}; }), wrong(PHP::phpNS, CGI::CGINS));
  EXPECT_EQ(messageOf([&] { PHP::Handler{cgi}; }), wrong(CGI::CGINS, PHP::phpNS));
  EXPECT_EQ(messageOf([&] { AspNet::Handler{perl}; }), wrong(Perl::perlNS, AspNet::aspnetNS));
  EXPECT_EQ(messageOf([&] { Perl::Handler{asp}; }), wrong(AspNet::aspnetNS, Perl::perlNS));
}

TEST(HandlerInfo, AViewWhoseBaseWasReassignedRefusesToRead) {
  Mapping m(
      "<php:handler/><cgi:handler><cgi:extension>pl</cgi:extension></cgi:handler>"
      "<asp:handler/>");
  const HandlerInfo php = m.helper.createPHPHandlerInfo(m.element);
  const auto wrong = [](const std::string& from, const std::string& to) {
    return "Incorrect conversion from HandlerInfo aspect " + from + " to aspect " + to;
  };
  CGI::Handler cgi(m.helper.createCGIHandlerInfo(m.element));
  // Assigning through the base reference replaces just the HandlerInfo part, so the check in the
  // view's constructor is not run again. The object is still a CGI view but now carries PHP data,
  // which is why the reads themselves have to check the aspect.
  static_cast<HandlerInfo&>(cgi) = php;
  EXPECT_EQ(messageOf([&] { cgi.handlerType(); }), wrong(PHP::phpNS, CGI::CGINS));
  EXPECT_EQ(messageOf([&] { cgi.readPermission(); }), wrong(PHP::phpNS, CGI::CGINS));
  AspNet::Handler asp(m.helper.createAspNetHandlerInfo(m.element));
  static_cast<HandlerInfo&>(asp) = php;
  EXPECT_EQ(messageOf([&] { asp.writePermission(); }), wrong(PHP::phpNS, AspNet::aspnetNS));
  PHP::Handler phpView(php);
  // The same swap in the other direction: a PHP view that now carries CGI data.
  static_cast<HandlerInfo&>(phpView) = m.helper.createCGIHandlerInfo(m.element);
  EXPECT_EQ(messageOf([&] { phpView.readPermission(); }), wrong(CGI::CGINS, PHP::phpNS));
}

TEST(HandlerInfo, NeedsTheAspectInTheDescriptor) {
  Mapping m("<php:handler/>");
  EXPECT_EQ(messageOf([&] { m.helper.createCGIHandlerInfo(m.element); }),
            "[findOrThrow]: a container does not contain the required element.");
  // An aspect used only inside choices is found too, with its flag.
  Mapping alt("<php:handler/>", "<choice><cgi:cgi/></choice>");
  // The mapping itself holds just the PHP handler. The CGI aspect comes from the choice beside it,
  // and that origin is what isAlternative() reports.
  EXPECT_TRUE(alt.helper.createCGIHandlerInfo(alt.element).aspect().isAlternative());
}

TEST(HandlerInfo, ReadsPermissions) {
  // With a non-empty `error` the two flags are not looked at, because no info comes into being.
  // The first row gives the defaults: readable and not writable.
  const struct {
    std::string permissions;
    bool readable;
    bool writable;
    std::string error;
  } cases[] = {
      {"", true, false, ""},
      {"<php:permissions writable='true'/>", true, true, ""},
      {"<php:permissions readable='false'/>", false, false, ""},
      // Applied in order; a later element cannot undo an earlier one.
      {"<php:permissions readable='false' writable='true'/><php:permissions/>", false, true, ""},
      {"<php:permissions readable='true'/>", true, false,
       "permission-->readable attribute may have \"false\" value only"},
      {"<php:permissions writable='false'/>", true, false,
       "permission-->writable attribute may have \"true\" value only"},
      {"<php:permissions executable='true'/>", true, false,
       "Unsupported permission attribute: executable"},
      // Permissions of another namespace are not this handler's.
      {"<cgi:permissions writable='true'/>", true, false, ""},
  };
  for (const auto& c : cases) {
    Mapping m("<php:handler/>" + c.permissions, "<cgi:x/>");
    if (!c.error.empty()) {
      // A bad attribute is reported on creation, before a view could ask for a permission.
      EXPECT_EQ(messageOf([&] { m.helper.createPHPHandlerInfo(m.element); }), c.error);
      continue;
    }
    PHP::Handler php(m.helper.createPHPHandlerInfo(m.element));
    EXPECT_EQ(php.readPermission(), c.readable) << c.permissions;
    EXPECT_EQ(php.writePermission(), c.writable) << c.permissions;
  }
  Mapping asp("<asp:handler/><asp:permissions writable='true'/>");
  EXPECT_TRUE(AspNet::Handler(asp.helper.createAspNetHandlerInfo(asp.element)).writePermission());
  Mapping cgi("<cgi:handler/><cgi:permissions readable='false'/>");
  CGI::Handler c(cgi.helper.createCGIHandlerInfo(cgi.element));
  // Denying reading does not grant writing: the second flag stays at its default of false.
  EXPECT_FALSE(c.readPermission());
  EXPECT_FALSE(c.writePermission());
}

TEST(HandlerInfo, ReadsDisabledFromItsOwnHandlerElement) {
  Mapping on("<php:handler><php:disabled>false</php:disabled></php:handler>");
  // The presence of the element decides, not its text, so a content of "false" still disables the
  // handler.
  EXPECT_TRUE(on.helper.createPHPHandlerInfo(on.element).disabled());
  Mapping off("<php:handler><cgi:disabled/></php:handler>");
  // The disabled element belongs to the CGI namespace, so it does not count for the PHP handler
  // around it.
  EXPECT_FALSE(off.helper.createPHPHandlerInfo(off.element).disabled());
}

TEST(HandlerInfo, ListsExtensionsOfTheFirstHandlerElement) {
  Mapping m(
      "<php:handler><php:extension>php</php:extension><php:extension>php5</php:extension>"
      "</php:handler>");
  HandlerInfo php = m.helper.createPHPHandlerInfo(m.element);
  EXPECT_EQ(list(php.extensions()), (std::vector<std::string>{"php", "php5"}));
  // Later calls share the list read once.
  EXPECT_EQ(php.extensions().begin(), php.extensions().begin());
  EXPECT_EQ(list(PHP::Handler(php).extensions()), (std::vector<std::string>{"php", "php5"}));

  // The first "handler" child of any namespace decides for ASP.NET, PHP and Perl.
  Mapping mixed(
      "<cgi:handler><cgi:extension>cgi</cgi:extension></cgi:handler>"
      "<php:handler><php:extension>php</php:extension></php:handler>");
  // The search stops at the cgi:handler, which holds no php:extension, so the list is empty even
  // though a php:handler follows.
  EXPECT_TRUE(mixed.helper.createPHPHandlerInfo(mixed.element).extensions().empty());
  EXPECT_EQ(list(mixed.helper.createCGIHandlerInfo(mixed.element).extensions()),
            (std::vector<std::string>{"cgi"}));
}

TEST(HandlerInfo, MapsCGIExtensionsToHandlerTypes) {
  Mapping m(
      "<cgi:handler><cgi:extension>pl</cgi:extension>"
      "<cgi:extension handler-type='perl'>cgi</cgi:extension>"
      "<cgi:extension handler-type='ssi'>cgi</cgi:extension>"
      "<cgi:extension handler-type=''>sh</cgi:extension>"
      "<cgi:all-files handler-type='ssi'/></cgi:handler>");
  CGI::Handler cgi(m.helper.createCGIHandlerInfo(m.element));
  // The list keeps duplicates and document order: cgi is given twice and appears twice. The map
  // below merges them, so four entries become three keys.
  EXPECT_EQ(list(cgi.extensions()), (std::vector<std::string>{"pl", "cgi", "cgi", "sh"}));
  auto types = cgi.handlerType();
  // Checked before the lookups, because operator[] on a map adds a missing key and would change
  // the size.
  EXPECT_EQ(types.size(), 3u);
  // A missing handler-type (pl) and an empty one (sh) both give UNDEFINED instead of an error.
  EXPECT_EQ(types["pl"], CGI::Handler::UNDEFINED);
  EXPECT_EQ(types["cgi"], CGI::Handler::PERL);  // the first type given wins
  EXPECT_EQ(types["sh"], CGI::Handler::UNDEFINED);
  // ASSERT rather than EXPECT, so that an empty result ends the test before it is dereferenced.
  ASSERT_TRUE(cgi.allFiles());
  EXPECT_EQ(*cgi.allFiles(), CGI::Handler::SSI);

  const struct {
    const char* text;
    CGI::Handler::HandlerType type;
  } names[] = {{"executable", CGI::Handler::EXECUTABLE},
               {"perl", CGI::Handler::PERL},
               {"php", CGI::Handler::PHP},
               {"python", CGI::Handler::PYTHON},
               {"ssi", CGI::Handler::SSI}};
  for (const auto& n : names) {
    Mapping one(std::string("<cgi:handler><cgi:all-files handler-type='") + n.text +
                "'/></cgi:handler>");
    EXPECT_EQ(*CGI::Handler(one.helper.createCGIHandlerInfo(one.element)).allFiles(), n.type);
  }
}

TEST(HandlerInfo, RefusesUnknownCGIHandlerTypes) {
  Mapping noType("<cgi:handler><cgi:all-files/></cgi:handler>");
  // Without a type, all-files yields an empty result, unlike an extension without a type, which is
  // listed as UNDEFINED.
  EXPECT_FALSE(CGI::Handler(noType.helper.createCGIHandlerInfo(noType.element)).allFiles());

  Mapping upper("<cgi:handler><cgi:all-files handler-type='PHP'/></cgi:handler>");
  // Type names are case-sensitive: "php" is accepted above and "PHP" is not. For all-files the
  // error comes while the info is created.
  EXPECT_EQ(messageOf([&] { upper.helper.createCGIHandlerInfo(upper.element); }),
            "[CGI::Handler] Unsupported handler type: PHP");

  Mapping bad(
      "<cgi:handler><cgi:extension>a</cgi:extension>"
      "<cgi:extension handler-type='bash'>b</cgi:extension></cgi:handler>");
  // Extension types are checked later than the all-files type: creation succeeds here, and the
  // error waits until the extensions are read. The valid first extension does not help, as both
  // calls below fail as a whole.
  CGI::Handler cgi(bad.helper.createCGIHandlerInfo(bad.element));
  EXPECT_EQ(messageOf([&] { cgi.handlerType(); }), "[CGI::Handler] Unsupported handler type: bash");
  EXPECT_THROW(cgi.extensions(), Xib::Util::Exception);
}

}  // namespace
