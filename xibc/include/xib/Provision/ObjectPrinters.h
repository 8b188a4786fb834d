// The one-line identifications of the provisioning engine's resources in log entries, in the
// wording of xib/Util/ObjectPrinters.h: "Provision::Application ID=<id> package UID=<package
// id>" and "Provision::ApplicationResource ID=<id> package UID=<package id>", with "not
// provisioned yet" in place of the id (which is then not asked) before provisioning.
//
// Streamed into a log entry that is not written, they call no getter. A getter's failure
// (an empty handle, a registry that cannot be reached) passes to the caller with what was
// written before it left in the stream.
#pragma once

#include "xib/xib_export.h"

#include <ostream>

namespace Xib {
namespace Provision {

class Application;
class ApplicationResource;

XIB_EXPORT std::ostream& operator<<(std::ostream& out, const Application& application);
XIB_EXPORT std::ostream& operator<<(std::ostream& out, const ApplicationResource& resource);

}  // namespace Provision
}  // namespace Xib
