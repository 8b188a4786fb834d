#include "meta/document/XmlReader.h"

#include "meta/document/XmlErrorScope.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

namespace Xib {
namespace Controller {

namespace {

// Nested references deeper than this count as too much: libxml2 already refuses loops.
const int kMaxEntityDepth = 40;

// Sums what the references of a document expand to, stopping as soon as the bound is passed.
class ExpansionCounter {
 public:
  ExpansionCounter(xmlDoc* doc, std::size_t limit) : doc_(doc), limit_(limit) {}

  // False once the total passes the limit.
  bool addReference(const xmlChar* name) {
    add(expandedSize(name, 0));
    return total_ <= limit_;
  }

 private:
  void add(std::size_t size) { total_ = size > limit_ - total_ ? limit_ + 1 : total_ + size; }

  // The length of the replacement text of entity `name` with its own references expanded;
  // more than the limit for anything too large or too deep.
  std::size_t expandedSize(const xmlChar* name, int depth) {
    if (depth > kMaxEntityDepth) return limit_ + 1;
    xmlEntity* entity = xmlGetDocEntity(doc_, name);
    if (entity == nullptr || entity->content == nullptr) return 0;
    const auto known = sizes_.find(entity);
    if (known != sizes_.end()) return known->second;
    // Guards against a loop that libxml2 did not refuse.
    sizes_[entity] = limit_ + 1;
    const char* content = reinterpret_cast<const char*>(entity->content);
    std::size_t size = 0;
    const auto grow = [&](std::size_t n) { size = n > limit_ - size ? limit_ + 1 : size + n; };
    for (const char* p = content; *p != '\0' && size <= limit_;) {
      const char* amp = std::strchr(p, '&');
      if (amp == nullptr) {
        grow(std::strlen(p));
        break;
      }
      grow(static_cast<std::size_t>(amp - p));
      const char* semicolon = std::strchr(amp, ';');
      if (semicolon == nullptr) {
        grow(std::strlen(amp));
        break;
      }
      if (amp[1] == '#') {
        grow(4);
      } else {
        const std::string inner(amp + 1, semicolon);
        grow(expandedSize(BAD_CAST inner.c_str(), depth + 1));
      }
      p = semicolon + 1;
    }
    sizes_[entity] = size;
    return size;
  }

  xmlDoc* doc_;
  std::size_t limit_;
  std::size_t total_ = 0;
  std::map<xmlEntity*, std::size_t> sizes_;
};

// Walks every node of the document in document order, attribute values included, without
// recursion.
bool entityExpansionWithinLimit(xmlDoc* doc, std::size_t limit) {
  ExpansionCounter counter(doc, limit);
  const auto countList = [&](xmlNode* list) {
    for (xmlNode* node = list; node != nullptr; node = node->next) {
      if (node->type == XML_ENTITY_REF_NODE && !counter.addReference(node->name)) return false;
    }
    return true;
  };
  xmlNode* node = xmlDocGetRootElement(doc);
  while (node != nullptr) {
    if (node->type == XML_ENTITY_REF_NODE) {
      if (!counter.addReference(node->name)) return false;
    } else if (node->type == XML_ELEMENT_NODE) {
      for (xmlAttr* attribute = node->properties; attribute != nullptr;
           attribute = attribute->next) {
        if (!countList(attribute->children)) return false;
      }
      // An entity reference's children are the entity's own nodes: counted above, not walked.
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    while (node != nullptr && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type == XML_DOCUMENT_NODE) return true;
    }
    if (node != nullptr) node = node->next;
  }
  return true;
}

}  // namespace

xmlDoc* readXmlDocument(const char* text, std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) return nullptr;
  XmlErrorScope quiet;
  xmlParserCtxt* context = xmlCreateMemoryParserCtxt(text, static_cast<int>(size));
  if (context == nullptr) return nullptr;
  // The context was filled from the defaults of this thread; set back what they may change.
  xmlSAXVersion(context->sax, 2);
  context->sax->serror = &XmlErrorScope::silentStructured;
  context->sax->error = &XmlErrorScope::silentGeneric;
  context->sax->warning = &XmlErrorScope::silentGeneric;
  context->sax->ignorableWhitespace = context->sax->characters;
  context->options = 0;
  context->replaceEntities = 0;
  context->loadsubset = 0;
  context->validate = 0;
  context->keepBlanks = 1;
  context->pedantic = 0;
  context->vctxt.error = &XmlErrorScope::silentGeneric;
  context->vctxt.warning = &XmlErrorScope::silentGeneric;
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  xmlParseDocument(context);
  xmlDoc* doc = context->myDoc;
  const bool wellFormed = context->wellFormed != 0;
  context->myDoc = nullptr;
  xmlFreeParserCtxt(context);
  if (doc == nullptr) return nullptr;
  const std::size_t limit = size > kMinEntityExpansion / kEntityExpansionFactor
                                ? size * kEntityExpansionFactor
                                : kMinEntityExpansion;
  if (!wellFormed || xmlDocGetRootElement(doc) == nullptr ||
      !entityExpansionWithinLimit(doc, limit)) {
    xmlFreeDoc(doc);
    return nullptr;
  }
  return doc;
}

}  // namespace Controller
}  // namespace Xib
