/*
 * Gives the name, summary and icon of a service, the first two by language.
 * createServicePresentationInfo picks the record: for version value 10000 the base one, which
 * reads no icon, otherwise the one that also reads the icon path. The handles forward to that
 * record.
 */
#include "meta/PackageInfoImp.h"

namespace Xib {
namespace Meta {

ServicePresentationInfo::ServicePresentationInfoImp::ServicePresentationInfoImp(
    const Controller::MetadataHelper& metadata, xmlNode* node)
    : CommonImpBase(metadata, node),
      name_(metadata, node, "name", false, false),
      summary_(metadata, node, "summary", false, false) {}
ServicePresentationInfo::ServicePresentationInfoImp::~ServicePresentationInfoImp() {}
const std::string& ServicePresentationInfo::ServicePresentationInfoImp::name(
    const std::string& language) {
  return name_.get(language);
}
const std::string& ServicePresentationInfo::ServicePresentationInfoImp::summary(
    const std::string& language) {
  return summary_.get(language);
}
const std::string& ServicePresentationInfo::ServicePresentationInfoImp::icon() { return icon_; }

ServicePresentationInfoRealImp::ServicePresentationInfoRealImp(
    const Controller::MetadataHelper& metadata, xmlNode* node)
    : ServicePresentationInfoImp(metadata, node) {
  // Set in the body because icon_ belongs to the base class, and a constructor's initialiser list
  // can name only its own members and bases.
  icon_ = readIconPath(node);
}

// ServiceInfoImp passes the service node here and ServiceInfoImp110 a presentation child, so the
// node may be of either kind.
ServicePresentationInfo createServicePresentationInfo(const Controller::MetadataHelper& metadata,
                                                      xmlNode* node) {
  if (metadata.getXibVersionAsInt() == 10000) {
    return ServicePresentationInfo(
        *new ServicePresentationInfo::ServicePresentationInfoImp(metadata, node));
  }
  return ServicePresentationInfo(*new ServicePresentationInfoRealImp(metadata, node));
}

// The record must come from new, as above: the handle keeps its address.
ServicePresentationInfo::ServicePresentationInfo(ServicePresentationInfoImp& imp) : imp_(&imp) {}
ServicePresentationInfo::ServicePresentationInfo(const ServicePresentationInfo& other) = default;
ServicePresentationInfo& ServicePresentationInfo::operator=(const ServicePresentationInfo& other) =
    default;
ServicePresentationInfo::~ServicePresentationInfo() {}

const std::string& ServicePresentationInfo::name(const std::string& language) const {
  return imp_->name(language);
}
const std::string& ServicePresentationInfo::summary(const std::string& language) const {
  return imp_->summary(language);
}
const std::string& ServicePresentationInfo::icon() const { return imp_->icon(); }

}  // namespace Meta
}  // namespace Xib
