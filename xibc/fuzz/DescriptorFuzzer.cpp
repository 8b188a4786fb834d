// Feeds arbitrary text to the descriptor reader and to what reads it afterwards. Any crash,
// sanitizer report or exception other than the library's own is a fault.
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Util/Exception.h"

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    Xib::Controller::MetadataHelper helper(text);
    helper.getXibVersion();
    try {
      helper.getXibVersionAsInt();
    } catch (const Xib::Util::Exception&) {
    }
    helper.getApplicationUID();
    helper.getApplicationName();
    for (const Xib::Meta::AspectInfo& aspect : helper.aspects()) aspect.ns();
    xmlNode* root = helper.getRootNode();
    for (xmlNode* node = root; node != nullptr; node = xmlNextElementSibling(node)) {
      Xib::Controller::MetadataHelper::nodetext(node);
    }
    for (xmlNode* node = xmlFirstElementChild(root); node != nullptr;
         node = xmlNextElementSibling(node)) {
      Xib::Controller::MetadataHelper::nodetext(node);
      Xib::Controller::serializeElement(node);
    }
    Xib::Controller::serializeElement(root);
  } catch (const Xib::Util::Exception&) {
  }
  return 0;
}
