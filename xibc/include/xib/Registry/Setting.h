// The registry's raw form of one package configuration setting: a name and its ordered value
// texts. A handle: copies share one record; clone() makes an independent one. Ordered by name,
// byte-wise, so a std::set<Setting> holds one setting per name.
#pragma once

#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT Setting {
 public:
  // An empty name raises Xib::Util::Exception "Setting name could not be empty".
  explicit Setting(const std::string& name);
  Setting(const Setting& other);
  Setting& operator=(const Setting& other);
  ~Setting();

  const std::string& getName() const;
  unsigned size() const;
  // An index at or past size() raises Xib::Util::Exception "invalid vector<T> subscript".
  const std::string& getValue(unsigned index) const;
  Setting& appendValue(const std::string& value);
  Setting clone() const;

  struct Impl;

 private:
  explicit Setting(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

XIB_EXPORT bool operator<(const Setting& a, const Setting& b);

}  // namespace Registry
}  // namespace Xib
