#include "xib/Controller/XPathHelper.h"

#include <libxml/parser.h>

namespace Xib {
namespace Controller {
namespace XPathHelper {

ParserInitializer::ParserInitializer() { xmlInitParser(); }

// PHP's XML extensions keep using libxml2 after this library is unloaded, so its global state
// is left alone (no xmlCleanupParser).
ParserInitializer::~ParserInitializer() {}

}  // namespace XPathHelper
}  // namespace Controller
}  // namespace Xib
