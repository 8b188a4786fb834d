/*
 * Defines the texts that entry points and their variables are classified by. EntryPoint compares
 * them exactly, and uses "GET" when a descriptor names no method. They are std::string objects set
 * up at program start, so static initialisers in other source files must not count on them being
 * ready.
 */
#include "xib/Provision/EntryPointConstants.h"

namespace Xib {
namespace Provision {

const std::string EntryPointVariableConstants::VARIABLE_CLASS_LOGIN = "login";
const std::string EntryPointVariableConstants::VARIABLE_CLASS_PASSWORD = "password";
const std::string EntryPointVariableConstants::VARIABLE_CLASS_LOCALE = "locale";
const std::string EntryPointConstants::ENTRY_POINT_METHOD_HTTP_POST = "POST";
const std::string EntryPointConstants::ENTRY_POINT_METHOD_HTTP_GET = "GET";
const std::string EntryPointConstants::ENTRY_POINT_CLASS_CHECK = "check";
const std::string EntryPointConstants::ENTRY_POINT_CLASS_FRONTPAGE = "frontpage";
const std::string EntryPointConstants::ENTRY_POINT_CLASS_LOGIN = "login";
const std::string EntryPointConstants::ENTRY_POINT_CLASS_MULTISTEP_LOGIN = "multi-step-login";
const std::string EntryPointConstants::ENTRY_POINT_CLASS_CONTROL_PANEL = "control-panel";
const std::string EntryPointConstants::ENTRY_POINT_CLASS_ACTION = "action";

}  // namespace Provision
}  // namespace Xib
