/*
 * Streams a package's id and name as labelled text, with no newline at the end.
 */
#include "xib/Util/ObjectPrinters.h"

namespace Xib {
namespace Meta {

std::ostream& operator<<(std::ostream& out, const PackageInfo& package) {
  out << "Meta::PackageInfo Application ID=" << package.id();
  return out << " Package Name=" << package.name();
}

}  // namespace Meta
}  // namespace Xib
