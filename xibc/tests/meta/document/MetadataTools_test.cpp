/*
 * Runs the queries that MetadataHelper answers about a whole descriptor: provisioning scenarios
 * and their scripts, the service tree, settings, and facts about the application such as licences,
 * resources and upgrades. A scenario is the part of a service that remains once the caller's
 * requirement ids have settled its choices. Script lookups work on that cut-down document, so
 * their results depend on the ids passed. They and the setting-UUID lookup fill an argument of the
 * caller, while the other queries return their result. Larger descriptors stand as constants ahead
 * of the tests that use them.
 */
#include "MetaTestUtil.h"
#include "xib/Controller/MetadataHelper.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using metatest::descriptor;
using metatest::messageOf;
using metatest::ns;
using Xib::Controller::MetadataHelper;

using Ids = std::set<std::string>;

std::vector<std::string> idsOf(const std::vector<MetadataHelper::ProvisioningScenario>& list) {
  std::vector<std::string> result;
  for (const auto& scenario : list) {
    std::string ids;
    for (const std::string& id : scenario.requirementIds) ids += (ids.empty() ? "" : "+") + id;
    result.push_back(ids);
  }
  return result;
}

// A service with a plain requirement and choices of alternatives, and a provision whose
// scripts depend on the alternative chosen.
const std::string kChoices = descriptor(
    "<version>2.0</version><release>3</release>"
    "<service id='main'><requirements>"
    "<php/>"
    "<choice><requirements id='a'><db/></requirements><requirements "
    "id='b'><pg/></requirements></choice>"
    "<choice><requirements id='x'/><requirements id='y'/><requirements id='z'/></choice>"
    "</requirements><provision>"
    "<when-chosen requirements-id='a'><backup-script "
    "name='backup-a'><script-language>php</script-language><sufficient/></backup-script></"
    "when-chosen>"
    "<when-chosen requirements-id='b'><verify-script name='verify-b' "
    "privileged='false'><script-language>sh</script-language></verify-script></when-chosen>"
    "</provision></service>",
    "version='1.2'");

TEST(ProvisioningScenarioTest, OpenChoicesAreEnumeratedLastFastest) {
  MetadataHelper helper(kChoices);
  // Two choices with 2 and 3 alternatives give 6 scenarios, the later choice varying first. Naming
  // a settles the first choice and leaves 3; naming b and y settles both and leaves 1.
  EXPECT_EQ((std::vector<std::string>{"a+x", "a+y", "a+z", "b+x", "b+y", "b+z"}),
            idsOf(helper.getServiceProvisioningScenarios("main", {})));
  EXPECT_EQ((std::vector<std::string>{"a+x", "a+y", "a+z"}),
            idsOf(helper.getServiceProvisioningScenarios("main", {"a"})));
  EXPECT_EQ((std::vector<std::string>{"b+y"}),
            idsOf(helper.getServiceProvisioningScenarios("main", {"b", "y"})));
  const auto one = helper.getServiceProvisioningScenarios("main", {"b", "y"});
  EXPECT_EQ(helper.getServiceProvisioningXMLScenario("main", {}), one.front().xml);
  // A service without choices has one scenario; an unknown one too, with an empty document.
  EXPECT_EQ(1u, helper.getServiceProvisioningScenarios("other", {}).size());
}

TEST(ProvisioningScenarioTest, ScenarioDocument) {
  MetadataHelper helper(kChoices);
  // Only alternative sections, none chosen: no scenario.
  EXPECT_EQ("", helper.getServiceProvisioningXMLScenario("main", {}));
  MetadataHelper::BackupScript backup;
  // Script lookups parse the scenario document, so an empty one ends in this exception instead of
  // the false that stands for a script not found.
  EXPECT_EQ("failed to parse provisioning scenario xml",
            messageOf([&] { helper.getServiceBackupScript("main", {}, backup); }));

  // Choosing a puts the contents of that alternative right into requirements: the choice and the
  // other alternative's pg disappear, and the matching when-chosen gives way to its contents in
  // the same manner. The second choice is left open here, and a document still results.
  const std::string a = helper.getServiceProvisioningXMLScenario("main", {"a"});
  EXPECT_EQ(0u, a.find("<provisioning xmlns=\"" + ns() + "\"><requirements><php")) << a;
  EXPECT_NE(std::string::npos, a.find("<db")) << a;
  EXPECT_EQ(std::string::npos, a.find("<pg")) << a;
  EXPECT_EQ(std::string::npos, a.find("choice")) << a;
  EXPECT_NE(std::string::npos, a.find("</requirements><provision><backup-script")) << a;
  EXPECT_EQ(std::string::npos, a.find("verify-script")) << a;
  EXPECT_NE(std::string::npos, a.find("</provision></provisioning>")) << a;
  MetadataHelper parsed(a);
  EXPECT_EQ("provisioning", MetadataHelper::getXmlNodeName(parsed.getRootNode()));
}

