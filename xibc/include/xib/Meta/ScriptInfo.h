// One script of a service as the descriptor declares it: name, kind, the language that runs
// it (or that it is a binary) and the flags its kind reads.
//
// A shared handle over an immutable record made by the MetadataHelper::create*ScriptInfo
// creators; the record keeps nothing of the descriptor, so copies may be read on any thread.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT ScriptInfo {
 public:
  class ScriptInfoImp;

  enum Type {
    TYPE_CONFIGURATION = 0,
    TYPE_BACKUP = 1,
    TYPE_VERIFY = 2,
    TYPE_RESOURCE = 3,
    TYPE_LICENSE = 4
  };

  // Takes ownership of `imp`, which must come from new.
  explicit ScriptInfo(ScriptInfoImp& imp);
  ScriptInfo(const ScriptInfo& other);
  ScriptInfo& operator=(const ScriptInfo& other);
  ~ScriptInfo();

  Type type() const;
  const std::string& name() const;
  // "" for a binary.
  const std::string& language() const;
  // The resource script's "poll-interval" as written.
  const std::string& pollInterval() const;
  bool isBinary() const;
  bool isPrivileged() const;
  bool isStructuredOutput() const;
  bool isStatusControl() const;
  bool isSufficient() const;

 private:
  std::shared_ptr<ScriptInfoImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::ScriptInfo);
