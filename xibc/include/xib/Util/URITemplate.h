// URI templates: text with expressions in braces, expanded from named lists of values.
//
// Operators "+", ".", "/", ";" and "?", the list modifiers "*" and "+" (name-prefixed) and
// defaults ("{name=text}") are understood; values are copied byte for byte, never
// percent-encoded. The template is parsed anew at each expansion, so constructing never fails.
//
// A URITemplate is a value handle: copies share one implementation object. Different handles
// may be used from different threads.
#pragma once

#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Controller {

class XIB_EXPORT URITemplate {
 public:
  // Variable name -> its values. One value is a single value; no values count as absent.
  using Variables = std::map<std::string, std::vector<std::string>>;

  explicit URITemplate(const std::string& text);
  URITemplate(const URITemplate& other);
  URITemplate& operator=(const URITemplate& other);
  ~URITemplate();

  // Throws Xib::Util::Exception "<template>:<offset>: <reason>" for a malformed expression;
  // nothing is returned then.
  std::string expand(const Variables& variables);

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Controller
}  // namespace Xib
