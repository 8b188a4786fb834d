// The one-line identifications of registry objects in log entries, in the wording of
// xib/Util/ObjectPrinters.h: kind and UID (or id), and for applications and packages the
// package's identity. Nothing else of the object is written: no setting, tag or property, so
// a password never reaches a log line through them.
//
// Streamed into a log entry that is not written, they call no getter. A getter's failure
// passes to the caller with what was written before it left in the stream.
#pragma once

#include "xib/xib_export.h"

#include <ostream>

namespace Xib {
namespace Registry {

class Application;
class ApplicationBackup;
class Package;
class PackageConfiguration;
class Resource;

// "Registry::Application UID=<uid> package UID=<package uid>".
XIB_EXPORT std::ostream& operator<<(std::ostream& out, const Application& application);
// "Registry::ApplicationBackup ID=<backup id>".
XIB_EXPORT std::ostream& operator<<(std::ostream& out, const ApplicationBackup& backup);
// "Registry::Package ID=<package id> package Name=<name>".
XIB_EXPORT std::ostream& operator<<(std::ostream& out, const Package& package);
// "Registry::PackageConfiguration UID=<uid>".
XIB_EXPORT std::ostream& operator<<(std::ostream& out, const PackageConfiguration& configuration);
// "Registry::Resource UID=<uid>".
XIB_EXPORT std::ostream& operator<<(std::ostream& out, const Resource& resource);

}  // namespace Registry
}  // namespace Xib
