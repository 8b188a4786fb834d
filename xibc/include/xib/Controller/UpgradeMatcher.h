// Evaluates a package's update conditions (XPath over the installed package's version and
// release, comparisons of "version" and "release" done with vercmp) against one installed
// version. A matcher is used by one thread at a time.
#pragma once

#include "xib/Meta/PackageInfo.h"
#include "xib/xib_export.h"

#include <string>

struct _xmlDoc;
struct _xmlXPathContext;

namespace Xib {
namespace Controller {

class XIB_EXPORT UpgradeMatcher {
 public:
  // Matches nothing.
  UpgradeMatcher();
  UpgradeMatcher(const std::string& version, const std::string& release);
  UpgradeMatcher(const UpgradeMatcher& other);
  UpgradeMatcher& operator=(const UpgradeMatcher& other);
  ~UpgradeMatcher();

  // Whether the condition holds for this version and release. A condition that does not
  // parse or evaluate does not hold.
  bool matches(const std::string& condition) const;

  const std::string& version() const { return version_; }
  const std::string& release() const { return release_; }

  // The condition with "/application/version" and "/application/release" made relative and
  // each ordered comparison of them turned into a vercmp call compared with 0.
  static std::string rewriteCondition(const std::string& condition);

 private:
  void buildContext();
  void freeContext() noexcept;

  std::string version_;
  std::string release_;
  _xmlDoc* document_ = nullptr;
  _xmlXPathContext* context_ = nullptr;
};

// Whether at least one update entry of the descriptor matches, tried in list order.
XIB_EXPORT bool anyUpdateMatches(const UpgradeMatcher& matcher, const Meta::PackageInfo& package);

}  // namespace Controller
}  // namespace Xib
