// The texts of the setting value types, usable while the library loads: the registry's table
// of value columns is built from them without waiting for the std::string constants.
#pragma once

namespace Xib {
namespace Controller {
namespace SettingValueTypes {

inline constexpr char kBool[] = "boolean";
inline constexpr char kInt[] = "integer";
inline constexpr char kFloat[] = "float";
inline constexpr char kString[] = "string";
inline constexpr char kPassword[] = "password";
inline constexpr char kEmail[] = "email";
inline constexpr char kDomainName[] = "domain-name";
inline constexpr char kHostName[] = "host-name";
inline constexpr char kEnum[] = "enum";
inline constexpr char kDate[] = "date";
inline constexpr char kTime[] = "time";

}  // namespace SettingValueTypes
}  // namespace Controller
}  // namespace Xib