TEST(ProvisioningScenarioTest, Scripts) {
  MetadataHelper helper(kChoices);
  MetadataHelper::BackupScript backup;
  ASSERT_TRUE(helper.getServiceBackupScript("main", {"a"}, backup));
  EXPECT_EQ("backup-a", backup.name);
  EXPECT_EQ("php", backup.language);
  EXPECT_TRUE(backup.sufficient);
  EXPECT_FALSE(backup.privileged);

  MetadataHelper::Script verify;
  // This lookup returns false and leaves the caller's object as it was when the scenario has no
  // such script; the preset name makes that visible.
  verify.name = "untouched";
  EXPECT_FALSE(helper.getServiceVerificationScript("main", {"a"}, verify));
  EXPECT_EQ("untouched", verify.name);
  ASSERT_TRUE(helper.getServiceVerificationScript("main", {"b"}, verify));
  EXPECT_EQ("verify-b", verify.name);
  // privileged="false" is a boolean false, not a present attribute.
  EXPECT_FALSE(verify.privileged);

  MetadataHelper::Script byName;
  ASSERT_TRUE(helper.getServiceScriptByFileName("main", {"b"}, "verify-b", byName));
  EXPECT_EQ("sh", byName.language);
  EXPECT_FALSE(helper.getServiceScriptByFileName("main", {"b"}, "nothing", byName));
  // The name is compared as plain text, so quotes in it cannot end the comparison early and match
  // another script.
  EXPECT_FALSE(helper.getServiceScriptByFileName("main", {"b"}, "verify-b' or '1'='1", byName));
  EXPECT_FALSE(helper.getServiceScriptByFileName("main", {"a"}, "verify-b", byName));
}

TEST(ProvisioningScenarioTest, ScriptFlags) {
  MetadataHelper helper(descriptor(
      "<service id='s'><provision>"
      "<configuration-script name='configure' "
      "privileged='true'><script-language>php</script-language>"
      "<status-control/><structured-output>yes</structured-output></configuration-script>"
      "<resource-script name='usage' privileged=' 1 "
      "'><binary-executable>yes</binary-executable></resource-script>"
      "<backup-script name='b' "
      "privileged='yes'><script-language>php</script-language></backup-script>"
      "<lic:license-script xmlns:lic='" +
          ns("licensing") +
          "' name='lic'/>"
          "</provision></service>",
      "version='1.2'"));
  // The privileged attribute is read as an XML boolean after trimming blanks: true and 1 count,
  // yes does not. The other flags come from child elements: an empty status-control is enough to
  // set its flag, and an absent element leaves the flag false, as for binary-executable here.
  MetadataHelper::ConfigurationScript configure;
  ASSERT_TRUE(helper.getServiceConfigurationScript("s", {}, configure));
  EXPECT_TRUE(configure.privileged);
  EXPECT_TRUE(configure.statusControl);
  EXPECT_TRUE(configure.structuredOutput);
  EXPECT_FALSE(configure.binaryExecutable);
  MetadataHelper::Script usage;
  ASSERT_TRUE(helper.getServiceResourceScript("s", {}, usage));
  EXPECT_TRUE(usage.privileged);
  EXPECT_TRUE(usage.binaryExecutable);
  MetadataHelper::BackupScript backup;
  ASSERT_TRUE(helper.getServiceBackupScript("s", {}, backup));
  EXPECT_FALSE(backup.privileged);
  EXPECT_FALSE(backup.sufficient);
  MetadataHelper::Script licence;
  ASSERT_TRUE(helper.getServiceLicensingScript("s", {}, licence));
  EXPECT_EQ("lic", licence.name);
  MetadataHelper::Script byName;
  ASSERT_TRUE(helper.getServiceScriptByFileName("s", {}, "configure", byName));
  EXPECT_EQ("php", byName.language);
  EXPECT_TRUE(byName.privileged);
  ASSERT_TRUE(helper.getServiceScriptByFileName("s", {}, "usage", byName));
  EXPECT_EQ("usage", byName.name);
  EXPECT_TRUE(byName.binaryExecutable);
}

