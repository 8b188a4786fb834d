// Aspect records: the foreign namespaces a package descriptor uses beside the standard's own.
//
// AspectInfo is a shared handle: copies share one immutable record, so handles may be copied
// and read on any thread. Records are made by the descriptor model
// (MetadataHelper::createAspectInfo) or, for requirement choices, as DummyAspectInfo.
#pragma once

#include "xib/Util/Exception.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT AspectInfo {
 public:
  class AspectInfoImp;

  // Takes ownership of `imp`, which must come from new.
  explicit AspectInfo(AspectInfoImp& imp);
  AspectInfo(const AspectInfo& other);
  AspectInfo& operator=(const AspectInfo& other);
  ~AspectInfo();

  // The aspect's namespace URI ("" for elements without a namespace).
  const std::string& ns() const;
  // Always false for the aspects a descriptor yields.
  bool isOptional() const;
  // True when the namespace occurs only below requirement choice elements.
  bool isAlternative() const;

 private:
  std::shared_ptr<AspectInfoImp> imp_;
};

// An aspect made from a namespace text alone, both flags false.
class XIB_EXPORT DummyAspectInfo : public AspectInfo {
 public:
  explicit DummyAspectInfo(const std::string& ns);
  DummyAspectInfo(const DummyAspectInfo& other);
  DummyAspectInfo& operator=(const DummyAspectInfo& other);
  ~DummyAspectInfo();
};

// Returns when aspect.ns() is exactly `expected`; otherwise throws "Incorrect conversion from
// HandlerInfo aspect <ns> to aspect <expected>". Every typed view of the model checks with it.
XIB_EXPORT void checkAspectConversion(AspectInfo aspect, const std::string& expected);

// The first element of `list` whose `accessor` result equals `key`; throws when none does.
template <typename T, typename R, typename K>
T findOrThrow(const Util::SharedList<T>& list, R (T::*accessor)() const, const K& key) {
  for (const T& item : list) {
    if ((item.*accessor)() == key) return item;
  }
  throw Util::Exception(__FILE__, __LINE__,
                        "[findOrThrow]: a container does not contain the required element.");
}

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::AspectInfo);
