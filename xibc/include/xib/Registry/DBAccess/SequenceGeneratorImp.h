// The sequence generator over the registry database. Each call works on a session of its own
// and commits there, so a caller's transaction never holds or rolls back a counter.
#pragma once

#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/SequenceGenerator.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

class XIB_EXPORT SequenceGeneratorImp : public SequenceGenerator {
 public:
  explicit SequenceGeneratorImp(const RdbmsContext& context);
  ~SequenceGeneratorImp() override;

  // Raises Util::Exception for a name the counter table cannot hold (empty, or longer than
  // 256 characters); database failures pass through unchanged.
  std::int32_t getSequence(const std::string& name) override;

  // The storage context it was made with (shared with the factory's other objects).
  const RdbmsContext& getContext() const { return context_; }

  // How many times a call starts over after its insert of a new counter lost a race.
  static constexpr int kInsertAttempts = 5;

 private:
  RdbmsContext context_;
};

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
