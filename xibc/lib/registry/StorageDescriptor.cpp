#include "xib/Controller/StorageDescriptor.h"

namespace Xib {
namespace Controller {

namespace {

const char kDsn[] = "DSN";
const char kHost[] = "Host";

}  // namespace

Registry::StorageDescriptor::StorageDescriptor(const Parameters& parameters)
    : parameters_(parameters) {
  const auto dsn = parameters_.find(kDsn);
  if (dsn != parameters_.end()) {
    id_ = dsn->second;
  } else {
    // Inserts the empty "Host" when there is none.
    id_ = parameters_[kHost];
  }
  for (const auto& entry : parameters_) {
    if (!entry.second.empty()) key_.insert(entry);
  }
}

Registry::StorageDescriptor::StorageDescriptor(const StorageDescriptor& other) = default;
Registry::StorageDescriptor& Registry::StorageDescriptor::operator=(
    const StorageDescriptor& other) = default;
Registry::StorageDescriptor::~StorageDescriptor() = default;

}  // namespace Controller
}  // namespace Xib
