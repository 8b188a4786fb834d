#include "utils/LoadSteps.h"
#include "xib/Controller/XPathHelper.h"

#include <libxml/parser.h>

#include <new>

namespace Xib {
namespace Controller {
namespace XPathHelper {

ParserInitializer::ParserInitializer() { xmlInitParser(); }

// PHP's XML extensions keep using libxml2 after this library is unloaded, so its global state
// is left alone (no xmlCleanupParser).
ParserInitializer::~ParserInitializer() {}

}  // namespace XPathHelper
}  // namespace Controller

namespace {
// The library's one instance, built and destroyed by the load sequence.
alignas(Controller::XPathHelper::ParserInitializer) unsigned char parserInitializerStorage[sizeof(
    Controller::XPathHelper::ParserInitializer)];
Controller::XPathHelper::ParserInitializer* parserInitializer = nullptr;
}  // namespace

void LoadSteps::startXmlParser() {
  parserInitializer = new (parserInitializerStorage) Controller::XPathHelper::ParserInitializer;
}

void LoadSteps::stopXmlParser() {
  if (parserInitializer) parserInitializer->~ParserInitializer();
  parserInitializer = nullptr;
}

}  // namespace Xib