TEST(ProvisioningScenarioTest, VersionOneDescriptors) {
  // This descriptor has no version attribute and no service, so it counts as 1.0. Such a text
  // describes a single unnamed service: its script language, mapping and requirements stand
  // directly under the root, and the service id passed to the lookup by file name makes no
  // difference.
  MetadataHelper helper(
      descriptor("<configuration-script-language>php</configuration-script-language>"
                 "<mapping url='/'/><requirements><php/></requirements>"));
  MetadataHelper::ConfigurationScript configure;
  ASSERT_TRUE(helper.getServiceConfigurationScript("", {}, configure));
  EXPECT_EQ("configure", configure.name);
  EXPECT_EQ("php", configure.language);
  MetadataHelper::Script byName;
  ASSERT_TRUE(helper.getServiceScriptByFileName("ignored", {}, "configure", byName));
  EXPECT_EQ("php", byName.language);
  MetadataHelper::BackupScript backup;
  EXPECT_FALSE(helper.getServiceBackupScript("", {}, backup));
  const std::string scenario = helper.getServiceProvisioningXMLScenario("", {});
  EXPECT_NE(std::string::npos, scenario.find("<mapping")) << scenario;
  EXPECT_NE(std::string::npos, scenario.find("<php")) << scenario;
  EXPECT_EQ(MetadataHelper::PROVISIONING_URL_MAPPED, helper.getProvisioningType());
  EXPECT_FALSE(helper.isServiceMainEntryPointURLDefined(""));
  std::vector<std::string> services;
  helper.getServicesBySettingUUID("u", services);
  EXPECT_EQ(std::vector<std::string>{""}, services);
  MetadataHelper none(descriptor("<name>x</name>"));
  EXPECT_FALSE(none.getServiceConfigurationScript("", {}, configure));
}

const std::string kServices = descriptor(
    "<service id='A' class='account'><service id='B'/></service>"
    "<service id='C' class='webmail, other'/>"
    "<service id='D' class=' foo ,account'/>"
    "<service id='E' class='accounts'><provision><url-mapping/></provision></service>");

TEST(ServiceQueryTest, ServiceTree) {
  MetadataHelper helper(kServices);
  // Services come in document order, an outer one before those inside it, and parentId names the
  // enclosing service or is empty at the top.
  const auto all = helper.getServices(false);
  ASSERT_EQ(5u, all.size());
  const char* const ids[] = {"A", "B", "C", "D", "E"};
  const char* const parents[] = {"", "A", "", "", ""};
  // The class attribute is a comma-separated list with blanks around its names ignored, and names
  // are compared whole: accounts is not account, so E is left out. B has no class and counts too.
  const bool accounts[] = {true, true, true, true, false};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(ids[i], all[i].id);
    EXPECT_EQ(parents[i], all[i].parentId);
    EXPECT_EQ(accounts[i], all[i].accountService) << ids[i];
    // The kind stays 0 even for E, which has a url-mapping, because the descriptor has no
    // holvtemplates element; the next test adds one.
    EXPECT_EQ(0, all[i].provisioningKind);
  }
  EXPECT_EQ(4u, helper.getServices(true).size());
  EXPECT_EQ(MetadataHelper::PROVISIONING_NO_TEMPLATES, helper.getProvisioningType());
  EXPECT_TRUE(helper.hasServicesForAccount());
  // This question is stricter than the list above: C counts there but is not enough here on its
  // own.
  EXPECT_FALSE(MetadataHelper(descriptor("<service id='C' class='webmail, other'/>"))
                   .hasServicesForAccount());
}

TEST(ServiceQueryTest, ProvisioningKinds) {
  MetadataHelper helper(descriptor(
      "<holvtemplates/><service id='A'><provision><url-mapping/></provision><service "
      "id='B'/></service>"
      "<service id='C'><service id='D'><provision><url-mapping/></provision></service></service>"));
  const auto all = helper.getServices(false);
  ASSERT_EQ(4u, all.size());
  // The kind goes by the outermost service. A has a mapping of its own, so it and its child B get
  // 1; C has one only in its child D, so both get 2, even D.
  EXPECT_EQ(1, all[0].provisioningKind);
  EXPECT_EQ(1, all[1].provisioningKind);
  EXPECT_EQ(2, all[2].provisioningKind);
  EXPECT_EQ(2, all[3].provisioningKind);
  EXPECT_EQ(MetadataHelper::PROVISIONING_URL_MAPPED, helper.getProvisioningType());
}

