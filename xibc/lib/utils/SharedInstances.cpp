// The container instances of the foundation's own element types; the owners of the other
// element types instantiate theirs beside their own code.
#include "xib/Hosting/Issue.h"
#include "xib/Provision/Issue.h"
#include "xib/Provision/ReferencedResourceId.h"
#include "xib/Provision/ResourcesProvisionOrderConstraint.h"
#include "xib/Util/SharedList.h"
#include "xib/Util/SharedMap.h"

XIB_INSTANTIATE_SHARED_LIST(std::string);
XIB_INSTANTIATE_SHARED_LIST(_xmlNode*);
XIB_INSTANTIATE_SHARED_LIST(Xib::Hosting::Issue);
XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::Issue);
XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::ReferencedResourceId);
XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::ResourcesProvisionOrderConstraint);
XIB_INSTANTIATE_SHARED_MAP(std::string);
