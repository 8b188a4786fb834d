// The record behind an AspectInfo handle.
#pragma once

#include "xib/Meta/AspectInfo.h"

#include <string>

namespace Xib {
namespace Meta {

class AspectInfo::AspectInfoImp {
 public:
  AspectInfoImp(const std::string& ns, bool optional, bool alternative)
      : ns(ns), optional(optional), alternative(alternative) {}

  const std::string ns;
  const bool optional;
  const bool alternative;
};

}  // namespace Meta
}  // namespace Xib
