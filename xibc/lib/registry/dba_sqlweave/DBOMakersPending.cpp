// Makers of the kinds of database object that this build does not provide yet: asking the
// factory for one is a clear error, never a null object. A kind's own source file takes its
// maker out of this file.
#include "DBOMakers.h"

#include "xib/Util/Exception.h"

#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

[[noreturn]] void unavailable(const char* kind) {
  XIB_THROW(std::string("The registry has no database objects of kind ") + kind + " yet.");
}

}  // namespace

// ---- ApplicationBackupDBO
std::shared_ptr<ApplicationBackupDBO> makeApplicationBackupDBO(const RdbmsContext&) { unavailable("ApplicationBackupDBO"); }
// ----

// ---- ResourceBackupDBO
std::shared_ptr<ResourceBackupDBO> makeResourceBackupDBO(const RdbmsContext&) { unavailable("ResourceBackupDBO"); }
// ----

// ---- ResourceRequirementBackupDBO
std::shared_ptr<ResourceRequirementBackupDBO> makeResourceRequirementBackupDBO(const RdbmsContext&) { unavailable("ResourceRequirementBackupDBO"); }
// ----

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
