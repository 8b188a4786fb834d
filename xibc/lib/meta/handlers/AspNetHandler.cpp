/*
 * Gives the ASP.NET view of a URL mapping's handler. The body reads its write permission while it
 * is constructed, so writePermission() needs no lazy load; the view shares the body of the
 * HandlerInfo it is made from, after an aspect check.
 */
#include "xib/Meta/AspNetHandler.h"

#include "meta/handlers/HandlerInfoImp.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace AspNet {

Handler::HandlerImp::HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping)
    : HandlerInfoImp(metadata, mapping, aspnetNS) {
  writable = readPermissions().writable;
}

Handler::Handler(const HandlerInfo& handler) : HandlerInfo(handler, aspnetNS) {}
Handler::Handler(HandlerImp& imp) : HandlerInfo(imp) {}

bool Handler::writePermission() const { return imp().writable; }

const Handler::HandlerImp& Handler::imp() const {
  return handlerViewImp<HandlerImp>(*imp_, aspnetNS);
}

}  // namespace AspNet
}  // namespace Meta
}  // namespace Xib
