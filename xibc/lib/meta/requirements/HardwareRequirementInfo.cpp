/*
 * Reads the minimal and recommended hardware of a requirement element, each as a Configuration
 * with optional cpu and ram numbers. The imp constructor looks for both child elements and calls
 * back into MetadataHelper::createConfiguration for those it finds. Accessors then return the
 * stored optionals, so nothing is parsed again on access.
 */
#include "xib/Meta/HardwareRequirementInfo.h"

#include "meta/requirements/LeadingInteger.h"
#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

#include <memory>

namespace Xib {
namespace Meta {
namespace Hardware {

namespace {

const char* const kMinimal = "minimal";
const char* const kRecommended = "recommended";
const char* const kCpu = "cpu";
const char* const kRam = "ram";

// None means the element is absent, while an element without leading digits gives 0, so callers
// can tell the two apart. Text after the digits is dropped: "512 MB" gives 512, and the unit is
// not interpreted.
boost::optional<uint32_t> number(xmlNode* configuration, const char* name) {
  xmlNode* element = firstChildNS(configuration, name, hardwareNS);
  if (element == nullptr) return boost::none;
  return leadingUInt32(Controller::MetadataHelper::nodetext(element));
}

// Takes the metadata as an argument, so the imp constructor can use it in its initializer list.
boost::optional<Configuration> configuration(const Controller::MetadataHelper& metadata,
                                             xmlNode* hardware, const char* name) {
  xmlNode* element = firstChildNS(hardware, name, hardwareNS);
  if (element == nullptr) return boost::none;
  return metadata.createConfiguration(element);
}

}  // namespace

// Stores the address of the imp, so it has to be one that lives on after the call, as in
// createConfiguration.
Configuration::Configuration(ConfigurationImp& imp) : imp_(&imp) {}
Configuration::Configuration(const Configuration& other) = default;
Configuration& Configuration::operator=(const Configuration& other) = default;
Configuration::~Configuration() = default;

const boost::optional<uint32_t>& Configuration::cpu() const { return imp_->cpu; }
const boost::optional<uint32_t>& Configuration::ram() const { return imp_->ram; }

// Neither part is required: an element with only one of them, or with none, is accepted and the
// missing ones stay none.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* hardware, const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, hardware, Hosting::HARDWARE_RESOURCE_TYPE,
                                                aspect),
      minimal(configuration(metadata, hardware, kMinimal)),
      recommended(configuration(metadata, hardware, kRecommended)) {}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, hardwareNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// Gives the accessors the hardware imp in place of the base one; the namespace matches the one
// used by the converting constructor.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, hardwareNS);
}

const boost::optional<Configuration>& RequirementInfo::minimal() const { return imp().minimal; }
const boost::optional<Configuration>& RequirementInfo::recommended() const {
  return imp().recommended;
}

}  // namespace Hardware
}  // namespace Meta

namespace Controller {

Meta::Hardware::RequirementInfo MetadataHelper::createHardwareRequirementInfo(
    _xmlNode* hardware) const {
  return Meta::Hardware::RequirementInfo(
      *new Meta::Hardware::RequirementInfo::RequirementInfoImp(*this, hardware));
}

Meta::Hardware::Configuration MetadataHelper::createConfiguration(_xmlNode* configuration) const {
  // Held by a unique_ptr while the numbers are read, so the imp is freed if one of those reads
  // throws.
  std::unique_ptr<Meta::Hardware::Configuration::ConfigurationImp> imp(
      new Meta::Hardware::Configuration::ConfigurationImp);
  // number and the tag names sit in an unnamed namespace but can be named from here, because this
  // is the same source file.
  imp->cpu = Meta::Hardware::number(configuration, Meta::Hardware::kCpu);
  imp->ram = Meta::Hardware::number(configuration, Meta::Hardware::kRam);
  // The pointer is released only after both fields are set; from here on the Configuration holds
  // the imp.
  return Meta::Hardware::Configuration(*imp.release());
}

}  // namespace Controller
}  // namespace Xib
