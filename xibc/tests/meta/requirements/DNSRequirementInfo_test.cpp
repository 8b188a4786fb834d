/*
 * Feeds small XML fragments through the requirement fixture and checks the DNS record view built
 * from them. The helpers wrap the given children in a dns:record element, then either return the
 * view or the message of the exception raised while listing. The tests go from the record types to
 * the single values, then to the source and destination addresses, and end with refused input and
 * defaults. Between them they pin which lookups respect the XML namespace and which go by the
 * local name alone.
 */
#include "xib/Meta/DNSRequirementInfo.h"

#include "RequirementTestUtil.h"
#include "xib/Meta/Namespaces.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Xib::Meta;
using metatest::messageOf;
using metatest::RequirementsFixture;
using Xib::Meta::DNS::Address;
using Xib::Meta::DNS::SettingOrString;
using Xib::Meta::DNS::SettingOrUnsigned;
using Record = Xib::Meta::DNS::RequirementInfo;
using OptText = boost::optional<std::string>;
using OptUnsigned = boost::optional<uint32_t>;

// The fixture is a temporary that is destroyed when this returns, so the view handed back must
// keep alive whatever its getters read later.
Record record(const std::string& children) {
  return Record(RequirementsFixture("<dns:record>" + children + "</dns:record>").only());
}

// The fixture is built outside the lambda, so only an error raised by listing can supply the
// message; trouble while setting up would fail the test instead.
std::string failure(const std::string& children) {
  RequirementsFixture fixture("<dns:record>" + children + "</dns:record>");
  return messageOf([&] { fixture.list(); });
}

// Both parts need checking because they are independent: an element with text and a setting
// attribute fills the two at once.
bool neither(const SettingOrString& value) { return !value.settingName() && !value.value(); }
bool neither(const SettingOrUnsigned& value) { return !value.settingName() && !value.value(); }

TEST(DNSRequirementInfo, ReadsEachRecordType) {
  // Each row holds the least content its type accepts: ns and cname may be empty, while the other
  // four need their value elements.
  const struct {
    std::string child;
    Record::record_type type;
  } cases[] = {
      {"<dns:ns/>", Record::RECORDTYPE_NS},
      {"<dns:mx><dns:priority>10</dns:priority></dns:mx>", Record::RECORDTYPE_MX},
      {"<dns:cname/>", Record::RECORDTYPE_CNAME},
      {"<dns:a><dns:ip>1.2.3.4</dns:ip></dns:a>", Record::RECORDTYPE_A},
      {"<dns:txt><dns:text>v=spf1</dns:text></dns:txt>", Record::RECORDTYPE_TXT},
      {"<dns:srv><dns:service>sip</dns:service><dns:protocol>tcp</dns:protocol>"
       "<dns:priority>1</dns:priority><dns:weight>2</dns:weight><dns:port>5060</dns:port>"
       "</dns:srv>",
       Record::RECORDTYPE_SRV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child);
    Record r = record(c.child);
    EXPECT_EQ(r.type(), c.type);
    EXPECT_EQ(r.resourceType(), "xib.dns.record");
    EXPECT_EQ(r.aspect().ns(), DNS::dnsNS);
  }
  // Index 5 picks the srv row, so adding or moving rows above it changes what the checks below
  // read.
  Record srv = record(cases[5].child);
  EXPECT_EQ(srv.service(), OptText(std::string("sip")));
  EXPECT_EQ(srv.protocol(), OptText(std::string("tcp")));
  EXPECT_EQ(srv.priority().value(), OptUnsigned(1u));
  EXPECT_EQ(srv.weight().value(), OptUnsigned(2u));
  EXPECT_EQ(srv.port().value(), OptUnsigned(5060u));
}

