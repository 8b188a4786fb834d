// The three descriptor fixtures, one per version of the standard, read whole through the
// descriptor model.
#include "DescriptorTestUtil.h"
#include "korvel/testing/Descriptors.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Controller/Validation/SettingMetaValidator.h"
#include "xib/Meta/ChangeLogEntry.h"
#include "xib/Meta/ContentDeliveryInfo.h"
#include "xib/Meta/LicenseInfo.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Meta/ScreenshotInfo.h"
#include "xib/Meta/ScriptInfo.h"
#include "xib/Meta/SettingGroup.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using metatest::findElement;
using metatest::messageOf;
using Xib::Controller::MetadataHelper;
using Xib::Controller::SettingMeta;
using Xib::Meta::ChangeLogEntry;
using Xib::Meta::LicenseInfo;
using Xib::Meta::ScreenshotInfo;
using Xib::Meta::ScriptInfo;
using Xib::Meta::SettingGroup;

// The stream check is not fatal: if the file does not open, the failure names it and the helper is
// still built, from an empty text. Binary mode passes the bytes on unchanged, so the encoding is
// left to the XML parser.
MetadataHelper load(const std::string& name) {
  std::ifstream in(korvel::testing::descriptors::descriptorFile(name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return MetadataHelper(text.str());
}

// Element children of `parent` named `name`, in document order.
std::vector<xmlNode*> children(xmlNode* parent, const std::string& name) {
  std::vector<xmlNode*> found;
  // A null parent gives an empty list, so the result of a lookup can be passed in directly. The
  // nodes are borrowed from the parsed document and must not be freed by the caller.
  for (xmlNode* node = parent ? parent->children : nullptr; node; node = node->next) {
    // The type check skips the whitespace text nodes and comments that lie between elements.
    if (node->type == XML_ELEMENT_NODE && MetadataHelper::getXmlNodeName(node) == name) {
      found.push_back(node);
    }
  }
  return found;
}

// Keeps the map's own order, so the comparisons below check the sorting of the names as well as
// their presence.
std::vector<std::string> keys(const Xib::Util::SharedMap<std::string, SettingMeta>& map) {
  std::vector<std::string> result;
  for (const auto& entry : map) result.push_back(entry.first);
  return result;
}

// Entries follow the document, so log[0] in the tests is the version written first in the file,
// not one chosen by date or number.
std::vector<ChangeLogEntry> changeLog(const MetadataHelper& helper) {
  std::vector<ChangeLogEntry> entries;
  for (xmlNode* version : children(findElement(helper, "changelog"), "version")) {
    entries.push_back(helper.createChangeLogEntry(version));
  }
  return entries;
}

// Takes the direct children of <presentation>; a screenshot nested deeper would not be found.
std::vector<ScreenshotInfo> screenshots(const MetadataHelper& helper) {
  std::vector<ScreenshotInfo> shots;
  for (xmlNode* shot : children(findElement(helper, "presentation"), "screenshot")) {
    shots.push_back(helper.createScreenshotInfo(shot));
  }
  return shots;
}

// Reduces a validation to its verdict. The detailed results are dropped, so a failing check below
// does not say which rule refused the value.
bool valid(const SettingMeta& meta, const std::vector<std::string>& values) {
  std::vector<Xib::Controller::Validation::SettingValidationResult> results;
  return Xib::Controller::Validation::SettingMetaValidator::validate(meta, values, results);
}

// In this version the settings and scripts are read straight from the root, and the application's
// UID serves as the service id.
TEST(DescriptorFixturesTest, Version10) {
  MetadataHelper helper = load("descriptor-1.0.xml");
  // The number gives the major version a weight of 10000 and the minor one of 100: 1.0 is 10000
  // here, and the other fixtures give 10100 for 1.1 and 10200 for 1.2.
  EXPECT_EQ(helper.getXibVersionAsInt(), 10000);
  const std::string app = helper.getApplicationUID();
  EXPECT_EQ(app, "1e5c1a52-6f0b-4b7e-9d2c-3c6f1b0a7d11");

  std::vector<std::string> languages;
  // The root has one such element per language. Each becomes a script of its own, and they share
  // the name "configure" and differ in language.
  for (xmlNode* node : children(helper.getRootNode(), "configuration-script-language")) {
    ScriptInfo script = helper.createConfigurationScriptInfo(node);
    EXPECT_EQ(script.name(), "configure");
    EXPECT_EQ(script.type(), ScriptInfo::TYPE_CONFIGURATION);
    languages.push_back(script.language());
  }
  EXPECT_EQ(languages, (std::vector<std::string>{"php", "perl"}));

  std::vector<ScreenshotInfo> shots = screenshots(helper);
  // Fatal, because shots[1] is used below.
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].path(), "images/front.png");
  EXPECT_EQ(shots[0].description("de"), "Startseite mit den neuesten Themen");
  EXPECT_EQ(shots[0].description("en"), "Front page with the latest topics");
  // messageOf gives "<no exception>" when the call returns normally, so this expects a throw
  // without fixing its wording. The second screenshot has no description to offer for English.
  EXPECT_NE(messageOf([&] { shots[1].description("en"); }), "<no exception>");

  std::vector<ChangeLogEntry> log = changeLog(helper);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].date(), "2011-05-02");
  // Two entries of one language come back as a single text, joined by a newline.
  EXPECT_EQ(log[0].text("de"), "Fixed the search of quoted words\nUpdated the German translation");
  EXPECT_EQ(log[1].release(), "1");
  EXPECT_EQ(log[1].text("en"), "First release of the 2.3 series");

  // The root's settings element read as a group, once for the application's own settings and
  // once for the global ones.
  xmlNode* settings = findElement(helper, "settings");
  // The last argument selects which settings the group shows. The same element read with false and
  // with true yields two name lists that do not overlap, six names and two.
  SettingGroup service = helper.createSettingGroup(settings, app, false);
  SettingGroup global = helper.createSettingGroup(settings, app, true);
  // The recursive map flattens the nested groups, so a setting is found by name whatever group it
  // sits in.
  EXPECT_EQ(keys(service.settingSetMetaRecursive()),
            (std::vector<std::string>{"admin_email", "admin_name", "admin_password", "db_prefix",
                                      "locale", "notify_from"}));
  EXPECT_EQ(keys(global.settingSetMetaRecursive()),
            (std::vector<std::string>{"board_count", "title"}));
  // The group count depends on the flag too: one element shows three groups for the application's
  // settings and two for the global ones.
  EXPECT_EQ(service.settingGroups().size(), 3u);
  EXPECT_EQ(global.settingGroups().size(), 2u);

  auto all = service.settingSetMetaRecursive();
  EXPECT_EQ(all["admin_name"].setting_class(), "login");
  EXPECT_EQ(all["admin_password"].setting_class(), "password");
  EXPECT_EQ(all["admin_email"].setting_class(), "email");
  EXPECT_EQ(all["locale"].setting_class(), "locale");
  EXPECT_EQ(all["db_prefix"].setting_class(), "database");
  EXPECT_EQ(all["notify_from"].setting_class(), "email");
  EXPECT_EQ(global.settingSetMetaRecursive()["title"].setting_class(), "organization-name");
  EXPECT_TRUE(global.settingSetMetaRecursive()["title"].isGlobal());
  EXPECT_EQ(all["admin_name"].name("de"), "Anmeldename des Administrators");
  EXPECT_EQ(all["locale"].choices().size(), 2u);
  // The second choice in iteration order; the index matters because the choices are reached by
  // position here.
  EXPECT_EQ(std::next(all["locale"].choices().begin())->name("de"), "Deutsch");

  // The value may contain a digit and an underscore but may not begin with a digit.
  EXPECT_TRUE(valid(all["admin_name"], {"admin_2"}));
  EXPECT_FALSE(valid(all["admin_name"], {"2admin"}));
  // An enumerated setting accepts the id of a choice, not its display name: "de-DE" passes, and an
  // id that is not among the two choices fails.
  EXPECT_TRUE(valid(all["locale"], {"de-DE"}));
  EXPECT_FALSE(valid(all["locale"], {"fr-FR"}));
  // 100 passes and 101 fails, which pins the upper limit as inclusive.
  EXPECT_TRUE(valid(global.settingSetMetaRecursive()["board_count"], {"100"}));
  EXPECT_FALSE(valid(global.settingSetMetaRecursive()["board_count"], {"101"}));
}