// An empty id and a missing one give different messages. Ids are checked when services are listed,
// not when the text is parsed, so a descriptor without them can still serve other queries.
TEST(ServiceQueryTest, ServiceIdsAreRequired) {
  EXPECT_EQ("element 'service' with unspecified attribute 'id'",
            messageOf([] { MetadataHelper(descriptor("<service id=''/>")).getServices(false); }));
  EXPECT_EQ("element with unspecified 'id'",
            messageOf([] { MetadataHelper(descriptor("<service/>")).getServices(false); }));
}

// The settings are picked for the queries below: pw sits in a group to check that depth does not
// matter, copied takes its value from another setting, and remote refers to a setting that no
// service defines. The id o'q holds an apostrophe, which a single-quoted XPath literal cannot.
const std::string kSettings = descriptor(
    "<master-package><package id='m-1' match='x'/></master-package>"
    "<service id='top'><settings><setting id='admin' class='login' uuid='u1'/>"
    "<group><setting id='pw' class='password' track-old-value='1' installation-only='1'/></group>"
    "<setting id='hidden' visibility='hidden'/><setting id='static' type='static-value'/>"
    "<setting id='copied' type='hidden' value-of-setting='admin'/></settings>"
    "<service id='inner'><settings><setting id='ref' value-of-setting='admin'/>"
    "<setting id='remote' value-of-setting='elsewhere'/></settings></service></service>"
    "<service id=\"o'q\"><settings><setting id='quoted' class='login'/></settings></service>",
    "version='1.2'");

TEST(ServiceQueryTest, SettingQueries) {
  MetadataHelper helper(kSettings);
  EXPECT_EQ(Ids{"admin"}, helper.getServiceSettingsOfClass("top", "login"));
  EXPECT_EQ(Ids{"quoted"}, helper.getServiceSettingsOfClass("o'q", "login"));
  // The setting hidden qualifies by its visibility and static by its type; copied, which takes its
  // value from admin, is not in the set.
  EXPECT_EQ((Ids{"hidden", "static"}), helper.getServiceSettingsPreconfigurableForSystem("top"));
  EXPECT_EQ(Ids{"pw"}, helper.getServiceTrackableSettings("top"));
  EXPECT_EQ(Ids{"pw"}, helper.getServiceInstallationOnlySettings("top"));
  // Found ids are appended: the entry already in the caller's vector stays in front.
  std::vector<std::string> services{"kept"};
  helper.getServicesBySettingUUID("u1", services);
  EXPECT_EQ((std::vector<std::string>{"kept", "top"}), services);
}

TEST(ServiceQueryTest, CallerTextsNeverChangeTheQuery) {
  MetadataHelper helper(kSettings);
  // Pasted into an XPath expression, the first four would end a literal or predicate early and
  // match more than was asked. The star would be a wildcard there, and the last holds both kinds
  // of quote, which no single XPath 1.0 literal can contain.
  for (const char* hostile : {"x' or '1'='1", "x\" or \"1\"=\"1", "top'] | //*[@id='admin",
                              "') or true() or ('", "*", "\"'\"'"}) {
    EXPECT_TRUE(helper.getServiceSettingsOfClass(hostile, "login").empty()) << hostile;
    EXPECT_TRUE(helper.getServiceSettingsOfClass("top", hostile).empty()) << hostile;
    EXPECT_TRUE(helper.getServiceTrackableSettings(hostile).empty()) << hostile;
    EXPECT_TRUE(helper.getServiceReferencingValueSettings(hostile).empty()) << hostile;
    EXPECT_FALSE(helper.isServiceMainEntryPointURLDefined(hostile)) << hostile;
    std::vector<std::string> services;
    helper.getServicesBySettingUUID(hostile, services);
    EXPECT_TRUE(services.empty()) << hostile;
    EXPECT_EQ(1u, helper.getServiceProvisioningScenarios(hostile, {hostile}).size());
    // An unknown service gives a well-formed document with empty sections; the unknown requirement
    // id does no harm, since there is nothing to choose.
    EXPECT_EQ("<provisioning xmlns=\"" + ns() +
                  "\"><requirements></requirements><provision></provision></provisioning>",
              helper.getServiceProvisioningXMLScenario(hostile, {hostile}));
  }
  MetadataHelper scenarios(kChoices);
  // Here alternatives exist and the id selects none of them, so the result is the empty text, as
  // when no id is passed.
  EXPECT_EQ("", scenarios.getServiceProvisioningXMLScenario("main", {"a' or '1'='1"}));
}

