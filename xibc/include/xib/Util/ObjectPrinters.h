// One-line identifications of the objects the registry and the provisioning engine name in
// their log entries: kind, id or UID, and the package's identity.
//
// The printers write only what their getters return, in a fixed wording, with nothing before
// or after; an exception from a getter passes to the caller with what was written before it
// left in the stream. Written into a log entry (Platform::Logger::Entry), a printer runs only
// when the entry is written at all. Each object kind's operator<< (in its own namespace) is
// one call of the function for its kind below; the templates take any class with the getters
// named.
#pragma once

#include "xib/Meta/PackageInfo.h"
#include "xib/xib_export.h"

#include <ostream>

namespace Xib {
namespace Meta {
// "Meta::PackageInfo Application ID=<id> Package Name=<name>".
XIB_EXPORT std::ostream& operator<<(std::ostream& out, const PackageInfo& package);
}  // namespace Meta

namespace Util {

// "<kind> ID=<id> package UID=<package id>", with "not provisioned yet" in place of the id
// (which is then not asked) while the resource is not provisioned. For the provisioning
// engine's Application ("Provision::Application") and ApplicationResource
// ("Provision::ApplicationResource"): isProvisioned(), id(), package().getPackageID().
template <typename Resource>
std::ostream& printProvisionResource(std::ostream& out, const char* kind,
                                     const Resource& resource) {
  out << kind << " ID=";
  if (resource.isProvisioned()) {
    out << resource.id();
  } else {
    out << "not provisioned yet";
  }
  out << " package UID=" << resource.package().getPackageID();
  return out;
}

// "Registry::Application UID=<uid> package UID=<package uid>".
template <typename Application>
std::ostream& printRegistryApplication(std::ostream& out, const Application& application) {
  return out << "Registry::Application UID=" << application.getUID()
             << " package UID=" << application.getPackageUID();
}

// "Registry::ApplicationBackup ID=<backup id>".
template <typename Backup>
std::ostream& printRegistryApplicationBackup(std::ostream& out, const Backup& backup) {
  return out << "Registry::ApplicationBackup ID=" << backup.getBackupID();
}

// "Registry::Package ID=<package id> package Name=<name>".
template <typename Package>
std::ostream& printRegistryPackage(std::ostream& out, const Package& package) {
  out << "Registry::Package ID=" << package.getPackageID();
  return out << " package Name=" << package.getName();
}

// "Registry::PackageConfiguration UID=<uid>".
template <typename Configuration>
std::ostream& printRegistryPackageConfiguration(std::ostream& out,
                                                const Configuration& configuration) {
  return out << "Registry::PackageConfiguration UID=" << configuration.getUID();
}

// "Registry::Resource UID=<uid>".
template <typename Resource>
std::ostream& printRegistryResource(std::ostream& out, const Resource& resource) {
  return out << "Registry::Resource UID=" << resource.getUID();
}

}  // namespace Util
}  // namespace Xib
