/*
 * Describes a URL mapping from its XML element, together with its child mappings and handlers. The
 * constructor decides the kind of mapping and reads just the fields that belong to it. Children
 * and handlers are filled in through childMappings() and handlers(), which work from the stored
 * node and metadata, so the tree of mappings is built level by level as callers descend.
 */
#include "meta/package/ServiceRecordsImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <set>

namespace Xib {
namespace Meta {
namespace {
const std::string kUrl = "url";
const std::string kVirtual = "virtual";
const std::string kRedirect = "redirect";
const std::string kPath = "path";
const std::string kShared = "shared";
const std::string kHref = "href";
const std::string kMapping = "mapping";
const std::string kNoHandlerPrefix = "The aspect \"";
const std::string kNoHandlerSuffix = "\" shall not have handler";
}  // namespace

MappingInfo::MappingInfoImp::MappingInfoImp(const Controller::MetadataHelper& metadata,
                                            xmlNode* mapping)
    : CommonImpBase(metadata, mapping),
      URL(Controller::MetadataHelper::nodeattr(mapping, kUrl, true)) {
  const std::string kind = Controller::MetadataHelper::nodeattr(mapping, kVirtual, false);
  // The attribute value that marks a virtual mapping is the same word as the attribute's name,
  // hence the shared constant.
  if (kind == kVirtual) {
    type = Virtual;
  } else if (kind == kRedirect) {
    type = Redirect;
    // Only the first href child counts. With none, the type is still Redirect and the target keeps
    // its initial value.
    for (xmlNode* href : Controller::getChildElementsNS(mapping, kHref, standardNS)) {
      redirect = Controller::MetadataHelper::nodetext(href);
      break;
    }
  } else {
    // The path and the shared flag are read for ordinary mappings alone. For the other two kinds
    // they keep their initial values.
    path = Controller::MetadataHelper::nodeattr(mapping, kPath, false);
    shared = Controller::MetadataHelper::nodeattr(mapping, kShared, false) ==
             Controller::MetadataHelper::TRUE_TEXT;
  }
}

MappingInfo createMappingInfo(const Controller::MetadataHelper& metadata, xmlNode* mapping) {
  return MappingInfo(*new MappingInfo::MappingInfoImp(metadata, mapping));
}

MappingInfo::MappingInfo(MappingInfoImp& imp) : imp_(&imp) {}
MappingInfo::MappingInfo(const MappingInfo& other) = default;
MappingInfo& MappingInfo::operator=(const MappingInfo& other) = default;
MappingInfo::~MappingInfo() {}

const std::string& MappingInfo::URL() const { return imp_->URL; }
MappingInfo::Type MappingInfo::type() const { return imp_->type; }
const std::string& MappingInfo::path() const { return imp_->path; }
bool MappingInfo::isShared() const { return imp_->shared; }
const std::string& MappingInfo::redirect() const { return imp_->redirect; }

Util::SharedList<MappingInfo> MappingInfo::childMappings() const {
  MappingInfoImp& imp = *imp_;
  return imp.childMappings.get([&imp](Util::SharedModifiableList<MappingInfo>& list) {
    for (xmlNode* child : Controller::getChildElements(imp.node, kMapping)) {
      // Creating a child does not read its own children; they are read when childMappings() is
      // called on it.
      list.push_back(createMappingInfo(imp.metadata, child));
    }
  });
}

Util::SharedList<HandlerInfo> MappingInfo::handlers() const {
  MappingInfoImp& imp = *imp_;
  return imp.handlers.get([&imp](Util::SharedModifiableList<HandlerInfo>& list) {
    const std::string own = Controller::MetadataHelper::getXmlNodeNamespaceURI(imp.node);
    std::set<std::string> met;
    for (xmlNode* child : Controller::getChildElements(imp.node, std::string())) {
      const std::string ns = Controller::MetadataHelper::getXmlNodeNamespaceURI(child);
      // Elements in the mapping's own namespace are not handler settings. Each foreign namespace
      // counts once: two PHP elements and one CGI element give two handlers, in order of first
      // appearance.
      if (ns == own || !met.insert(ns).second) continue;
      if (ns == AspNet::aspnetNS) {
        // The handler is made from the mapping node and not from the child, since one handler may
        // be described by several children.
        list.push_back(imp.metadata.createAspNetHandlerInfo(imp.node));
      } else if (ns == CGI::CGINS) {
        list.push_back(imp.metadata.createCGIHandlerInfo(imp.node));
      } else if (ns == Perl::perlNS) {
        list.push_back(imp.metadata.createPerlHandlerInfo(imp.node));
      } else if (ns == PHP::phpNS) {
        list.push_back(imp.metadata.createPHPHandlerInfo(imp.node));
      } else {
        // An unknown namespace fails the whole call, even if handlers were already added to the
        // list.
        XIB_THROW(kNoHandlerPrefix + ns + kNoHandlerSuffix);
      }
    }
  });
}

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::MappingInfo);