// From here on licence, settings and scripts hang below a <service> element, so the lookups start
// there instead of at the root.
TEST(DescriptorFixturesTest, Version11) {
  MetadataHelper helper = load("descriptor-1.1.xml");
  EXPECT_EQ(helper.getXibVersionAsInt(), 10100);
  xmlNode* service = findElement(helper, "service", "wiki");

  LicenseInfo license = helper.createLicenseInfo(service);
  EXPECT_EQ(license.licenseClass(), LicenseInfo::CLASS_FREE);
  EXPECT_TRUE(license.mustAccept());
  EXPECT_EQ(license.text("de").name(), "GNU GPL, Version 2");
  EXPECT_EQ(license.text("en").file(), "LICENSE.txt");
  EXPECT_EQ(license.text("en").href(), "http://www.gnu.org/licenses/gpl-2.0.html");

  // Relies on the fixture having <settings> directly below the service. The id "wiki" takes the
  // place that the application's UID had in the 1.0 test.
  SettingGroup settings =
      helper.createSettingGroup(children(service, "settings")[0], "wiki", false);
  auto all = settings.settingSetMetaRecursive();
  // The expected list includes admin_password_confirm, which the model must treat as a setting in
  // its own right, with the type "password".
  EXPECT_EQ(keys(all),
            (std::vector<std::string>{"admin_login", "admin_password", "admin_password_confirm",
                                      "backup_time", "install_key", "start_date", "welcome"}));
  EXPECT_EQ(all["admin_password_confirm"].type(), "password");
  EXPECT_EQ(all["welcome"].type(), "string");
  EXPECT_TRUE(all["welcome"].isProtected());
  // A generated, hidden setting still reports the plain type "string"; how it is produced and
  // whether it is shown are separate properties.
  EXPECT_EQ(all["install_key"].type(), "string");
  EXPECT_EQ(all["install_key"].visibility(), SettingMeta::VISIBILITY_HIDDEN);
  EXPECT_EQ(all["install_key"].generate(), SettingMeta::GEN_PASSWORD);
  EXPECT_EQ(all["admin_password"].setting_class(), "password");
  EXPECT_EQ(settings.settingGroups().begin()->groupClass(), "authn");

  // An empty value passes although a real date such as 2011-12-31 is refused, so the range is not
  // applied to a value left blank.
  EXPECT_TRUE(valid(all["start_date"], {""}));
  EXPECT_FALSE(valid(all["start_date"], {"2011-12-31"}));
  // The two times lie on either side of the limit: 05:59:59 is inside and 06:00:01 is outside.
  EXPECT_TRUE(valid(all["backup_time"], {"05:59:59"}));
  EXPECT_FALSE(valid(all["backup_time"], {"06:00:01"}));
  EXPECT_FALSE(valid(all["admin_password"], {"short"}));

  // Each kind of script has its own factory method on the helper, so the element name and the
  // method have to be paired correctly by the caller.
  ScriptInfo configure =
      helper.createConfigurationScriptInfo(children(service, "configuration-script")[0]);
  EXPECT_EQ(configure.language(), "php");
  EXPECT_TRUE(configure.isStatusControl());
  ScriptInfo backup = helper.createBackupScriptInfo(children(service, "backup-script")[0]);
  EXPECT_EQ(backup.language(), "sh");
  EXPECT_FALSE(backup.isPrivileged());
  EXPECT_TRUE(backup.isSufficient());
  ScriptInfo verify = helper.createVerifyScriptInfo(children(service, "verify-script")[0]);
  EXPECT_TRUE(verify.isBinary());
  EXPECT_TRUE(verify.isStructuredOutput());

  std::vector<ChangeLogEntry> log = changeLog(helper);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text("de"), "Inhaltsverzeichnis für lange Seiten");
  // A change log does not fall back to another language here: with no French text the call throws.
  EXPECT_NE(messageOf([&] { log[0].text("fr"); }), "<no exception>");
  EXPECT_EQ(screenshots(helper)[0].description("en"), "Editing a page");
}

