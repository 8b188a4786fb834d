/*
 * Derives a storage's id and comparison key from its connection parameters, once, at construction.
 * The id is the DSN if that parameter exists, even when empty, and the host otherwise.
 */
#include "xib/Controller/StorageDescriptor.h"

namespace Xib {
namespace Controller {

namespace {

const char kDsn[] = "DSN";
const char kHost[] = "Host";

}  // namespace

Registry::StorageDescriptor::StorageDescriptor(const Parameters& parameters) {
  auto body = std::make_shared<Body>();
  body->parameters = parameters;
  const auto dsn = body->parameters.find(kDsn);
  if (dsn != body->parameters.end()) {
    body->id = dsn->second;
  } else {
    // Inserts the empty "Host" when there is none.
    body->id = body->parameters[kHost];
  }
  // Empty values are left out, so {Host=a, Port=""} and {Host=a} give the same key.
  for (const auto& entry : body->parameters) {
    if (!entry.second.empty()) body->key.insert(entry);
  }
  body_ = std::move(body);
}

Registry::StorageDescriptor::StorageDescriptor(const StorageDescriptor& other) = default;
Registry::StorageDescriptor& Registry::StorageDescriptor::operator=(
    const StorageDescriptor& other) = default;
Registry::StorageDescriptor::~StorageDescriptor() = default;

}  // namespace Controller
}  // namespace Xib
