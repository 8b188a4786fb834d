/*
 * Implements the handle for a URL mapping's handler, the body common to its kinds, and the
 * factories that pair the two. Constructing a body finds its aspect and the disabled flag; the
 * extension list waits until it is first asked for. Copies of a handle and the views converted
 * from it refer to the same body, so a load made through one serves the others. Derived bodies
 * choose the namespace and call readPermissions() if they support permissions.
 */
#include "xib/Meta/HandlerInfo.h"

#include "meta/handlers/HandlerInfoImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::HandlerInfo);

namespace Xib {
namespace Meta {

using namespace HandlerInfoNames;

// load() must not be called from here: while the base is being constructed the call would run this
// class's version and miss the CGI override.
HandlerInfo::HandlerInfoImp::HandlerInfoImp(const Controller::MetadataHelper& metadata,
                                            xmlNode* mapping, const std::string& ns)
    : CommonImpBase(metadata, mapping),
      ns(ns),
      aspect(findOrThrow(metadata.aspects(), &AspectInfo::ns, ns)) {
  xmlNode* handler = ownHandlerElement();
  // The mere presence of a disabled child sets the flag; its text is not looked at.
  disabled = handler != nullptr && !Controller::getChildElementsNS(handler, kDisabled, ns).empty();
}

HandlerInfo::HandlerInfoImp::~HandlerInfoImp() = default;

// Relies on node and ns being set, so it can be used from the constructor body onwards. Callers
// must handle null, which is the normal result for a mapping without a handler of this kind.
xmlNode* HandlerInfo::HandlerInfoImp::ownHandlerElement() const {
  Util::SharedList<xmlNode*> handlers = Controller::getChildElementsNS(node, kHandler, ns);
  return handlers.empty() ? nullptr : *handlers.begin();
}

// The first "handler" child of any namespace is read: a mapping whose first handler belongs to
// another aspect lists no extensions for this one.
void HandlerInfo::HandlerInfoImp::load() {
  Util::SharedList<xmlNode*> handlers = Controller::getChildElements(node, kHandler);
  if (!handlers.empty()) {
    for (xmlNode* extension : Controller::getChildElementsNS(*handlers.begin(), kExtension, ns)) {
      extensions.push_back(Controller::MetadataHelper::nodetext(extension));
    }
  }
  loaded = true;
}

// Starts from readable and not writable, and accepts only attributes that depart from this. For
// example, writable="true" alone yields readable and writable, while readable="true" throws
// although it merely restates the default. Since each flag can move one way only, several
// permissions elements add up and their order does not matter.
HandlerInfo::HandlerInfoImp::Permissions HandlerInfo::HandlerInfoImp::readPermissions() const {
  Permissions permissions;
  for (xmlNode* element : Controller::getChildElementsNS(node, kPermissions, ns)) {
    // libxml2 keeps namespace declarations apart from properties, so an xmlns on the element does
    // not reach the unsupported-attribute error.
    for (xmlAttr* attribute = element->properties; attribute != nullptr;
         attribute = attribute->next) {
      const std::string name = Controller::MetadataHelper::getXmlAttributeName(attribute);
      const std::string value = Controller::MetadataHelper::getXmlAttributeValue(attribute);
      if (name == kReadable) {
        if (value != Controller::MetadataHelper::FALSE_TEXT) {
          XIB_THROW("permission-->readable attribute may have \"false\" value only");
        }
        permissions.readable = false;
      } else if (name == kWritable) {
        if (value != Controller::MetadataHelper::TRUE_TEXT) {
          XIB_THROW("permission-->writable attribute may have \"true\" value only");
        }
        permissions.writable = true;
      } else {
        XIB_THROW("Unsupported permission attribute: " + name);
      }
    }
  }
  return permissions;
}

HandlerInfo::HandlerInfo(HandlerInfoImp& imp) : imp_(&imp) {}
HandlerInfo::HandlerInfo(const HandlerInfo& other) = default;
HandlerInfo& HandlerInfo::operator=(const HandlerInfo& other) = default;
HandlerInfo::~HandlerInfo() = default;

// The body is taken over first because the check reads the aspect from it. A failed check throws
// out of the constructor, so no view of the wrong kind comes into being.
HandlerInfo::HandlerInfo(const HandlerInfo& other, const std::string& expectedNS)
    : imp_(other.imp_) {
  checkAspectConversion(imp_->aspect, expectedNS);
}

AspectInfo HandlerInfo::aspect() const { return imp_->aspect; }

Util::SharedList<std::string> HandlerInfo::extensions() const {
  // load() is virtual, so for a CGI body this also fills the type map.
  imp_->ensureLoaded();
  return imp_->extensions;
}

// Needs no load, as the constructor has already read the flag.
bool HandlerInfo::disabled() const { return imp_->disabled; }

}  // namespace Meta

namespace Controller {

// This factory and the three below differ only in the body they allocate, which fixes the
// namespace and the view that can later be made from the handle.
Meta::HandlerInfo MetadataHelper::createAspNetHandlerInfo(_xmlNode* mapping) const {
  return Meta::HandlerInfo(*new Meta::AspNet::Handler::HandlerImp(*this, mapping));
}

Meta::HandlerInfo MetadataHelper::createCGIHandlerInfo(_xmlNode* mapping) const {
  return Meta::HandlerInfo(*new Meta::CGI::Handler::HandlerImp(*this, mapping));
}

Meta::HandlerInfo MetadataHelper::createPHPHandlerInfo(_xmlNode* mapping) const {
  return Meta::HandlerInfo(*new Meta::PHP::Handler::HandlerImp(*this, mapping));
}

Meta::HandlerInfo MetadataHelper::createPerlHandlerInfo(_xmlNode* mapping) const {
  return Meta::HandlerInfo(*new Meta::Perl::Handler::HandlerImp(*this, mapping));
}

}  // namespace Controller
}  // namespace Xib