// The fullest of the fixtures: it adds content delivery, a separate element for global settings
// and settings with several values.
TEST(DescriptorFixturesTest, Version12) {
  MetadataHelper helper = load("descriptor-1.2.xml");
  EXPECT_EQ(helper.getXibVersionAsInt(), 10200);
  // Needed twice below, as the owner of the global settings and as the last part of a derived
  // uuid.
  const std::string app = helper.getApplicationUID();
  xmlNode* service = findElement(helper, "service", "shop");

  Xib::Meta::Nuvrak::ContentDeliveryInfo delivery(
      helper.createContentDeliveryInfo(findElement(helper, "content")));
  EXPECT_EQ(delivery.aspect().ns(), Xib::Meta::Nuvrak::nuvrakNS);
  EXPECT_FALSE(delivery.aspect().isAlternative());
  EXPECT_EQ(delivery.templateClass(), std::string("container"));
  EXPECT_EQ(delivery.archiveRoot(), std::string("shop"));
  auto templates = delivery.templates();
  // Fatal, since the next lines dereference the first and second template.
  ASSERT_EQ(templates.size(), 3u);
  EXPECT_EQ(templates.begin()->checkSum()->algorithm(), "sha256");
  EXPECT_EQ(std::next(templates.begin())->locationType(), Xib::Meta::Nuvrak::NuvrakTemplate::URL);

  // Global settings now have their own element, but the flag must still be true for the group to
  // show them.
  SettingGroup global =
      helper.createSettingGroup(findElement(helper, "global-settings"), app, true);
  // The non-recursive map lists what lies directly in the group, without descending into
  // subgroups.
  auto globals = global.settingSetMeta();
  ASSERT_EQ(keys(globals), std::vector<std::string>{"shop_currency"});
  EXPECT_EQ(globals["shop_currency"].serviceId(), app);

  SettingGroup settings =
      helper.createSettingGroup(children(service, "settings")[0], "shop", false);
  auto all = settings.settingSetMetaRecursive();
  EXPECT_EQ(keys(all), (std::vector<std::string>{"admin_password", "admin_password_copy", "api_key",
                                                 "notice", "order_seq", "payment_methods",
                                                 "shop_domain", "shop_host", "shop_name"}));
  // The empty group is left out.
  auto shop = *settings.settingGroups().begin();
  EXPECT_EQ(shop.settingGroups().size(), 1u);
  EXPECT_EQ(all["notice"].type(), "static-text");
  // Without a uuid of its own a setting gets one built from service id, setting id and application
  // UID, joined by underscores: "shop", "shop_name" and the UID. api_key on the next line reports
  // a uuid of another form.
  EXPECT_EQ(all["shop_name"].uuid(), "shop_shop_name_" + app);
  EXPECT_EQ(all["api_key"].uuid(), "shop-api-key");
  EXPECT_EQ(all["api_key"].generate(), SettingMeta::GEN_GUID);
  EXPECT_EQ(all["order_seq"].generate(), SettingMeta::GEN_SEQUENCE);
  EXPECT_EQ(all["admin_password_copy"].type(), "password");

  SettingMeta methods = all["payment_methods"];
  EXPECT_TRUE(methods.isMultiValue());
  EXPECT_EQ(methods.type(), "enum");
  EXPECT_EQ(
      std::vector<std::string>(methods.defaultValues().begin(), methods.defaultValues().end()),
      (std::vector<std::string>{"card", "invoice"}));
  // Two known choices pass. The refused sets are an empty one, one of four values that repeats
  // "card", and one holding a value that is not a choice.
  EXPECT_TRUE(valid(methods, {"card", "cod"}));
  EXPECT_FALSE(valid(methods, {}));
  EXPECT_FALSE(valid(methods, {"card", "invoice", "cod", "card"}));
  EXPECT_FALSE(valid(methods, {"cheque"}));
  // A host may be given as a numeric address, and the domain may stay empty; a domain label with
  // an underscore and a trailing hyphen is refused.
  EXPECT_TRUE(valid(all["shop_host"], {"192.0.2.7"}));
  EXPECT_TRUE(valid(all["shop_domain"], {""}));
  EXPECT_FALSE(valid(all["shop_domain"], {"bad_domain-.com"}));

  LicenseInfo license = helper.createLicenseInfo(service);
  EXPECT_EQ(license.licenseClass(), LicenseInfo::CLASS_COMMERCIAL);
  EXPECT_FALSE(license.mustAccept());
  EXPECT_EQ(license.text("fr").name(), "Storefront licence");
  // A licence text without a link answers with an empty string rather than an exception.
  EXPECT_EQ(license.text("de").href(), "");

  ScriptInfo configure =
      helper.createConfigurationScriptInfo(children(service, "configuration-script")[0]);
  EXPECT_EQ(configure.name(), "configure.php");
  EXPECT_TRUE(configure.isStructuredOutput());
  EXPECT_TRUE(configure.isStatusControl());
  // The interval is handed out as text, so a caller that needs a number has to convert it.
  EXPECT_EQ(helper.createResourceScriptInfo(children(service, "resource-script")[0]).pollInterval(),
            "30");
  EXPECT_EQ(helper.createLicenseScriptInfo(children(service, "license-script")[0]).type(),
            ScriptInfo::TYPE_LICENSE);

  std::vector<ChangeLogEntry> log = changeLog(helper);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].version(), "3.0.1");
  EXPECT_EQ(screenshots(helper)[0].description("en"), "The catalogue");
}

}  // namespace
