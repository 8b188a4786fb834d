/*
 * Gives the PHP view of a URL mapping's handler. Both permissions are read when the body is
 * constructed, so the accessors need no lazy load and an invalid permission attribute fails the
 * construction. Extensions come from the base body's load().
 */
#include "xib/Meta/PHPHandler.h"

#include "meta/handlers/HandlerInfoImp.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace PHP {

Handler::HandlerImp::HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping)
    : HandlerInfoImp(metadata, mapping, phpNS) {
  Permissions permissions = readPermissions();
  readable = permissions.readable;
  writable = permissions.writable;
}

Handler::Handler(const HandlerInfo& handler) : HandlerInfo(handler, phpNS) {}
Handler::Handler(HandlerImp& imp) : HandlerInfo(imp) {}

bool Handler::readPermission() const { return imp().readable; }
bool Handler::writePermission() const { return imp().writable; }

const Handler::HandlerImp& Handler::imp() const { return handlerViewImp<HandlerImp>(*imp_, phpNS); }

}  // namespace PHP
}  // namespace Meta
}  // namespace Xib
