/*
 * Pins the exact texts and numbers that the library's headers export, so a changed constant fails
 * here by name. One table pairs each listed string constant with its expected literal; the first
 * test compares every row, and the second walks the same table again to check how the namespace
 * URIs are built. The last two tests use no table row: they check two option values and the map
 * from setting value types to view columns. The table is constant and the tests change nothing, so
 * they can run in any order.
 */
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/SettingMetaConstants.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Provision/EntryPointConstants.h"
#include "xib/Registry/BackupArchiveOptions.h"
#include "xib/Registry/DBAccess/ResourceConfigurationView.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace View = Xib::Registry::DBAccess::ResourceConfigurationView;
using Xib::Controller::MetadataHelper;
using Xib::Controller::SettingMetaConstants;
using Xib::Provision::EntryPointConstants;
using Xib::Provision::EntryPointVariableConstants;

struct Constant {
  const char* name;
  // A reference, not a copy: filling the table reads no text, so it does not depend on the
  // library's strings being constructed first, and a row can be recognised by the address of its
  // constant.
  const std::string& value;
  const char* expected;
};

// The # operator keeps the argument as spelled, qualifiers included, so a row's name reads like
// "Xib::Meta::DNS::dnsNS". That text labels failures and is also what the namespace test filters
// on.
#define XIB_CONSTANT(name, expected) \
  Constant { #name, name, expected }

// Texts may repeat, since rows are told apart by name: "login" is expected of an account property,
// a variable class and an entry point class. A row whose name ends in "NS" is also picked up by
// the namespace test below.
const Constant kConstants[] = {
    XIB_CONSTANT(Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE, "xib.environment"),
    XIB_CONSTANT(Xib::Hosting::NUVRAK_CONTAINER_RESOURCE_TYPE,
                 "xib.virtualization.nuvrak.container"),
    XIB_CONSTANT(Xib::Hosting::DATABASE_RESOURCE_TYPE, "xib.database"),
    XIB_CONSTANT(Xib::Hosting::DNS_RECORD_RESOURCE_TYPE, "xib.dns.record"),
    XIB_CONSTANT(Xib::Hosting::MAILBOX_RESOURCE_TYPE, "xib.mail.mailbox"),
    XIB_CONSTANT(Xib::Hosting::OUTGOING_MAIL_RESOURCE_TYPE, "xib.mail.outgoing"),
    XIB_CONSTANT(Xib::Hosting::LICENSE_RESOURCE_TYPE, "xib.license"),
    XIB_CONSTANT(Xib::Hosting::DOMAIN_RESOURCE_TYPE, "xib.dns.domain"),
    XIB_CONSTANT(Xib::Hosting::IPADDRESS_RESOURCE_TYPE, "xib.dns.ip"),
    XIB_CONSTANT(Xib::Hosting::USER_RESOURCE_TYPE, "xib.user"),
    XIB_CONSTANT(Xib::Hosting::SERVICE_RESOURCE_TYPE, "xib.service"),
    XIB_CONSTANT(Xib::Hosting::REQUIREMENTCHOICE_RESOURCE_TYPE, "xib.choice"),
    XIB_CONSTANT(Xib::Hosting::APACHE_RESOURCE_TYPE, "xib.apache"),
    XIB_CONSTANT(Xib::Hosting::ASP_RESOURCE_TYPE, "xib.asp"),
    XIB_CONSTANT(Xib::Hosting::HARDWARE_RESOURCE_TYPE, "xib.hardware"),
    XIB_CONSTANT(Xib::Hosting::IIS_RESOURCE_TYPE, "xib.hardware"),
    XIB_CONSTANT(Xib::Hosting::PERL_RESOURCE_TYPE, "xib.perl"),
    XIB_CONSTANT(Xib::Hosting::PHP_RESOURCE_TYPE, "xib.php"),
    XIB_CONSTANT(Xib::Hosting::WEBSPACE_RESOURCE_TYPE, "xib.webspace"),

    XIB_CONSTANT(Xib::Meta::standardNS, "http://xibpkg.org/ns/1"),
    XIB_CONSTANT(Xib::Meta::Apache::apacheNS, "http://xibpkg.org/ns/1/apache"),
    XIB_CONSTANT(Xib::Meta::AspNet::aspnetNS, "http://xibpkg.org/ns/1/aspnet"),
    XIB_CONSTANT(Xib::Meta::CGI::CGINS, "http://xibpkg.org/ns/1/cgi"),
    XIB_CONSTANT(Xib::Meta::Database::databaseNS, "http://xibpkg.org/ns/1/db"),
    XIB_CONSTANT(Xib::Meta::DNS::dnsNS, "http://xibpkg.org/ns/1/dns"),
    XIB_CONSTANT(Xib::Meta::Environment::environmentNS, "http://xibpkg.org/ns/1/environment"),
    XIB_CONSTANT(Xib::Meta::Hardware::hardwareNS, "http://xibpkg.org/ns/1/hardware"),
    XIB_CONSTANT(Xib::Meta::IIS::iisNS, "http://xibpkg.org/ns/1/iis"),
    XIB_CONSTANT(Xib::Meta::License::licenseNS, "http://xibpkg.org/ns/1/licensing"),
    XIB_CONSTANT(Xib::Meta::Mail::mailNS, "http://xibpkg.org/ns/1/mail"),
    XIB_CONSTANT(Xib::Meta::Matching::matchingNS, "http://xibpkg.org/ns/1/matching"),
    XIB_CONSTANT(Xib::Meta::Perl::perlNS, "http://xibpkg.org/ns/1/perl"),
    XIB_CONSTANT(Xib::Meta::PHP::phpNS, "http://xibpkg.org/ns/1/php"),
    XIB_CONSTANT(Xib::Meta::Nuvrak::nuvrakNS, "http://xibpkg.org/ns/1/nuvrak"),
    XIB_CONSTANT(Xib::Meta::Service::serviceNS, "http://xibpkg.org/ns/1/service"),
    XIB_CONSTANT(Xib::Meta::Webspace::webspaceNS, "http://xibpkg.org/ns/1/webspace"),
    XIB_CONSTANT(Xib::Meta::choiceNS, "Dummy Namespace for choices"),

    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_BOOL, "boolean"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_INT, "integer"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_FLOAT, "float"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_STRING, "string"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_PASSWORD, "password"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_EMAIL, "email"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_DOMAIN_NAME, "domain-name"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_HOSTNAME, "host-name"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_ENUM, "enum"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_DATE, "date"),
    XIB_CONSTANT(SettingMetaConstants::SETTING_VALUE_TYPE_TIME, "time"),

    XIB_CONSTANT(MetadataHelper::SETTING_LIST_ORDER_ID, "id"),
    XIB_CONSTANT(MetadataHelper::SETTING_LIST_ORDER_NAME, "name"),
    XIB_CONSTANT(MetadataHelper::SETTING_LIST_ORDER_CUSTOM, "custom"),
    XIB_CONSTANT(MetadataHelper::ACCOUNT_PROP_LOGIN, "login"),
    XIB_CONSTANT(MetadataHelper::ACCOUNT_PROP_PASSWORD, "password"),
    XIB_CONSTANT(MetadataHelper::ACCOUNT_PROP_LOCALE, "locale"),
    XIB_CONSTANT(MetadataHelper::ACCOUNT_PROP_SUBSCRIPTION_ID, "subscription_id"),

    XIB_CONSTANT(EntryPointVariableConstants::VARIABLE_CLASS_LOGIN, "login"),
    XIB_CONSTANT(EntryPointVariableConstants::VARIABLE_CLASS_PASSWORD, "password"),
    XIB_CONSTANT(EntryPointVariableConstants::VARIABLE_CLASS_LOCALE, "locale"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_METHOD_HTTP_POST, "POST"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_METHOD_HTTP_GET, "GET"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_CLASS_CHECK, "check"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_CLASS_FRONTPAGE, "frontpage"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_CLASS_LOGIN, "login"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_CLASS_MULTISTEP_LOGIN, "multi-step-login"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_CLASS_CONTROL_PANEL, "control-panel"),
    XIB_CONSTANT(EntryPointConstants::ENTRY_POINT_CLASS_ACTION, "action"),

    XIB_CONSTANT(View::VIEW_NAME, "xib_v_resource_configuration"),
    XIB_CONSTANT(View::REGISTRY_OBJECT_ID, "registry_object_id"),
    XIB_CONSTANT(View::NAME, "name"),
    XIB_CONSTANT(View::TYPE, "type"),
    XIB_CONSTANT(View::INT_VALUE, "int_value"),
    XIB_CONSTANT(View::FLOAT_VALUE, "float_value"),
    XIB_CONSTANT(View::STRING_VALUE, "string_value"),
    XIB_CONSTANT(View::BOOL_VALUE, "bool_value"),
    XIB_CONSTANT(View::DATE_VALUE, "date_value"),
    XIB_CONSTANT(View::VERSION_MAJOR_VALUE, "version_major_value"),
    XIB_CONSTANT(View::VERSION_MINOR_VALUE, "version_minor_value"),
    XIB_CONSTANT(View::VERSION_MICRO_VALUE, "version_micro_value"),
    XIB_CONSTANT(View::VERSION_NANO_VALUE, "version_nano_value"),
};

