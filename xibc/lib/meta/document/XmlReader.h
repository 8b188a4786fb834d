// The one way this library turns XML text into a document.
//
// libxml2 lives in the same process as PHP's XML extensions, which change its process-wide and
// per-thread defaults (entity substitution, external DTD loading, dropping of white-space
// text). A parser context starts from those defaults, so every setting that decides what is
// read is set again here, explicitly: entity references stay references and external entities
// and DTD subsets are never loaded; white-space text nodes are kept; no network access.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

namespace Xib {
namespace Controller {

// The total text that the entity references of a document may expand to: this many times the
// size of the text it was read from, or kMinEntityExpansion for small texts.
constexpr std::size_t kEntityExpansionFactor = 4;
constexpr std::size_t kMinEntityExpansion = 64 * 1024;

// Parses `size` bytes. Returns null for text that is not a well-formed document with a root
// element, or whose entity references, counted wherever they stand (element content and
// attribute values, nested references included), would expand to more than the bound above.
// Diagnostics are dropped. The caller frees the document with xmlFreeDoc.
xmlDoc* readXmlDocument(const char* text, std::size_t size);

}  // namespace Controller
}  // namespace Xib
