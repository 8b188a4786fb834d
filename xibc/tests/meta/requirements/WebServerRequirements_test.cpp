// The Apache, ASP.NET, IIS, PHP and Perl views.
#include "RequirementTestUtil.h"
#include "xib/Meta/ApacheRequirementInfo.h"
#include "xib/Meta/AspNetRequirementInfo.h"
#include "xib/Meta/IISRequirementInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/PHPRequirementInfo.h"
#include "xib/Meta/PerlRequirementInfo.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Xib::Meta;
using metatest::messageOf;
using metatest::RequirementsFixture;
using OptBool = boost::optional<bool>;
using OptInt = boost::optional<int32_t>;
using OptText = boost::optional<std::string>;

// Copies a shared list into a plain vector, which can be compared with the expected texts in one
// step, order and duplicates included.
std::vector<std::string> texts(const Xib::Util::SharedList<std::string>& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

// One element in the PHP namespace is enough to give a requirement; whatever it does not mention
// must read as none. A flag given as false has to stay distinct from a flag that is not given.
TEST(PHPRequirementInfo, OneFlagLeavesEverythingElseEmpty) {
  RequirementsFixture fixture("<php:safe-mode>false</php:safe-mode>");
  PHP::RequirementInfo php(fixture.only());
  EXPECT_EQ(php.resourceType(), "xib.php");
  EXPECT_EQ(php.safeMode(), OptBool(false));
  // The accessors return references, so the addresses collected here stay valid for as long as
  // `php` lives.
  for (const OptBool* flag : {&php.allowURLfopen(), &php.fileUpload(), &php.magicQuotesGPC(),
                              &php.registerGlobals(), &php.shortOpenTag()}) {
    EXPECT_EQ(*flag, boost::none);
  }
  EXPECT_EQ(php.memoryLimit(), boost::none);
  EXPECT_EQ(php.maxExecutionTime(), boost::none);
  EXPECT_EQ(php.postMaxSize(), boost::none);
  EXPECT_EQ(php.maxVersion(), boost::none);
  EXPECT_EQ(php.minVersion(), boost::none);
  EXPECT_TRUE(php.extentions().empty());
  EXPECT_TRUE(php.functions().empty());
}

// Only the exact text "true" sets a flag; "1", "TRUE", a leading blank and an empty element all
// read as false without an error. When the element is repeated the first one decides, even if its
// text is "x" and the second says "true". None is left for a requirement without the element.
TEST(PHPRequirementInfo, ReadsFlagTexts) {
  const struct {
    std::string element;
    OptBool value;
  } cases[] = {
      {"<php:file-uploads>true</php:file-uploads>", true},
      {"<php:file-uploads>false</php:file-uploads>", false},
      {"<php:file-uploads>1</php:file-uploads>", false},
      {"<php:file-uploads>TRUE</php:file-uploads>", false},
      {"<php:file-uploads> true</php:file-uploads>", false},
      {"<php:file-uploads/>", false},
      {"<php:file-uploads>true</php:file-uploads><php:file-uploads>false</php:file-uploads>", true},
      {"<php:file-uploads>x</php:file-uploads><php:file-uploads>true</php:file-uploads>", false},
      {"<php:safe-mode>true</php:safe-mode>", boost::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(PHP::RequirementInfo(RequirementsFixture(c.element).only()).fileUpload(), c.value);
  }
}

// Leading white space and one sign are accepted, then digits are read up to the first other
// character: "128M" gives 128 with no scaling by the unit, and "0x10" stops at the x and gives 0.
// Text without digits also gives 0, not none. Values outside the 32-bit range are clamped, so
// "2147483648" becomes 2147483647.
TEST(PHPRequirementInfo, ReadsNumberTexts) {
  const struct {
    std::string text;
    int32_t value;
  } cases[] = {
      {"128M", 128},
      {"abc", 0},
      {"", 0},
      {"  -64", -64},
      {"+7x", 7},
      {"\t\n 30", 30},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"2147483648", std::numeric_limits<int32_t>::max()},
      {"99999999999999999999999", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-99999999999999999999999", std::numeric_limits<int32_t>::min()},
      {"- 5", 0},
      {"0x10", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The fixture is a temporary that ends with this statement; the view alone keeps the document
    // for the reads below.
    PHP::RequirementInfo php(RequirementsFixture("<php:memory-limit>" + c.text +
                                                 "</php:memory-limit><php:post-max-size>" + c.text +
                                                 "</php:post-max-size>")
                                 .only());
    EXPECT_EQ(php.memoryLimit(), OptInt(c.value));
    EXPECT_EQ(php.postMaxSize(), OptInt(c.value));
    EXPECT_EQ(php.maxExecutionTime(), boost::none);
  }
}

// Only the first version element is read, and the two limits are never combined from several: with
// min 5.1 followed by min 7 and max 8, the maximum stays none. An empty attribute counts as
// missing, so min='' gives none.
TEST(PHPRequirementInfo, ReadsTheFirstVersion) {
  const struct {
    std::string elements;
    OptText max;
    OptText min;
  } cases[] = {
      {"<php:version max-not-including='5.3' min=''/>", std::string("5.3"), boost::none},
      {"<php:version min='5.1'/>", boost::none, std::string("5.1")},
      {"<php:version min='5.1'/><php:version min='7' max-not-including='8'/>", boost::none,
       std::string("5.1")},
      {"<php:version/>", boost::none, boost::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    PHP::RequirementInfo php(RequirementsFixture(c.elements).only());
    EXPECT_EQ(php.maxVersion(), c.max);
    EXPECT_EQ(php.minVersion(), c.min);
  }
}

// Texts are kept exactly as written, so " gd " and "gd" are different entries, and repeated
// entries are not dropped. The extension element in the other namespace is passed over.
TEST(PHPRequirementInfo, ListsExtensionsAndFunctionsInDocumentOrder) {
  RequirementsFixture fixture(
      "<php:extension> gd </php:extension><php:function>mail</php:function>"
      "<other:extension>no</other:extension><php:extension>gd</php:extension>"
      "<php:extension> gd </php:extension>");
  PHP::RequirementInfo php(fixture.only());
  EXPECT_EQ(texts(php.extentions()), (std::vector<std::string>{" gd ", "gd", " gd "}));
  EXPECT_EQ(texts(php.functions()), std::vector<std::string>{"mail"});
  // Two calls must give the same first element, which shows that the list is not built anew for
  // each call.
  EXPECT_EQ(&*php.extentions().begin(), &*php.extentions().begin());
}

// The presence of htaccess is what counts: its text "false" is ignored and the value is true.
// Without the element the value is none, not false.
TEST(ApacheRequirementInfo, ReadsHtaccessByPresenceAndModules) {
  Apache::RequirementInfo present(
      RequirementsFixture("<apache:htaccess>false</apache:htaccess>"
                          "<apache:required-module>mod_rewrite</apache:required-module>"
                          "<apache:required-module>mod_env</apache:required-module>")
          .only());
  EXPECT_EQ(present.resourceType(), "xib.apache");
  EXPECT_EQ(present.htaccess(), OptBool(true));
  EXPECT_EQ(texts(present.module()), (std::vector<std::string>{"mod_rewrite", "mod_env"}));

  Apache::RequirementInfo absent(
      RequirementsFixture("<apache:required-module>mod_ssl</apache:required-module>").only());
  EXPECT_EQ(absent.htaccess(), boost::none);
}

// The first version wins when there are several. The version is required as soon as an element of
// the ASP.NET namespace appears: asp:other starts the requirement, and the plain version element
// does not satisfy it because it is outside that namespace. The error comes while the list is
// read, before there is a view to ask.
TEST(AspNetRequirementInfo, NeedsAVersion) {
  AspNet::RequirementInfo asp(
      RequirementsFixture("<asp:version>2.0</asp:version><asp:version>4.0</asp:version>").only());
  EXPECT_EQ(asp.version(), "2.0");
  EXPECT_EQ(asp.resourceType(), "xib.asp");

  RequirementsFixture missing("<asp:other/><version>1</version>");
  EXPECT_EQ(messageOf([&] { missing.list(); }),
            "Required element \"" + AspNet::aspnetNS + ":version\" is absent");
}

// A version without a match attribute gives an empty text, while a missing version element gives
// none. Only the first pool is looked at, so the bad mode in the second raises no error, and a
// pool without a mode gives none.
TEST(IISRequirementInfo, ReadsVersionAndPool) {
  const struct {
    std::string elements;
    OptText match;
    boost::optional<IIS::RequirementInfo::pool_type> pool;
  } cases[] = {
      {"<iis:version match='7.*'/><iis:pool mode='classic'/>", std::string("7.*"),
       IIS::RequirementInfo::POOLTYPE_CLASSIC},
      {"<iis:version/><iis:pool mode='integrated'/><iis:pool mode='bad'/>", std::string(),
       IIS::RequirementInfo::POOLTYPE_INTEGRATED},
      {"<iis:pool/>", boost::none, boost::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    IIS::RequirementInfo iis(RequirementsFixture(c.elements).only());
    EXPECT_EQ(iis.versionMatch(), c.match);
    EXPECT_EQ(iis.pool(), c.pool);
    EXPECT_EQ(iis.resourceType(), "xib.hardware");
  }
  // Modes are compared exactly, including case and trailing blanks. An empty mode attribute is an
  // error, unlike a missing one, and the message ends with the text as it was given.
  for (const std::string mode : {"Classic", "", "integrated "}) {
    RequirementsFixture fixture("<iis:pool mode='" + mode + "'/>");
    EXPECT_EQ(messageOf([&] { fixture.list(); }), "Unsupported IIS pool type: " + mode);
  }
}

// A version without a match reads as an empty text, but a module without one reads as none. Of two
// mod_perl elements the first counts.
TEST(PerlRequirementInfo, ReadsMatchesAndModules) {
  RequirementsFixture fixture(
      "<perl:version/><perl:mod_perl match='2.*'/><perl:mod_perl match='1.*'/>"
      "<perl:module name='DBI' match='1.6*'/><perl:module name='CGI'/>");
  Perl::RequirementInfo perl(fixture.only());
  EXPECT_EQ(perl.resourceType(), "xib.perl");
  EXPECT_EQ(perl.versionMatch(), OptText(std::string()));
  EXPECT_EQ(perl.mod_perl(), OptText(std::string("2.*")));
  EXPECT_EQ(perl.active_perl(), boost::none);
  Xib::Util::SharedList<Perl::Module> modules = perl.module();
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules.begin()->name(), "DBI");
  EXPECT_EQ(modules.begin()->match(), OptText(std::string("1.6*")));
  EXPECT_EQ(std::next(modules.begin())->name(), "CGI");
  EXPECT_EQ(std::next(modules.begin())->match(), boost::none);

  // Building the view succeeds although one module has no name, since modules are read only when
  // asked for. The valid module A comes first and must not remain as a partial list, so the second
  // call fails like the first.
  Perl::RequirementInfo unnamed(
      RequirementsFixture("<perl:module name='A'/><perl:module match='1'/>").only());
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(messageOf([&] { unnamed.module(); }), "element with unspecified 'name'");
  }
}

}  // namespace