TEST(DNSRequirementInfo, AddressRecordTrimsItsIp) {
  Record r = record("<dns:a><dns:ip> \t10.0.0.1 \n</dns:ip></dns:a>");
  EXPECT_EQ(r.type(), Record::RECORDTYPE_A);
  EXPECT_EQ(r.ip().value(), OptText(std::string("10.0.0.1")));
  EXPECT_EQ(r.ip().settingName(), boost::none);
  EXPECT_FALSE(r.src());
  EXPECT_FALSE(r.dst());
  EXPECT_FALSE(r.subst());
  EXPECT_EQ(r.id(), "");
  EXPECT_TRUE(neither(r.text()));
  EXPECT_TRUE(neither(r.priority()) && neither(r.weight()) && neither(r.port()));
  EXPECT_EQ(r.service(), boost::none);

  Record bySetting = record("<dns:a><dns:ip value-of-setting='server_ip'/></dns:a>");
  EXPECT_EQ(bySetting.ip().settingName(), OptText(std::string("server_ip")));
  EXPECT_EQ(bySetting.ip().value(), boost::none);
  // The prefix other on both the element and its attribute does no harm, since the two are matched
  // by local name here. Trimming touches only the ends, so the space inside "x y" stays.
  Record both = record("<dns:a><other:ip other:value-of-setting='s'>  x y  </other:ip></dns:a>");
  EXPECT_EQ(both.ip().settingName(), OptText(std::string("s")));
  EXPECT_EQ(both.ip().value(), OptText(std::string("x y")));
  // Text made only of whitespace counts as no value, not as an empty string.
  EXPECT_EQ(record("<dns:a><dns:ip> \r\n </dns:ip></dns:a>").ip().value(), boost::none);
}

TEST(DNSRequirementInfo, ReadsNumbers) {
  const struct {
    std::string element;
    OptUnsigned value;
  } cases[] = {
      {"<dns:priority>10</dns:priority>", 10u},
      {"<dns:priority>10abc</dns:priority>", 10u},
      {"<dns:priority>abc</dns:priority>", 0u},
      {"<dns:priority/>", boost::none},
      {"<dns:priority>-1</dns:priority>", 4294967295u},
      {"<dns:priority>4294967295</dns:priority>", 4294967295u},
      {"<dns:priority>123456789012345678901234567890</dns:priority>", 4294967295u},
      {"<dns:priority value-of-setting='p'> </dns:priority>", 0u},
  };
  // Parsing stops at the first character that is not a digit, so "10abc" gives 10 and "abc" gives
  // 0. A minus sign wraps, turning -1 into 4294967295, and the 30-digit number is capped at that
  // same maximum. An empty element has no value, but a single space yields 0: unlike the ip text,
  // blank content is not treated as absent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(record("<dns:mx>" + c.element + "</dns:mx>").priority().value(), c.value);
  }
}

TEST(DNSRequirementInfo, ReadsAddresses) {
  Record current = record("<dns:ns><dns:src><dns:current/></dns:src></dns:ns>");
  ASSERT_TRUE(current.src());
  EXPECT_TRUE(current.src()->current());
  EXPECT_FALSE(current.src()->wildcard());
  EXPECT_TRUE(neither(current.src()->external()));
  EXPECT_TRUE(neither(current.src()->prefix()));
  EXPECT_FALSE(current.dst());

  // The second dns:src is ignored, which is why wildcard() stays false and the prefix is still
  // "www". The destination is found although its element uses a different namespace.
  Record full = record(
      "<dns:cname><dns:src><dns:prefix value-of-setting='sub'>www</dns:prefix></dns:src>"
      "<other:dst><dns:external> mail.example.com </dns:external></other:dst>"
      "<dns:src><dns:wildcard/></dns:src></dns:cname>");
  ASSERT_TRUE(full.src() && full.dst());
  EXPECT_EQ(full.src()->prefix().value(), OptText(std::string("www")));
  EXPECT_EQ(full.src()->prefix().settingName(), OptText(std::string("sub")));
  EXPECT_FALSE(full.src()->wildcard());
  EXPECT_EQ(full.dst()->external().value(), OptText(std::string("mail.example.com")));

  // An unknown tag still satisfies the rule of exactly one child, and simply leaves all four
  // address forms unset.
  Record other = record("<dns:ns><dns:dst><dns:other/></dns:dst></dns:ns>");
  ASSERT_TRUE(other.dst());
  EXPECT_FALSE(other.dst()->current() || other.dst()->wildcard());
  EXPECT_TRUE(neither(other.dst()->external()) && neither(other.dst()->prefix()));

  // The three rows have two tags, none, and bare text; text does not count as a tag.
  for (const std::string address :
       {"<dns:src><dns:external>a</dns:external><dns:current/></dns:src>", "<dns:src/>",
        "<dns:dst>text only</dns:dst>"}) {
    EXPECT_EQ(failure("<dns:ns>" + address + "</dns:ns>"),
              "DNS address shall have exactly one tag.");
  }
}

