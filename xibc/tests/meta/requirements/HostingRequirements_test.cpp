// The database, environment, hardware, licence, mail, matching and service views.
#include "RequirementTestUtil.h"
#include "xib/Meta/DatabaseRequirementInfo.h"
#include "xib/Meta/EnvironmentRequirementInfo.h"
#include "xib/Meta/HardwareRequirementInfo.h"
#include "xib/Meta/LicenseRequirementInfo.h"
#include "xib/Meta/MailRequirementInfo.h"
#include "xib/Meta/MatchingRequirementInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/ServiceRequirementInfo.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Xib::Meta;
using metatest::messageOf;
using metatest::RequirementsFixture;
using OptBool = boost::optional<bool>;
using OptText = boost::optional<std::string>;
using OptUnsigned = boost::optional<uint32_t>;

// Fills in the four required children with a fixed version "5.0" and id "main", then appends the
// extra markup after them. The arguments are inserted without escaping, so they must already be
// valid XML content.
std::string db(const std::string& prefix, const std::string& type, const std::string& more = "") {
  return "<db:db><db:can-use-tables-prefix>" + prefix +
         "</db:can-use-tables-prefix><db:server-type>" + type +
         "</db:server-type><db:server-min-version>5.0</db:server-min-version><db:id>main" +
         "</db:id>" + more + "</db:db>";
}

TEST(DatabaseRequirementInfo, ReadsItsElements) {
  Database::RequirementInfo database(
      RequirementsFixture(db("true", "postgresql", "<db:default-name>wp</db:default-name>"))
          .only());
  EXPECT_EQ(database.id(), "main");
  EXPECT_EQ(database.resourceType(), "xib.database");
  EXPECT_TRUE(database.canUseTablesPrefix());
  EXPECT_EQ(database.serverType(), Database::DBTYPE_POSTGRESQL);
  EXPECT_EQ(database.serverMinVersion(), "5.0");
  EXPECT_EQ(database.defaultName(), OptText(std::string("wp")));
  EXPECT_TRUE(database.features().empty());

  // "True" with a capital letter switches the flag off without an error, and the colon in the
  // server type is plain text, not a namespace prefix.
  Database::RequirementInfo plain(RequirementsFixture(db("True", "microsoft:sqlserver")).only());
  EXPECT_FALSE(plain.canUseTablesPrefix());
  EXPECT_EQ(plain.serverType(), Database::DBTYPE_MSSQL);
  EXPECT_EQ(plain.defaultName(), boost::none);
  // An empty prefix element is enough to satisfy the requirement that it be present.
  EXPECT_EQ(Database::RequirementInfo(RequirementsFixture(db("", "mysql")).only()).serverType(),
            Database::DBTYPE_MYSQL);
}

TEST(DatabaseRequirementInfo, RefusesUnknownServerTypesAndMissingElements) {
  // The server type must match exactly: another case, a trailing space or an empty text is
  // refused. The message quotes the raw text, so the stray space in "mysql " stays visible.
  for (const std::string type : {"MySQL", "mysql ", "oracle", ""}) {
    RequirementsFixture fixture(db("true", type));
    EXPECT_EQ(messageOf([&] { fixture.list(); }),
              "Unsupported database aspect server type: \"" + type + "\"");
  }
  const auto absent = [](const std::string& name) {
    return "Required element \"" + Database::databaseNS + ":" + name + "\" is absent";
  };
  // The rows also fix which missing element is reported first. An empty db:db names
  // can-use-tables-prefix, and the first row names server-type although its id is missing too. An
  // id from another namespace does not count.
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"<db:db><db:can-use-tables-prefix/><db:server-min-version/></db:db>", absent("server-type")},
      {"<db:db/>", absent("can-use-tables-prefix")},
      {"<db:db><db:can-use-tables-prefix/><db:server-type>mysql</db:server-type>"
       "<db:server-min-version/><other:id>x</other:id></db:db>",
       absent("id")},
  };
  for (const auto& c : cases) {
    RequirementsFixture fixture(c.body);
    EXPECT_EQ(messageOf([&] { fixture.list(); }), c.message);
  }
}

