/*
 * Defines the base operations of Registry out of line, all with their default behaviour.
 */
#include "xib/Controller/Registry.h"

namespace Xib {
namespace Controller {

Registry::Registry() = default;
Registry::Registry(const Registry& other) = default;
Registry& Registry::operator=(const Registry& other) = default;
Registry::~Registry() = default;

}  // namespace Controller
}  // namespace Xib
