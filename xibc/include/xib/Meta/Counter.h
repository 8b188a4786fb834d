// A resource-usage counter of a service (a "resource" element): the value the application
// reports, possibly limited by a setting.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT Counter {
 public:
  class CounterImp;

  // Takes ownership of `imp`, which must come from new.
  explicit Counter(CounterImp& imp);
  Counter(const Counter& other);
  Counter& operator=(const Counter& other);
  ~Counter();

  const std::string& id() const;
  const std::string& counterClass() const;
  // The id of the setting that limits the counter; "" when none.
  const std::string& limitingSetting() const;
  const std::string& name(const std::string& language) const;
  const std::string& description(const std::string& language) const;

 private:
  std::shared_ptr<CounterImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::Counter);