TEST(DNSRequirementInfo, LaterRecordChildrenOverwrite) {
  // With two record tags the last one sets the type, but leftovers differ. The ip read from dns:a
  // survives because dns:ns does not touch it, whereas src, dst and the substitute flag are
  // replaced for the new tag, so the source and the flag from dns:a are gone.
  Record r = record(
      "<dns:id>www</dns:id><dns:a><dns:ip>1.1.1.1</dns:ip><dns:src><dns:current/></dns:src>"
      "<dns:substitute/></dns:a><dns:ns><dns:dst><dns:wildcard/></dns:dst></dns:ns>");
  EXPECT_EQ(r.id(), "www");
  EXPECT_EQ(r.type(), Record::RECORDTYPE_NS);
  EXPECT_EQ(r.ip().value(), OptText(std::string("1.1.1.1")));
  EXPECT_FALSE(r.src());
  ASSERT_TRUE(r.dst());
  EXPECT_TRUE(r.dst()->wildcard());
  EXPECT_FALSE(r.subst());

  // Presence alone sets the flag, whatever text the element holds. Unlike ip, src and dst, this
  // element must be in the DNS namespace.
  EXPECT_TRUE(record("<dns:ns><dns:substitute>ignored</dns:substitute></dns:ns>").subst());
  EXPECT_FALSE(record("<dns:ns><other:substitute/></dns:ns>").subst());
}

TEST(DNSRequirementInfo, RefusesBadRecords) {
  const struct {
    std::string children;
    std::string message;
  } cases[] = {
      {"<dns:aaaa/>", "Unsupported DNS record tag: aaaa"},
      {"<dns:a><dns:ip>1</dns:ip></dns:a><A/>", "Unsupported DNS record tag: A"},
      {"<dns:a/>", "Required element is missing."},
      {"<dns:mx><dns:weight>1</dns:weight></dns:mx>", "Required element is missing."},
      {"<dns:txt/>", "Required element is missing."},
      {"<dns:srv><dns:service>s</dns:service><dns:protocol>p</dns:protocol><dns:priority>1"
       "</dns:priority><dns:weight>1</dns:weight></dns:srv>",
       "Required element is missing."},
      {"<dns:srv><other:service>s</other:service><dns:protocol>p</dns:protocol></dns:srv>",
       "Required element \"" + DNS::dnsNS + ":service\" is absent"},
      {"<dns:srv><dns:service>s</dns:service></dns:srv>",
       "Required element \"" + DNS::dnsNS + ":protocol\" is absent"},
      // A record that names no type cannot be provisioned.
      {"<dns:id>x</dns:id>", "DNS record has no record tag (a, ns, mx, cname, txt or srv)."},
      {"", "DNS record has no record tag (a, ns, mx, cname, txt or srv)."},
  };
  // Tag names are case sensitive, and a valid dns:a does not excuse a later unknown sibling. For
  // srv, service and protocol are looked up with their namespace, so other:service is reported as
  // absent by its qualified name, while a missing port gives only the general message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.children);
    EXPECT_EQ(failure(c.children), c.message);
  }
}

TEST(DNSRequirementInfo, DefaultValuesHoldNeitherForm) {
  SettingOrString text;
  SettingOrUnsigned number;
  EXPECT_TRUE(neither(text));
  EXPECT_TRUE(neither(number));
  // The copy must return the very same value object, so copies share their contents instead of
  // duplicating them.
  SettingOrString copy = text;
  EXPECT_EQ(&copy.value(), &text.value());
}

}  // namespace
