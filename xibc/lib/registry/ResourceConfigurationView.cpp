#include "xib/Registry/DBAccess/ResourceConfigurationView.h"

#include "meta/standard/SettingValueTypes.h"

namespace Xib {
namespace Registry {
namespace DBAccess {
namespace ResourceConfigurationView {

// The columns come before the table below, which copies them: within one file the order of
// definition is the order of construction.
const std::string VIEW_NAME = "xib_v_resource_configuration";
const std::string REGISTRY_OBJECT_ID = "registry_object_id";
const std::string NAME = "name";
const std::string TYPE = "type";
const std::string INT_VALUE = "int_value";
const std::string FLOAT_VALUE = "float_value";
const std::string STRING_VALUE = "string_value";
const std::string BOOL_VALUE = "bool_value";
const std::string DATE_VALUE = "date_value";
const std::string VERSION_MAJOR_VALUE = "version_major_value";
const std::string VERSION_MINOR_VALUE = "version_minor_value";
const std::string VERSION_MICRO_VALUE = "version_micro_value";
const std::string VERSION_NANO_VALUE = "version_nano_value";

namespace {
namespace Types = Controller::SettingValueTypes;
}  // namespace

const std::map<std::string, std::string> VALUE_TYPE_COLUMNS = {
    {Types::kInt, INT_VALUE},   {Types::kFloat, FLOAT_VALUE}, {Types::kString, STRING_VALUE},
    {Types::kBool, BOOL_VALUE}, {Types::kDate, DATE_VALUE},
};

}  // namespace ResourceConfigurationView
}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
