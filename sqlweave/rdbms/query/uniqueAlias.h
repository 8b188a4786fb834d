// Default aliases of table instances, selects and unions.
#pragma once

#include <string>

namespace rdbms {

// `prefix` followed by the next number of one process-wide counter, so no two objects of a
// process ever get the same default alias.
std::string uniqueAlias(const char* prefix);

}  // namespace rdbms