TEST(ServiceQueryTest, ReferencingValueSettings) {
  MetadataHelper helper(kSettings);
  // The search goes to the enclosing service: admin is found in top, which encloses inner, while
  // elsewhere is not found there.
  const auto inner = helper.getServiceReferencingValueSettings("inner");
  ASSERT_EQ(2u, inner.size());
  EXPECT_EQ("ref", inner[0].settingId);
  EXPECT_EQ("admin", inner[0].referencedSettingId);
  EXPECT_EQ("top", inner[0].referencedServiceId);
  // Not found in an enclosing service: the master package's.
  EXPECT_EQ("remote", inner[1].settingId);
  EXPECT_EQ("", inner[1].referencedServiceId);
  // The own service's settings are not searched.
  const auto top = helper.getServiceReferencingValueSettings("top");
  ASSERT_EQ(1u, top.size());
  // The setting copied refers to admin in top itself, which is skipped, and so it falls to the
  // master package with an empty service id.
  EXPECT_EQ("", top[0].referencedServiceId);

  const std::string withoutMaster = descriptor(
      "<service id='top'><settings><setting id='a' value-of-setting='b'/></settings>"
      "<service id='in'><settings><setting id='r' value-of-setting='a'/>"
      "<setting id='s' value-of-setting='zz'/></settings></service></service>",
      "version='1.2'");
  // A referenced setting may not have a reference of its own: r points to a, and a in turn to b.
  // As r comes first, the search for zz is not what fails.
  EXPECT_EQ(
      "Referenced setting 'a' of service 'top' not allowed to reference itself",
      messageOf([&] { MetadataHelper(withoutMaster).getServiceReferencingValueSettings("in"); }));
  EXPECT_EQ(
      "Setting 'b' referenced by setting 'a' of service 'top' can not be found",
      messageOf([&] { MetadataHelper(withoutMaster).getServiceReferencingValueSettings("top"); }));
}

TEST(ApplicationQueryTest, ApplicationTexts) {
  MetadataHelper helper(descriptor(
      "<version>1.0</version><release>5</release>"
      "<presentation><summary>plain</summary><summary xml:lang='en'>english</summary>"
      "<icon path='images/icon.png'/><categories><category>a</category><category>b</category>"
      "<category>c</category></categories></presentation>"
      "<screenshot><icon path='images/shot.png'/></screenshot>"
      "<master-package><package id='m' match='&gt;= 1'/></master-package>"));
  // Version and release are joined with a hyphen whatever they hold, so a descriptor without
  // either gives a lone hyphen, as checked below.
  EXPECT_EQ("1.0-5", helper.getApplicationVersion());
  EXPECT_EQ("a, b, c", helper.getCategories());
  EXPECT_EQ("images/icon.png", helper.getApplicationIconPath());
  EXPECT_EQ((std::vector<std::string>{"images/icon.png", "images/shot.png"}),
            helper.getImagesPathsInPackage());
  const auto summary = helper.getLocalizedSummary();
  ASSERT_EQ(2u, summary.size());
  EXPECT_EQ("plain", summary.at(""));
  EXPECT_EQ("english", summary.at("en"));
  EXPECT_EQ("m", helper.getMasterApplicationUID());
  EXPECT_EQ(">= 1", helper.getMasterPackageCondition());

  MetadataHelper empty(descriptor("<name>x</name>"));
  EXPECT_EQ("-", empty.getApplicationVersion());
  EXPECT_EQ("", empty.getCategories());
  EXPECT_EQ("", empty.getApplicationIconPath());
  EXPECT_TRUE(empty.getLocalizedSummary().empty());
}

