/*
 * Holds named strings in one process-wide object that is created on first use and lasts until exit
 * or removal of its entries.
 */
#include "korvel_util/UserCache.h"

#include "winutil/Text.h"
#include "winutil/vexception.h"

namespace korvel_util {

UserCache& UserCache::getInstance() {
  static UserCache cache;
  return cache;
}

bool UserCache::hasData(const std::string& name) const {
  return entries_.find(name) != entries_.end();
}

// Throws for an unknown name, so an empty result means a stored empty value.
std::string UserCache::getData(const std::string& name) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) {
    throw winutil::vexception(
        "User cache data with name '" + winutil::sanitizeUtf8(name) + "' does not exist",
        WINUTIL_LOCATION("", "UserCache::getData"));
  }
  return found->second;
}

void UserCache::setData(const std::string& name, const std::string& value) {
  // The copy is made first, so that a failed allocation leaves the old value in place.
  std::string copy(value);
  // A new name first gets an empty entry; the swap then exchanges buffers without allocating.
  entries_[name].swap(copy);
}

void UserCache::removeData(const std::string& name) { entries_.erase(name); }

void UserCache::clear() { entries_.clear(); }

}  // namespace korvel_util
