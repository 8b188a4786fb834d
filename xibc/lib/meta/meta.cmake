# Descriptor access: the parsed descriptor, its XPath layer, aspects and handlers, version
# ordering and identifiers.
find_package(LibXml2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

list(APPEND XIB_SOURCES
  lib/meta/AspectInfo.cpp
  lib/meta/AspNetHandler.cpp
  lib/meta/CGIHandler.cpp
  lib/meta/CommonImpBase.cpp
  lib/meta/ContentDeliveryInfo.cpp
  lib/meta/GUID.cpp
  lib/meta/HandlerInfo.cpp
  lib/meta/LicenseInfo.cpp
  lib/meta/LocalizedText.cpp
  lib/meta/MetadataHelper.cpp
  lib/meta/ParserInitializer.cpp
  lib/meta/PerlHandler.cpp
  lib/meta/PHPHandler.cpp
  lib/meta/ScriptInfo.cpp
  lib/meta/SettingMeta.cpp
  lib/meta/Vercmp.cpp
  lib/meta/XmlErrorScope.cpp
  lib/meta/XPathHelper.cpp)
# Requirements, choices and the aspect views.
list(APPEND XIB_SOURCES
  lib/meta/ApacheRequirementInfo.cpp
  lib/meta/AspNetRequirementInfo.cpp
  lib/meta/DatabaseRequirementInfo.cpp
  lib/meta/DNSRequirementInfo.cpp
  lib/meta/EnvironmentRequirementInfo.cpp
  lib/meta/HardwareRequirementInfo.cpp
  lib/meta/IISRequirementInfo.cpp
  lib/meta/LeadingInteger.cpp
  lib/meta/LicenseRequirementInfo.cpp
  lib/meta/MailRequirementInfo.cpp
  lib/meta/MatchingRequirementInfo.cpp
  lib/meta/PerlRequirementInfo.cpp
  lib/meta/PHPRequirementInfo.cpp
  lib/meta/RequirementInfo.cpp
  lib/meta/ServiceRequirementInfo.cpp
  lib/meta/WebspaceRequirementInfo.cpp)
list(APPEND XIB_TEST_SOURCES
  tests/AspectInfo_test.cpp
  tests/ContentDeliveryInfo_test.cpp
  tests/DescriptorFixtures_test.cpp
  tests/DNSRequirementInfo_test.cpp
  tests/GUID_test.cpp
  tests/HandlerInfo_test.cpp
  tests/HostingRequirements_test.cpp
  tests/LicenseInfo_test.cpp
  tests/LocalizedText_test.cpp
  tests/MetadataHelper_test.cpp
  tests/RequirementInfo_test.cpp
  tests/ScriptInfo_test.cpp
  tests/SettingMeta_test.cpp
  tests/Vercmp_test.cpp
  tests/WebServerRequirements_test.cpp
  tests/XPathHelper_test.cpp)
list(APPEND XIB_PRIVATE_DEPS LibXml2::LibXml2 PkgConfig::UUID)
