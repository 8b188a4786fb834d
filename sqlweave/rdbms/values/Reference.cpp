#include "rdbms/Reference.h"

namespace rdbms {

// Out of line so the vtable and type information live in the library.
Reference::~Reference() = default;

}  // namespace rdbms
