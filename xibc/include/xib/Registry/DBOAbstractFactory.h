// The factory of the registry's database objects; the registry configuration holds one.
// Its creation operations arrive with the database objects.
#pragma once

#include "xib/xib_export.h"

namespace Xib {
namespace Registry {

class XIB_EXPORT DBOAbstractFactory {
 public:
  DBOAbstractFactory() = default;
  DBOAbstractFactory(const DBOAbstractFactory&) = delete;
  DBOAbstractFactory& operator=(const DBOAbstractFactory&) = delete;
  virtual ~DBOAbstractFactory();
};

}  // namespace Registry
}  // namespace Xib
