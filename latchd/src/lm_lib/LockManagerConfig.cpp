/*
 * Keeps the process-wide settings in the tree of ConfigState and turns their text into typed
 * values. A getter copies the text out under the shared lock, parses it after the lock is
 * released, and returns the caller's default when the key is missing or the text is refused. set()
 * writes under the exclusive lock and raises the generation, by which code that caches a derived
 * value notices a change. The typed parsers share one integer scanner and leave their output alone
 * when they refuse.
 */
#include "latchd/LockManagerConfig.h"

#include "ConfigState.h"

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <cctype>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace latchd {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Optional sign and digits between white space; the magnitude is capped just above any
// 32-bit range so that overflow cannot wrap.
bool parseInteger(const std::string& text, bool& negative, uint64_t& magnitude) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isSpace(text[i])) ++i;
  negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digits = i;
  magnitude = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Tested before the multiplication, so the value stays far below 2^64: 99999999999 stops
    // growing at 9999999999, which is already over every limit checked later. The digits after
    // that are still consumed.
    if (magnitude <= (uint64_t{1} << 33))
      magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    ++i;
  }
  // Refuses "", "-" and "abc"; a tail as in "12x" fails the last test instead.
  if (i == digits) return false;
  while (i < n && isSpace(text[i])) ++i;
  return i == n;
}

boost::optional<std::string> lookUp(const char* key) {
  ConfigState& state = ConfigState::instance();
  std::shared_lock<boost::shared_mutex> lock(state.mutex);
  auto node = state.tree.get_child_optional(LockManagerConfig::keyToPath(key));
  if (!node) return boost::none;
  // Copied while the lock is held, since a writer may change the node once it is released.
  return node->data();
}

}  // namespace

LockManagerConfig::Path LockManagerConfig::keyToPath(const std::string& key) {
  std::string text = key;
  // Only the first dot separates, matching the section and key levels of an ini file:
  // "local.authorizer.max_token_ttl" is the key "authorizer.max_token_ttl" in section "local".
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text[dot] = '/';
  return Path(text, '/');
}

// Gives an empty string for a setting without the prefix; "latchd.shm.start_size" gives
// "shm.startSize".
std::string LockManagerConfig::keyOfIniSetting(const std::string& setting) {
  static constexpr char kPrefix[] = "latchd.";
  if (setting.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return std::string();
  const std::string name = setting.substr(sizeof kPrefix - 1);
  // Settings named otherwise than the keys their readers use.
  static const std::pair<const char*, const char*> kRenamed[] = {
      {"shm.name", "shm.mmap_name"},
      {"shm.start_size", "shm.startSize"},
      {"user.max_token_ttl", "local.authorizer.max_token_ttl"},
  };
  for (const auto& [from, to] : kRenamed)
    if (name == from) return to;
  return name;
}

void LockManagerConfig::set(const std::string& key, const std::string& value) {
  ConfigState& state = ConfigState::instance();
  std::unique_lock<boost::shared_mutex> lock(state.mutex);
  state.tree.put(keyToPath(key), value);
  // Raised before the lock is released: a reader that sees the new number must wait for the lock
  // and so reads the new value.
  state.generation.fetch_add(1, std::memory_order_release);
}

std::string LockManagerConfig::getString(const char* key, const std::string& defaultValue) const {
  auto value = lookUp(key);
  // A key present with empty text yields that empty text, not the default.
  return value ? *value : defaultValue;
}

bool LockManagerConfig::getBool(const char* key, bool defaultValue) const {
  auto value = lookUp(key);
  bool result = defaultValue;
  return value && parseBool(*value, result) ? result : defaultValue;
}

int32_t LockManagerConfig::getInt(const char* key, int32_t defaultValue) const {
  auto value = lookUp(key);
  int32_t result = defaultValue;
  // Out of range means the default, not the nearest limit: "3000000000" is refused here but fits
  // getUnsigned().
  return value && parseInt(*value, result) ? result : defaultValue;
}

uint32_t LockManagerConfig::getUnsigned(const char* key, uint32_t defaultValue) const {
  auto value = lookUp(key);
  uint32_t result = defaultValue;
  return value && parseUnsigned(*value, result) ? result : defaultValue;
}

bool LockManagerConfig::parseBool(const std::string& text, bool& out) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (parseInteger(text, negative, magnitude)) {
    // "-0" counts as false; "2" and "-1" are refused.
    if (magnitude > 1 || (negative && magnitude != 0)) return false;
    out = magnitude == 1;
    return true;
  }
  size_t first = 0;
  while (first < text.size() && isSpace(text[first])) ++first;
  size_t last = text.size();
  while (last > first && isSpace(text[last - 1])) --last;
  const std::string word = text.substr(first, last - first);
  // The words match in lower case only.
  if (word == "true" || word == "false") {
    out = word == "true";
    return true;
  }
  return false;
}

bool LockManagerConfig::parseInt(const std::string& text, int32_t& out) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!parseInteger(text, negative, magnitude)) return false;
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) return false;
  // Negated in 64 bits, because 2147483648, the magnitude of the lowest int32_t, does not fit 32
  // signed bits.
  out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                 : static_cast<int32_t>(magnitude);
  return true;
}

bool LockManagerConfig::parseUnsigned(const std::string& text, uint32_t& out) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!parseInteger(text, negative, magnitude)) return false;
  // A minus sign is refused even in "-0", which parseInt() reads as 0.
  if (negative || magnitude > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(magnitude);
  return true;
}

}  // namespace latchd
