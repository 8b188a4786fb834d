// What resource matching reads of a resource: its properties by name, each with a list of
// value texts. The registry's property sets plug in by implementing PropertySource;
// PropertyList is the plain in-memory form.
#pragma once

#include "xib/xib_export.h"

#include <string>
#include <vector>

namespace Xib {
namespace Matching {

class XIB_EXPORT PropertySource {
 public:
  virtual ~PropertySource();
  // False when the resource has no property `name`; otherwise `values` receives its values in
  // index order (none for a property without value).
  virtual bool lookup(const std::string& name, std::vector<std::string>& values) const = 0;
};

struct XIB_EXPORT Property {
  std::string name;
  std::vector<std::string> values;
};

// Properties in insertion order; names are exact and case-sensitive, the first of a name wins.
class XIB_EXPORT PropertyList : public PropertySource {
 public:
  PropertyList() = default;
  PropertyList(std::initializer_list<Property> properties);

  void add(const std::string& name, const std::vector<std::string>& values);
  bool lookup(const std::string& name, std::vector<std::string>& values) const override;
  const std::vector<Property>& properties() const { return properties_; }

 private:
  std::vector<Property> properties_;
};

}  // namespace Matching
}  // namespace Xib
