/*
 * Reads an entry point's XML element into an EntryPointImp and offers it through the EntryPoint
 * handle. Plain fields are read during construction, while the parameters are read from the kept
 * node through params(). The place of the destination depends on the format version, which readDst
 * settles.
 */
#include "meta/package/PackageInfoImp.h"
#include "meta/package/ServiceRecordsImp.h"
#include "xib/Controller/XPathHelper.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kPath = "path";
const std::string kDst = "dst";
const std::string kLabel = "label";
const std::string kDescription = "description";
const std::string kClass = "class";
const std::string kMethod = "method";
const std::string kVariable = "variable";

std::string readDst(const Controller::MetadataHelper& metadata, xmlNode* entry) {
  // Version 10000 is format 1.0, which gives the destination as the text of a required child
  // element in the entry's own namespace. Other versions use an attribute.
  if (metadata.getXibVersionAsInt() == 10000) {
    return Controller::getRequiredChildText(
        entry, kPath, Controller::MetadataHelper::getXmlNodeNamespaceURI(entry));
  }
  return Controller::MetadataHelper::nodeattr(entry, kDst, false);
}
}  // namespace

EntryPoint::EntryPointImp::EntryPointImp(const Controller::MetadataHelper& metadata, xmlNode* entry)
    : CommonImpBase(metadata, entry),
      dst(readDst(metadata, entry)),
      label(metadata, entry, kLabel, false, false),
      description(metadata, entry, kDescription, false, false),
      entryPointClass(Controller::MetadataHelper::nodeattr(entry, kClass, false)),
      method(Controller::MetadataHelper::nodeattr(entry, kMethod, false)),
      icon(readIconPath(entry)) {}

EntryPoint createEntryPoint(const Controller::MetadataHelper& metadata, xmlNode* entry) {
  return EntryPoint(*new EntryPoint::EntryPointImp(metadata, entry));
}

// Keeps the address of the object, so it must have been created with new.
EntryPoint::EntryPoint(EntryPointImp& imp) : imp_(&imp) {}
EntryPoint::EntryPoint(const EntryPoint& other) = default;
EntryPoint& EntryPoint::operator=(const EntryPoint& other) = default;
EntryPoint::~EntryPoint() {}

const std::string& EntryPoint::dst() const { return imp_->dst; }
const std::string& EntryPoint::label(const std::string& language) const {
  return imp_->label.get(language);
}
const std::string& EntryPoint::description(const std::string& language) const {
  return imp_->description.get(language);
}
const std::string& EntryPoint::entryPointClass() const { return imp_->entryPointClass; }
const std::string& EntryPoint::method() const { return imp_->method; }
const std::string& EntryPoint::icon() const { return imp_->icon; }

Util::SharedList<EntryPointParam> EntryPoint::params() const {
  // The filler refers to the implementation and not to this handle, because the list belongs to
  // the implementation.
  EntryPointImp& imp = *imp_;
  return imp.params.get([&imp](Util::SharedModifiableList<EntryPointParam>& list) {
    // The variables are read from the stored node when the filler runs, so the XML tree has to
    // stay alive after construction. Parameters keep the order in which getChildElements returns
    // them.
    for (xmlNode* variable : Controller::getChildElements(imp.node, kVariable)) {
      list.push_back(createEntryPointParam(variable));
    }
  });
}

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::EntryPoint);
