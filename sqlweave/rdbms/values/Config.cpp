/*
 * Keeps settings as strings keyed by name, filled from name=value command-line arguments or from a
 * ready map, with column metadata stored beside them by table name. The get overloads look in the
 * same map and differ only in what an absent key gives: an empty optional or the caller's default.
 */
#include "rdbms/Config.h"

#include <algorithm>
#include <cctype>

namespace rdbms {

namespace {
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

Config::Config(unsigned argc, const char* const* argv) {
  for (unsigned i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string argument(argv[i]);
    const std::string::size_type equals = argument.find('=');
    if (equals == std::string::npos) continue;
    // The first '=' splits, so a=b=c gives key a and value b=c, and a repeated key keeps its last
    // value.
    data_[argument.substr(0, equals)] = argument.substr(equals + 1);
  }
}

Config::Config(const Data& data, const VornMeta& meta) : data_(data), vornMeta_(meta) {}

std::optional<std::string> Config::get(const std::string& key) const {
  const auto found = data_.find(key);
  if (found == data_.end()) return std::nullopt;
  return found->second;
}

std::string Config::get(const std::string& key, const std::string& defaultValue) const {
  const auto found = data_.find(key);
  return found == data_.end() ? defaultValue : found->second;
}

// Without this overload a string literal default would select the bool version, because pointer to
// bool is a standard conversion and beats building a std::string.
std::string Config::get(const std::string& key, const char* defaultValue) const {
  const auto found = data_.find(key);
  if (found != data_.end()) return found->second;
  return defaultValue ? std::string(defaultValue) : std::string();
}

// A present key is true only for "on" in any letter case: " On " gives true, while "1" gives false
// whatever the default.
bool Config::get(const std::string& key, bool defaultValue) const {
  const auto found = data_.find(key);
  if (found == data_.end()) return defaultValue;
  const std::string& value = found->second;
  const auto first = std::find_if_not(value.begin(), value.end(), isBlank);
  const auto last = std::find_if_not(value.rbegin(), value.rend(), isBlank).base();
  // An all-blank value leaves first at the end and last at the beginning, so the order is tested
  // before any character is read.
  if (first >= last || last - first != 2) return false;
  return std::tolower(static_cast<unsigned char>(first[0])) == 'o' &&
         std::tolower(static_cast<unsigned char>(first[1])) == 'n';
}

void Config::addMeta(const std::string& table, const VornColumnMeta* meta) {
  vornMeta_[table] = meta;
}

}  // namespace rdbms