TEST(ApplicationQueryTest, ResourcesAndLicences) {
  MetadataHelper helper(
      descriptor("<service id='s'><requirements>"
                 "<l:license xmlns:l='" +
                 ns("licensing") +
                 "' id=' key ' type=' trial '><need-query/><optional/></l:license>"
                 "<l:license xmlns:l='" +
                 ns("licensing") +
                 "' type='full'/></requirements>"
                 "<presentation><resources><resource id='disk' class='space' "
                 "limiting-setting='quota'/></resources></presentation></service>"
                 "<service><requirements><l:license xmlns:l='" +
                 ns("licensing") + "' type='x'/></requirements></service>"));
  // The third licence is absent because its service has no id. Blanks around id and type are
  // trimmed; need-query and optional act by their presence, and a licence without optional is
  // mandatory.
  const auto licences = helper.getLicenses();
  ASSERT_EQ(2u, licences.size());
  EXPECT_EQ("s", licences[0].serviceId);
  EXPECT_EQ("key", licences[0].id);
  EXPECT_EQ("trial", licences[0].type);
  EXPECT_TRUE(licences[0].needQuery);
  EXPECT_FALSE(licences[0].mandatory);
  EXPECT_EQ("full", licences[1].type);
  EXPECT_FALSE(licences[1].needQuery);
  EXPECT_TRUE(licences[1].mandatory);
  const auto resources = helper.getResources();
  ASSERT_EQ(1u, resources.size());
  EXPECT_EQ("disk", resources[0].id);
  EXPECT_EQ("space", resources[0].resourceClass);
  EXPECT_EQ("quota", resources[0].limitingSetting);
  EXPECT_EQ("", resources[0].serviceId);
  // A licence without a type is not skipped but refused with this message.
  EXPECT_EQ("element with unspecified 'type'", messageOf([] {
              MetadataHelper(descriptor("<service id='s'><requirements><l:license xmlns:l='" +
                                        ns("licensing") + "'/></requirements></service>"))
                  .getLicenses();
            }));
}

TEST(ApplicationQueryTest, UpgradesAndCapabilities) {
  MetadataHelper upgrades(descriptor(
      "<version>2.0</version><release>1</release>"
      "<upgradable-from version='1.5' release='2'/><upgradable-from version='3.0' release='1'/>"
      "<patchable-from version='2.0' release='0'/>"));
  const auto possibilities = upgrades.getUpgradePossibilities();
  // The kind tells which element an entry comes from: 1 patchable-from, 2 patch, 3
  // upgradable-from, 4 upgrade. The application is at 2.0-1, so upgradable-from 3.0-1 is left out
  // as later than that; 1.5-2 and the patchable 2.0-0 remain.
  ASSERT_EQ(2u, possibilities.size());
  EXPECT_EQ(3, possibilities[0].kind);
  EXPECT_EQ("1.5-2", possibilities[0].version);
  EXPECT_EQ(1, possibilities[1].kind);
  MetadataHelper patches(
      descriptor("<patch match='&lt; 2'/><upgrade match='any'/><upgradable-from version='1'/>"));
  const auto matched = patches.getUpgradePossibilities();
  // The upgradable-from element is not listed beside the two match forms.
  ASSERT_EQ(2u, matched.size());
  EXPECT_EQ(2, matched[0].kind);
  EXPECT_EQ("< 2", matched[0].match);
  EXPECT_EQ(4, matched[1].kind);
  EXPECT_EQ("no valid 'match' attribute of 'patch' element", messageOf([] {
              MetadataHelper(descriptor("<patch match=''/>")).getUpgradePossibilities();
            }));

  MetadataHelper capable(descriptor(
      "<global-settings><group class='branding'><setting id='logo'/></group></global-settings>"
      "<service id='s'><provision><backup-script name='b'/></provision>"
      "<m:box xmlns:m='" +
          ns("mail") + "'/></service>",
      "version='1.2'"));
  // Backup comes from the backup-script, branding from the settings group of that class, and mail
  // from an element in the mail namespace; the bare service below has none of these.
  EXPECT_EQ((std::set<MetadataHelper::ApplicationCapability>{MetadataHelper::CAPABILITY_BACKUP,
                                                             MetadataHelper::CAPABILITY_BRANDING,
                                                             MetadataHelper::CAPABILITY_MAIL}),
            capable.getApplicationCapabilities());
  EXPECT_TRUE(MetadataHelper(descriptor("<service id='s'/>", "version='1.2'"))
                  .getApplicationCapabilities()
                  .empty());
}

}  // namespace
