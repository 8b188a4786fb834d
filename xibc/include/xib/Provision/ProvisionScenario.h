// The plan for provisioning one application resource: its resource references, built from the
// requirements of its service, whether it can be provisioned and what stands in the way. A
// value handle over a shared record that the application resource keeps.
#pragma once

#include "xib/Provision/Issue.h"
#include "xib/Provision/ResourceReference.h"
#include "xib/Provision/ResourcesProvisionOrderConstraint.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Provision {

class XIB_EXPORT ProvisionScenario {
 public:
  class Impl;

  explicit ProvisionScenario(const std::shared_ptr<Impl>& impl);
  ProvisionScenario(const ProvisionScenario& other);
  ProvisionScenario& operator=(const ProvisionScenario& other);
  ~ProvisionScenario();

  bool isPossible() const;
  Util::SharedList<ResourceReference> resourceReferences() const;
  // The references' issues while the scenario is not possible; the language is not used.
  Util::SharedList<Issue> provisionIssues(const boost::optional<std::string>& language) const;
  // Kept and returned; planning resolves every choice to its first group.
  Util::SharedList<std::string> possibleRequirementsChoiceOptions() const;
  void selectRequirementsChoiceOptions(const Util::SharedList<std::string>& options);
  Util::SharedList<std::string> selectedRequirementsChoiceOptions() const;
  void setResourcesProvisionOrderConstraints(
      const Util::SharedList<ResourcesProvisionOrderConstraint>& constraints);

  Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Provision
}  // namespace Xib
