/*
 * Gives the destructors of five service classes one out-of-line definition, so code that destroys
 * such objects must link this unit.
 */
#include "xib/Controller/SettingsServices.h"

namespace Xib {
namespace Controller {

SettingSequences::~SettingSequences() = default;
SettingDuplicateFinders::~SettingDuplicateFinders() = default;
SettingsPackageConfiguration::~SettingsPackageConfiguration() = default;
SettingsContext::~SettingsContext() = default;
SettingsApplicationResource::~SettingsApplicationResource() = default;

}  // namespace Controller
}  // namespace Xib
