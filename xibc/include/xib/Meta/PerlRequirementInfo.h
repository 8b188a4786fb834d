// The Perl view of a requirement: every element of the Perl namespace in one requirements
// element forms one requirement. Copies share the implementation; the module list is read on
// its first call and published whole.
#pragma once

#include "xib/Meta/RequirementInfo.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Xib {
namespace Meta {
namespace Perl {

// A required Perl module: a shared handle over an immutable record.
class XIB_EXPORT Module {
 public:
  class ModuleImp;

  // Takes ownership of `imp`, which must come from new.
  explicit Module(ModuleImp& imp);
  Module(const Module& other);
  Module& operator=(const Module& other);
  ~Module();

  const std::string& name() const;
  // The "match" attribute; empty when the element has none.
  const boost::optional<std::string>& match() const;

 private:
  std::shared_ptr<ModuleImp> imp_;
};

class XIB_EXPORT RequirementInfo : public Meta::RequirementInfo {
 public:
  class RequirementInfoImp;

  // Throws "Incorrect conversion from HandlerInfo aspect ..." for another aspect.
  explicit RequirementInfo(const Meta::RequirementInfo& requirement);
  // Takes ownership of `imp`, which must come from new.
  explicit RequirementInfo(RequirementInfoImp& imp);

  // The "match" attribute of the first "version", "mod_perl" and "active_perl" element ("" when
  // it has none); empty when there is no such element.
  const boost::optional<std::string>& versionMatch() const;
  const boost::optional<std::string>& mod_perl() const;
  const boost::optional<std::string>& active_perl() const;
  // One module per "module" element, in document order. Throws "element with unspecified
  // 'name'" on the first call when one has no name (and again while that stays so).
  Util::SharedList<Module> module() const;

 private:
  RequirementInfoImp& imp() const;
};

}  // namespace Perl
}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::Perl::Module);
