/*
 * Gives the CGI view of a URL mapping's handler, adding a script type per extension and one for
 * all files. Permissions and the all-files type are read when the body is constructed, so a bad
 * value there fails at once. Extensions and their types are read together by load() on first
 * request.
 */
#include "xib/Meta/CGIHandler.h"

#include "meta/handlers/HandlerInfoImp.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::CGI::Handler::HandlerType);
XIB_INSTANTIATE_SHARED_MAP(Xib::Meta::CGI::Handler::HandlerType);

namespace Xib {
namespace Meta {
namespace CGI {

namespace {

using namespace HandlerInfoNames;

// Matches the exact spelling, so "php" gives PHP while "PHP" throws. Empty text would throw too,
// which is why both callers test for an absent attribute first.
Handler::HandlerType parseHandlerType(const std::string& text) {
  static const struct {
    const char* text;
    Handler::HandlerType type;
  } kTypes[] = {{"executable", Handler::EXECUTABLE},
                {"perl", Handler::PERL},
                {"php", Handler::PHP},
                {"python", Handler::PYTHON},
                {"ssi", Handler::SSI}};
  for (const auto& entry : kTypes) {
    if (text == entry.text) return entry.type;
  }
  XIB_THROW("[CGI::Handler] Unsupported handler type: " + text);
}

}  // namespace

// allFiles stays unset when the mapping has no CGI handler element, when that handler has no
// all-files child, or when the child names no type. An unknown type name throws and no body is
// created.
Handler::HandlerImp::HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping)
    : HandlerInfoImp(metadata, mapping, CGINS) {
  Permissions permissions = readPermissions();
  readable = permissions.readable;
  writable = permissions.writable;
  xmlNode* handler = ownHandlerElement();
  if (handler != nullptr) {
    Util::SharedList<xmlNode*> allFilesElements =
        Controller::getChildElementsNS(handler, kAllFiles, ns);
    if (!allFilesElements.empty()) {
      // Only the first all-files element counts; further ones are ignored.
      const std::string type =
          Controller::MetadataHelper::nodeattr(*allFilesElements.begin(), kHandlerType, false);
      if (!type.empty()) allFiles = parseHandlerType(type);
    }
  }
}

// Replaces the base version so that extensions and types are filled in one pass. It reads the
// first handler in the CGI namespace, whereas the base version takes the first handler of any
// namespace.
void Handler::HandlerImp::load() {
  xmlNode* handler = ownHandlerElement();
  if (handler != nullptr) {
    for (xmlNode* extension : Controller::getChildElementsNS(handler, kExtension, ns)) {
      const std::string text = Controller::MetadataHelper::nodetext(extension);
      extensions.push_back(text);
      const std::string type = Controller::MetadataHelper::nodeattr(extension, kHandlerType, false);
      // An extension without a type is still entered, as UNDEFINED, so the map covers every
      // extension in the list.
      types.insert(text, type.empty() ? UNDEFINED : parseHandlerType(type));
    }
  }
  loaded = true;
}

Handler::Handler(const HandlerInfo& handler) : HandlerInfo(handler, CGINS) {}
Handler::Handler(HandlerImp& imp) : HandlerInfo(imp) {}

bool Handler::readPermission() const { return imp().readable; }
bool Handler::writePermission() const { return imp().writable; }
const boost::optional<Handler::HandlerType>& Handler::allFiles() const { return imp().allFiles; }

Util::SharedMap<std::string, Handler::HandlerType> Handler::handlerType() const {
  // The map is empty until load() has run, so this call must come before the read.
  imp().ensureLoaded();
  return imp().types;
}

// Returns a mutable body from a const method because handlerType() may have to trigger the load.
Handler::HandlerImp& Handler::imp() const { return handlerViewImp<HandlerImp>(*imp_, CGINS); }

}  // namespace CGI
}  // namespace Meta
}  // namespace Xib
