// Options of the application backup archive. Xib::Registry::BackupArchive derives from this
// struct. The values are plain integers, settable by the PHP binding; the library only reads
// them.
#pragma once

#include "xib/xib_export.h"

namespace Xib {
namespace Registry {

struct XIB_EXPORT BackupArchiveOptions {
  static int opt_none;
  static int opt_with_package_config;
};

}  // namespace Registry
}  // namespace Xib
