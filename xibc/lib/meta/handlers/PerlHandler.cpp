/*
 * Gives the Perl view of a URL mapping's handler, which adds nothing to the base body: permissions
 * elements are neither read nor checked for this kind.
 */
#include "xib/Meta/PerlHandler.h"

#include "meta/handlers/HandlerInfoImp.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace Perl {

Handler::HandlerImp::HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping)
    : HandlerInfoImp(metadata, mapping, perlNS) {}

Handler::Handler(const HandlerInfo& handler) : HandlerInfo(handler, perlNS) {}
Handler::Handler(HandlerImp& imp) : HandlerInfo(imp) {}

}  // namespace Perl
}  // namespace Meta
}  // namespace Xib
