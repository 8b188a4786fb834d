// The body of a resource handle, shared by the handle and the browser (which makes the bodies
// of one browse side by side in an arena).
#pragma once

#include "registry/RegistryPattern.h"
#include "xib/Registry/Resource.h"
#include "xib/Registry/ResourceDBO.h"

#include <memory>
#include <utility>

namespace Xib {
namespace Registry {

struct Resource::Impl : Pattern::HandleImpl<ResourceDBO> {
  using HandleImpl::HandleImpl;
};

struct ResourceHandles {
  // A handle on `dbo` whose body is allocated by `allocator`.
  template <typename Allocator>
  static Resource make(const Allocator& allocator,
                       const Controller::RegistryConfiguration& configuration,
                       std::shared_ptr<ResourceDBO> dbo) {
    return Resource(std::allocate_shared<Resource::Impl>(allocator, configuration, std::move(dbo)));
  }
};

}  // namespace Registry
}  // namespace Xib