TEST(ConstantsTest, EveryExportedTextHasItsValue) {
  // With a std::string on one side, the comparison is by content. EXPECT lets the loop go on after
  // a mismatch, so one run reports every wrong constant.
  for (const Constant& c : kConstants) EXPECT_EQ(c.expected, c.value) << c.name;
}

TEST(ConstantsTest, AspectNamespacesExtendTheStandardNamespace) {
  // Both sides are C strings here, which EXPECT_EQ would compare by address; EXPECT_STREQ compares
  // their characters.
  EXPECT_STREQ("http://xibpkg.org/ns/1", Xib::Meta::kStandardNamespaceURI);
  EXPECT_EQ(Xib::Meta::kStandardNamespaceURI, Xib::Meta::standardNS);
  for (const Constant& c : kConstants) {
    const std::string name = c.name;
    // Keeps only the rows whose name ends in "NS". The length check comes first because size() - 2
    // would wrap around for a shorter name and make compare throw.
    if (name.size() < 2 || name.compare(name.size() - 2, 2, "NS") != 0) continue;
    // Two rows cannot pass the prefix check: the choice namespace is no URI, and the standard one
    // does not continue past itself. The latter is skipped by address, so another constant that
    // wrongly held the same text would still be checked and fail.
    if (c.value == Xib::Meta::choiceNS || &c.value == &Xib::Meta::standardNS) continue;
    EXPECT_EQ(0u, c.value.find(Xib::Meta::standardNS + "/")) << c.name;
  }
  // The last segment is "licensing", not "license"; the prefix check above would accept either.
  EXPECT_NE(Xib::Meta::standardNS + "/license", Xib::Meta::License::licenseNS);
}