TEST(DatabaseRequirementInfo, ListsMysqlPrivilegesOfEveryFeaturesElement) {
  Database::RequirementInfo database(
      RequirementsFixture(
          db("true", "mysql",
             "<db:features><mysql:privilege disabled='true'>create</mysql:privilege>"
             "<db:privilege>ignored</db:privilege><mysql:privilege disabled='TRUE'>drop"
             "</mysql:privilege></db:features><db:features><mysql:privilege>lock"
             "</mysql:privilege></db:features><other:features><mysql:privilege>no"
             "</mysql:privilege></other:features>"))
          .only());
  Xib::Util::SharedList<Database::RequirementFeature> features = database.features();
  std::vector<std::string> values;
  std::vector<bool> disabled;
  for (const Database::RequirementFeature& feature : features) {
    EXPECT_EQ(feature.id(), "privilege");
    values.push_back(feature.value());
    disabled.push_back(feature.disabled());
  }
  // Privileges from both db:features elements are joined in document order. db:privilege and the
  // whole other:features block are skipped, because here the namespace of the parent and of the
  // child both matter. Only the lowercase "true" disables an entry, so "TRUE" leaves drop enabled.
  EXPECT_EQ(values, (std::vector<std::string>{"create", "drop", "lock"}));
  EXPECT_EQ(disabled, (std::vector<bool>{true, false, false}));
  // Equal addresses show that two calls hand out the same stored elements, not fresh copies.
  EXPECT_EQ(&*database.features().begin(), &*features.begin());
}

TEST(EnvironmentRequirementInfo, ReadsArchitectureAndPlatform) {
  const struct {
    std::string children;
    OptText arch;
    OptText platform;
    // Holds the text inside the platform tag, so it is unset when that tag is empty.
    OptText os;
  } cases[] = {
      {"<env:windows>2008</env:windows><env:x86/>", std::string("x86"), std::string("windows"),
       std::string("2008")},
      {"<env:windows/>", boost::none, std::string("windows"), boost::none},
      {"<env:linux>6.1</env:linux><other:freebsd/><x86_64/>", std::string("x86_64"),
       std::string("freebsd"), boost::none},
      {"<env:macos><!-- c -->14</env:macos>", boost::none, std::string("macos"), std::string("14")},
      {"", boost::none, boost::none, boost::none},
  };
  // A later platform tag replaces both values: after linux with "6.1", an empty freebsd leaves the
  // platform as freebsd and the system version unset, not "6.1". Tags are matched by local name,
  // so other:freebsd and the unprefixed x86_64 are accepted. An XML comment in front of the text
  // does not hide the "14".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.children);
    Environment::RequirementInfo environment(
        RequirementsFixture("<env:environment>" + c.children + "</env:environment>").only());
    EXPECT_EQ(environment.resourceType(), "xib.environment");
    EXPECT_EQ(environment.arch(), c.arch);
    EXPECT_EQ(environment.platform(), c.platform);
    EXPECT_EQ(environment.os(), c.os);
  }
  // The names are case sensitive, so "Linux" is refused just like a tag that is wholly unknown.
  for (const std::string name : {"solaris", "documentation", "Linux", "x64"}) {
    RequirementsFixture fixture("<env:environment><" + name + "/></env:environment>");
    EXPECT_EQ(messageOf([&] { fixture.list(); }), "Unsupported environment aspect tag: " + name);
  }
}

TEST(HardwareRequirementInfo, ReadsConfigurations) {
  Hardware::RequirementInfo onlyRam(
      RequirementsFixture("<hw:hardware><hw:minimal><hw:ram>512</hw:ram></hw:minimal>"
                          "</hw:hardware>")
          .only());
  EXPECT_EQ(onlyRam.resourceType(), "xib.hardware");
  ASSERT_TRUE(onlyRam.minimal());
  EXPECT_EQ(onlyRam.minimal()->ram(), OptUnsigned(512u));
  // A configuration may give just one of the two numbers; the other stays unset instead of
  // becoming 0.
  EXPECT_EQ(onlyRam.minimal()->cpu(), boost::none);
  EXPECT_FALSE(onlyRam.recommended());

  const struct {
    std::string text;
    uint32_t value;
  } numbers[] = {
      {"2", 2},
      {" 1024MB", 1024},
      {"x", 0},
      {"-1", 4294967295u},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"-2147483648", 2147483648u},
      {"-99999999999", 2147483648u},
  };
  // Leading blanks and trailing letters are tolerated, so " 1024MB" gives 1024, and "x" gives 0.
  // Values above the 32-bit maximum are capped, so 4294967296 becomes 4294967295. Negative input
  // is limited to -2147483648 before it wraps to unsigned, which is why -99999999999 and
  // -2147483648 both end as 2147483648, while -1 becomes 4294967295.
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.text);
    // The first hw:cpu wins over the 7 that follows, and a ram element from a foreign namespace
    // leaves ram() unset.
    Hardware::RequirementInfo hardware(
        RequirementsFixture("<hw:hardware><hw:recommended><hw:cpu>" + n.text +
                            "</hw:cpu><hw:cpu>7</hw:cpu><other:ram>1</other:ram></hw:recommended>"
                            "</hw:hardware>")
            .only());
    ASSERT_TRUE(hardware.recommended());
    EXPECT_EQ(hardware.recommended()->cpu(), OptUnsigned(n.value));
    EXPECT_EQ(hardware.recommended()->ram(), boost::none);
    EXPECT_FALSE(hardware.minimal());
  }
}

