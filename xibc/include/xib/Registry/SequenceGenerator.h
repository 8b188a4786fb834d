// The registry's named counters for generated setting values.
#pragma once

#include "xib/Controller/SettingsServices.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <string>

namespace Xib {
namespace Registry {

class XIB_EXPORT SequenceGenerator : public Controller::SettingSequences {
 public:
  // The next value of the counter `name`: 1 for a name not seen before. Every value is
  // handed out once, also to concurrent callers in other threads or processes.
  std::int32_t getSequence(const std::string& name) override = 0;
  ~SequenceGenerator() override;
};

}  // namespace Registry
}  // namespace Xib
