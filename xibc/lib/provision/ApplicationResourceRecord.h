// What an application resource keeps, apart from what it does: the registry records and
// descriptor objects of one instance (each read once, then kept), its settings in their three
// states, its place among the other resources and its provisioning state. Data only: the
// operations on it are ApplicationResource::Impl's (ApplicationResourceImpl.h), which fill
// these members on first use.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Hosting/Context.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Provision/ApplicationResource.h"
#include "xib/Registry/Application.h"
#include "xib/Registry/DBAccess/OperationWitness.h"
#include "xib/Registry/Package.h"
#include "xib/Registry/PackageConfiguration.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceUsageReport.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Provision {

class ProvisionScenario;

using SettingsMap = Util::SharedModifiableMap<std::string, Controller::Setting>;

struct ApplicationResourceRecord {
  explicit ApplicationResourceRecord(Hosting::Context& context) : context(&context) {}

  // Where the resource lives: the hosting context it was made or found in.
  Hosting::Context* context;

  // The registry records and descriptor objects, read once and then kept (a child takes its
  // parent's application, package, configuration and descriptor).
  boost::optional<Registry::Resource> resource;  // none: not registered yet
  boost::optional<Registry::Application> application;
  boost::optional<Registry::PackageConfiguration> packageConfigurationRecord;
  boost::optional<Registry::Package> packageRecord;
  boost::optional<Meta::PackageInfo> packageInfoRecord;
  boost::optional<std::string> resourceTypeValue;
  boost::optional<Meta::ServiceInfo> serviceInfoRecord;

  // The settings: current, as they were before the running change, and before the last store.
  boost::optional<SettingsMap> settings;
  boost::optional<SettingsMap> settingsBeforeChange;
  boost::optional<SettingsMap> previousSettings;

  // Its place among the other resources: itself (for handles), its parent, its children.
  std::weak_ptr<ApplicationResource::Impl> weakSelf;
  std::shared_ptr<ApplicationResource::Impl> parentImpl;
  boost::optional<Util::SharedModifiableList<ApplicationResource>> children;

  // Provisioning: the scenario planned for it, whether it is provisioned (none: not told, a
  // registered resource counts as provisioned), the operation mark a new application is
  // first saved with and the witness of that operation, taken before the application is saved
  // (ApplicationOperation adopts it).
  std::shared_ptr<ProvisionScenario> provisionScenario;
  boost::optional<bool> provisioned;
  boost::optional<Registry::OperationMark> initialOperation;
  std::shared_ptr<Registry::DBAccess::OperationWitness> initialWitness;

  // The record changed in the registry since it was read (its links): read again at its next
  // use. Its UID, parent and application stay.
  bool resourceStale = false;
  // Only its links changed since it was read: read again before its references are used.
  bool linksStale = false;
  // While a new resource registers: the poll interval its usage report is first saved with,
  // and whether the report was saved.
  boost::optional<int> initialPollInterval;
  bool usageReportSaved = false;
  // The record was inserted by this registration: nothing refers to it yet.
  bool newResourceRecord = false;
  // The usage counters as this handle last saved them (or read them, equal to what it would
  // have saved), committed; none when not known. A settings store whose counters come out the
  // same writes none of them again. `pendingUsageCounters`: what the running store's
  // transaction holds, until it commits.
  boost::optional<Registry::ResourceUsageReport::Counters> savedUsageCounters;
  boost::optional<Registry::ResourceUsageReport::Counters> pendingUsageCounters;
  // The record was inserted through this handle and its scenario was not made yet: it holds
  // no reference link, so the scenario, when made, has none to read.
  bool linksNeverRead = false;
};

}  // namespace Provision
}  // namespace Xib