TEST(LicenseRequirementInfo, ReadsTypeIdAndFlags) {
  // The flag children are recognised by local name, so other:optional counts as well.
  License::RequirementInfo license(
      RequirementsFixture("<lic:license type='key' id='k1'><lic:need-query/><other:optional/>"
                          "</lic:license>")
          .only());
  EXPECT_EQ(license.resourceType(), "xib.license");
  EXPECT_EQ(license.type(), "key");
  EXPECT_EQ(license.id(), "k1");
  EXPECT_TRUE(license.needQuery());
  EXPECT_TRUE(license.optional());

  // An empty type attribute is accepted, whereas leaving it out is an error, as checked below. A
  // missing id reads as an empty string.
  License::RequirementInfo bare(RequirementsFixture("<lic:license type=''/>").only());
  EXPECT_EQ(bare.id(), "");
  EXPECT_FALSE(bare.needQuery());
  EXPECT_FALSE(bare.optional());

  RequirementsFixture untyped("<lic:license id='x'/>");
  EXPECT_EQ(messageOf([&] { untyped.list(); }), "element with unspecified 'type'");
  RequirementsFixture extra("<lic:license type='t'><lic:expires/></lic:license>");
  EXPECT_EQ(messageOf([&] { extra.list(); }), "Unsupported license tag: expires");
}

TEST(MailRequirementInfo, ReadsMailboxesAndOutgoingMail) {
  // The outgoing element comes first in the input but last in the result, since mailboxes are
  // listed ahead of it. The unpacking below relies on that order.
  RequirementsFixture fixture(
      "<mail:outgoing><mail:smtp-tls/><other:smtp/></mail:outgoing>"
      "<mail:mailbox><mail:id>box</mail:id><mail:access><mail:imap-ssl/><mail:pop3/>"
      "<mail:pop3/></mail:access><mail:outgoing><mail:smtp/></mail:outgoing></mail:mailbox>"
      "<mail:mailbox><mail:id>plain</mail:id><mail:access/></mail:mailbox>");
  std::vector<Xib::Meta::RequirementInfo> all = fixture.all();
  ASSERT_EQ(all.size(), 3u);
  const Mail::RequirementInfo box(all[0]), plain(all[1]), outgoing(all[2]);

  // Flattens the nine protocol flags in the order imap, pop3, smtp, with three slots for each, so
  // that one comparison also catches a flag set by mistake.
  const auto flags = [](const Mail::RequirementInfo& m) {
    return std::vector<OptBool>{m.imap(), m.imap_ssl(),  m.imap_tls(),
                                m.pop3(), m.pop3_apop(), m.pop3_tls(),
                                m.smtp(), m.smtp_ssl(),  m.smtp_tls()};
  };
  // A protocol that is not mentioned is unset, not false, so the expected lists hold only true and
  // none.
  const OptBool t = true, n = boost::none;
  EXPECT_EQ(box.id(), "box");
  // The repeated pop3 tag changes nothing, and the smtp flag comes from the outgoing element
  // nested in the mailbox.
  EXPECT_EQ(flags(box), (std::vector<OptBool>{n, t, n, t, n, n, t, n, n}));
  EXPECT_EQ(plain.id(), "plain");
  EXPECT_EQ(flags(plain), std::vector<OptBool>(9, n));
  EXPECT_EQ(outgoing.id(), "");
  // Only the TLS flag is set: other:smtp is skipped because of its namespace.
  EXPECT_EQ(flags(outgoing), (std::vector<OptBool>{n, n, n, n, n, n, n, n, t}));
  for (const Mail::RequirementInfo* m : {&box, &plain, &outgoing}) {
    EXPECT_EQ(m->resourceType(), "xib.mail.mailbox");
  }

  // An empty mail:access is enough, as the mailbox named plain shows, but leaving the tag out is
  // refused.
  RequirementsFixture noAccess("<mail:mailbox><mail:id>x</mail:id></mail:mailbox>");
  EXPECT_EQ(messageOf([&] { noAccess.list(); }),
            "Access tag is required for a mail aspect when it is a mailbox.");
  // The access tag is supplied here so that the id is the only thing wrong: without the mail
  // namespace it is not found.
  RequirementsFixture noId("<mail:mailbox><id>x</id><mail:access/></mail:mailbox>");
  EXPECT_EQ(messageOf([&] { noId.list(); }),
            "Required element \"" + Mail::mailNS + ":id\" is absent");
  RequirementsFixture other("<mail:list/><mail:outgoing/>");
  // Two steps down from the choice reach mail:list, and the helper is then called on that node
  // directly. The node belongs to the document tree, so the fixture has to outlive the call and
  // nothing is freed here.
  xmlNode* list = xmlFirstElementChild(xmlFirstElementChild(other.choiceElement()));
  EXPECT_EQ(messageOf([&] { other.helper.createMailRequirementInfo(list); }),
            "Unsupported mail aspect xml tag: list");
}

