// Base of every descriptor implementation read from an element: keeps the helper, and with it
// the document, alive for as long as the object lives.
#pragma once

#include "xib/Controller/MetadataHelper.h"
#include "xib/xib_export.h"

#include <libxml/tree.h>

namespace Xib {
namespace Meta {

class CommonImpBase {
 public:
  CommonImpBase(const Controller::MetadataHelper& metadata, xmlNode* node)
      : metadata(metadata), node(node) {}
  virtual ~CommonImpBase();

  Controller::MetadataHelper metadata;
  // Borrowed from metadata's document.
  xmlNode* node;
};

}  // namespace Meta
}  // namespace Xib
