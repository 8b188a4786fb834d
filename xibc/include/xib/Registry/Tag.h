// A tag of a registry object: a name and a value.
#pragma once

#include "xib/Registry/RegistryObject.h"

#include <vector>

namespace Xib {
namespace Registry {

using Tag = RegistryObject::Tag;

}  // namespace Registry
}  // namespace Xib
