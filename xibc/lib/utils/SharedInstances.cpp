// The container instances of the foundation's own element types; the owners of the other
// element types instantiate theirs beside their own code.
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"

XIB_INSTANTIATE_SHARED_LIST(std::string);
XIB_INSTANTIATE_SHARED_LIST(_xmlNode*);
XIB_INSTANTIATE_SHARED_MAP(std::string);
