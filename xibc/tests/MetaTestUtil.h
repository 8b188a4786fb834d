// Descriptor fixtures for the descriptor access tests.
#pragma once

#include "xib/Meta/Namespaces.h"
#include "xib/Util/Exception.h"

#include <functional>
#include <string>

namespace metatest {

inline std::string ns() { return Xib::Meta::kStandardNamespaceURI; }
inline std::string ns(const std::string& aspect) { return ns() + "/" + aspect; }

// A descriptor whose root is the standard's "application" element; `attributes` go on the
// root (namespace declarations included), `body` inside it.
inline std::string descriptor(const std::string& body, const std::string& attributes = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<application xmlns=\"" + ns() + "\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" + body + "</application>";
}

// The message of the library exception that `action` raises, or "<no exception>".
inline std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Xib::Util::Exception& e) {
    return e.what();
  }
  return "<no exception>";
}

}  // namespace metatest
