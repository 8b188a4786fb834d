// The identity of a registry database: its connection parameters and a key text (the "DSN"
// when the parameters have one, else the "Host"). A value that never changes once made: copies
// share one body.
#pragma once

#include "xib/Controller/Registry.h"
#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>

namespace Xib {
namespace Controller {

class XIB_EXPORT Registry::StorageDescriptor {
 public:
  using Parameters = std::map<std::string, std::string>;

  // Copies `parameters`; when they have neither "DSN" nor "Host", the copy gets an empty
  // "Host".
  explicit StorageDescriptor(const Parameters& parameters);
  StorageDescriptor(const StorageDescriptor& other);
  StorageDescriptor& operator=(const StorageDescriptor& other);
  ~StorageDescriptor();

  const Parameters& getDatabaseParameters() const { return body_->parameters; }
  const std::string& id() const { return body_->id; }

  // The parameters that decide which database and account a connection reaches, with empty
  // values left out: two descriptors with equal keys open equal connections. Transactions are
  // kept apart per thread and per key.
  const Parameters& connectionKey() const { return body_->key; }

 private:
  struct Body {
    Parameters parameters;
    std::string id;
    Parameters key;
  };
  std::shared_ptr<const Body> body_;
};

}  // namespace Controller
}  // namespace Xib
