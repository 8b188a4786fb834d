/*
 * Builds an InfoLink handle from a link element by storing its text, class and target, which the
 * accessors return by reference.
 */
#include "meta/package/ServiceRecordsImp.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kClass = "class";
const std::string kHref = "href";
}  // namespace

InfoLink createInfoLink(xmlNode* link) {
  // The unique_ptr frees the half-filled object if a read throws. After release the handle is
  // responsible for it.
  std::unique_ptr<InfoLink::InfoLinkImp> imp(new InfoLink::InfoLinkImp);
  imp->text = Controller::MetadataHelper::nodetext(link);
  imp->linkClass = Controller::MetadataHelper::nodeattr(link, kClass, false);
  imp->href = Controller::MetadataHelper::nodeattr(link, kHref, false);
  return InfoLink(*imp.release());
}

InfoLink::InfoLink(InfoLinkImp& imp) : imp_(&imp) {}
InfoLink::InfoLink(const InfoLink& other) = default;
InfoLink& InfoLink::operator=(const InfoLink& other) = default;
InfoLink::~InfoLink() {}

const std::string& InfoLink::text() const { return imp_->text; }
const std::string& InfoLink::linkClass() const { return imp_->linkClass; }
const std::string& InfoLink::href() const { return imp_->href; }

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::InfoLink);
