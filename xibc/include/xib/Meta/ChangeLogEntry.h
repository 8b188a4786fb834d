// One released version in a package's change log: version, release, date and the localized
// description made of its "entry" elements.
//
// A shared handle over a record made by MetadataHelper::createChangeLogEntry; the record keeps
// the descriptor's document alive. Failures are Xib::Util::Exception.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Meta {

class XIB_EXPORT ChangeLogEntry {
 public:
  class ChangeLogEntryImp;

  // Takes ownership of `imp`, which must come from new.
  explicit ChangeLogEntry(ChangeLogEntryImp& imp);
  ChangeLogEntry(const ChangeLogEntry& other);
  ChangeLogEntry& operator=(const ChangeLogEntry& other);
  ~ChangeLogEntry();

  const std::string& version() const;
  const std::string& release() const;
  // "" when the descriptor gives none.
  const std::string& date() const;
  // Every "entry" for `language`, else every entry without a language, joined by "\n".
  // Throws the required-text error when there is neither.
  const std::string& text(const std::string& language) const;

 private:
  std::shared_ptr<ChangeLogEntryImp> imp_;
};

}  // namespace Meta
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Meta::ChangeLogEntry);