TEST(MatchingRequirementInfo, TakesTheResourceTypeFromTheElement) {
  // The resource type is whatever the type attribute says, not a fixed name as in the other views.
  // The unknown child is ignored and the id stays empty.
  Matching::RequirementInfo matching(
      RequirementsFixture("<match:resource type='xib.user'><match:x/></match:resource>").only());
  EXPECT_EQ(matching.resourceType(), "xib.user");
  EXPECT_EQ(matching.id(), "");
  RequirementsFixture untyped("<match:resource/>");
  EXPECT_EQ(messageOf([&] { untyped.list(); }), "element with unspecified 'type'");
}

TEST(ServiceRequirementInfo, ReadsItsChildren) {
  // Unknown children and those from a foreign namespace are passed over without an error, so
  // svc:other is harmless and other:class does not replace "mailer".
  Service::RequirementInfo service(
      RequirementsFixture(
          "<svc:service><svc:id>child</svc:id><svc:name>Mail</svc:name>"
          "<svc:name xml:lang='de'>Post</svc:name><svc:class>mailer</svc:class><svc:optional/>"
          "<svc:remove unconditional='true'/><svc:unique uuid='u-1' scope='server'/>"
          "<svc:other/><other:class>no</other:class></svc:service>")
          .only());
  EXPECT_EQ(service.resourceType(), "xib.service");
  EXPECT_EQ(service.id(), "child");
  EXPECT_EQ(service.name("de"), "Post");
  // No French name exists, so the lookup falls back to the name that carries no language.
  EXPECT_EQ(service.name("fr"), "Mail");
  EXPECT_EQ(service.requiredClass(), "mailer");
  EXPECT_TRUE(service.optional());
  // The getter is the inverse of the attribute: unconditional='true' means that no confirmation is
  // wanted, and 'false' below means that it is.
  EXPECT_FALSE(service.confirmationToRemoval());
  EXPECT_TRUE(service.unique());
  EXPECT_EQ(service.uniquenessNamespace(), "u-1");
  EXPECT_EQ(service.uniquenessScope(), "server");

  Service::RequirementInfo plain(
      RequirementsFixture("<svc:service><svc:id>c</svc:id><svc:remove unconditional='false'/>"
                          "<svc:unique/></svc:service>")
          .only());
  EXPECT_EQ(plain.name("en"), "");
  EXPECT_EQ(plain.requiredClass(), "");
  EXPECT_FALSE(plain.optional());
  EXPECT_TRUE(plain.confirmationToRemoval());
  // The mere presence of svc:unique makes the service unique; without its attributes the uuid and
  // the scope read as empty strings.
  EXPECT_TRUE(plain.unique());
  EXPECT_EQ(plain.uniquenessNamespace(), "");
  EXPECT_EQ(plain.uniquenessScope(), "");

  // The id has to be in the service namespace, so a bare id element is reported as absent.
  RequirementsFixture noId("<svc:service><id>c</id></svc:service>");
  EXPECT_EQ(messageOf([&] { noId.list(); }),
            "Required element \"" + Service::serviceNS + ":id\" is absent");
}

}  // namespace
