#include "xib/Registry/BackupArchiveOptions.h"

namespace Xib {
namespace Registry {

// Constant-initialised: they hold their values before any code of the library runs.
int BackupArchiveOptions::opt_none = 0;
int BackupArchiveOptions::opt_with_package_config = 1;

}  // namespace Registry
}  // namespace Xib