TEST(ConstantsTest, BackupArchiveOptions) {
  // The numeric values are fixed, so reordering the options or inserting one ahead of them fails
  // here.
  EXPECT_EQ(0, Xib::Registry::BackupArchiveOptions::opt_none);
  EXPECT_EQ(1, Xib::Registry::BackupArchiveOptions::opt_with_package_config);
}

TEST(ConstantsTest, ValueTypeColumns) {
  const auto& columns = View::VALUE_TYPE_COLUMNS;
  // Together with the five cases below that name a column, this size proves the map holds no
  // further type.
  EXPECT_EQ(5u, columns.size());
  struct Case {
    const char* type;
    const char* column;
  };
  // Covers the eleven setting value types listed in the constants table, plus the empty text. A
  // null column means that the type must have no entry at all, so "password" is not treated as
  // "string".
  const Case cases[] = {
      {"integer", "int_value"},  {"float", "float_value"}, {"string", "string_value"},
      {"boolean", "bool_value"}, {"date", "date_value"},   {"password", nullptr},
      {"email", nullptr},        {"domain-name", nullptr}, {"host-name", nullptr},
      {"enum", nullptr},         {"time", nullptr},        {"", nullptr},
  };
  for (const Case& c : cases) {
    // find leaves a missing key missing; operator[] would insert it, and does not compile on a
    // const map.
    auto it = columns.find(c.type);
    if (c.column) {
      // ASSERT rather than EXPECT: it leaves the test before the next line can dereference the end
      // iterator.
      ASSERT_NE(columns.end(), it) << c.type;
      EXPECT_EQ(c.column, it->second);
    } else {
      EXPECT_EQ(columns.end(), it) << c.type;
    }
  }
}

}  // namespace
