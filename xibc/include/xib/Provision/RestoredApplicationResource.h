// A restored application resource with the resource backup it was restored from. A copied
// record of two shared handles.
#pragma once

#include "xib/Provision/ApplicationResource.h"
#include "xib/Registry/ResourceBackup.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

namespace Xib {
namespace Provision {

struct XIB_EXPORT RestoredApplicationResource {
  RestoredApplicationResource(const ApplicationResource& resource,
                              const Registry::ResourceBackup& backup);
  ApplicationResource applicationResource;
  Registry::ResourceBackup applicationResourceBackup;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::RestoredApplicationResource);
