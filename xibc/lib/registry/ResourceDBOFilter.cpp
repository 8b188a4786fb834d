/*
 * Collects the optional criteria for a resource search and keeps, for each, whether it was given.
 * Setters store a value and return the filter for chaining; the code that builds a query asks the
 * has methods which criteria apply, then fetches their values. Giving a criterion twice keeps the
 * later value, and no method withdraws one once given.
 */
#include "xib/Registry/ResourceDBOFilter.h"

namespace Xib {
namespace Registry {

namespace {

// Keeps the flag apart from the text, so an empty string can be a criterion in its own right:
// after assign("") the value is empty but set is true, while an untouched criterion has an empty
// value and set false.
struct TextCriterion {
  std::string value;
  bool set = false;

  void assign(const std::string& text) {
    value = text;
    set = true;
  }
};

}  // namespace

struct ResourceDBOFilter::Impl {
  TextCriterion uid;
  TextCriterion parentUid;
  TextCriterion appUid;
  TextCriterion serviceId;
  TextCriterion resourceType;
  TextCriterion requirementUid;
  TextCriterion dependentResourceUid;
  bool enabled = false;
  // Needed because false is a meaningful value. After enabled(false), hasEnabled() is true and
  // getEnabled() is false; without that call both are false.
  bool enabledSet = false;
  // The two collections need no flag, since being non-empty already means that a criterion was
  // given.
  Values tagValues;
  Values settingValues;
};

ResourceDBOFilter::ResourceDBOFilter() : impl_(std::make_shared<Impl>()) {}
// Copies share the Impl, so setting a criterion on one changes the other. This also holds for a
// filter copied to serve as a template for several searches.
ResourceDBOFilter::ResourceDBOFilter(const ResourceDBOFilter& other) = default;
ResourceDBOFilter& ResourceDBOFilter::operator=(const ResourceDBOFilter& other) = default;
ResourceDBOFilter::~ResourceDBOFilter() = default;

ResourceDBOFilter& ResourceDBOFilter::UID(const std::string& uid) {
  impl_->uid.assign(uid);
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::parentUID(const std::string& uid) {
  impl_->parentUid.assign(uid);
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::appUID(const std::string& uid) {
  impl_->appUid.assign(uid);
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::serviceId(const std::string& id) {
  impl_->serviceId.assign(id);
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::resourceType(const std::string& type) {
  impl_->resourceType.assign(type);
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::requirementUID(const std::string& uid) {
  impl_->requirementUid.assign(uid);
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::dependentResourceUID(const std::string& uid) {
  impl_->dependentResourceUid.assign(uid);
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::enabled(bool enabled) {
  impl_->enabled = enabled;
  impl_->enabledSet = true;
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::tagValue(const std::string& name, const std::string& value) {
  // Entries are keyed by name: different names accumulate, while a repeated name replaces its
  // value. For example, tagValue("a", "1") followed by tagValue("a", "2") leaves one entry, with
  // the value 2.
  impl_->tagValues[name] = value;
  return *this;
}
ResourceDBOFilter& ResourceDBOFilter::settingValue(const std::string& name,
                                                   const std::string& value) {
  impl_->settingValues[name] = value;
  return *this;
}

bool ResourceDBOFilter::hasUID() const { return impl_->uid.set; }
bool ResourceDBOFilter::hasParentUID() const { return impl_->parentUid.set; }
bool ResourceDBOFilter::hasAppUID() const { return impl_->appUid.set; }
bool ResourceDBOFilter::hasServiceId() const { return impl_->serviceId.set; }
bool ResourceDBOFilter::hasResourceType() const { return impl_->resourceType.set; }
bool ResourceDBOFilter::hasRequirementUID() const { return impl_->requirementUid.set; }
bool ResourceDBOFilter::hasDependentResourceUID() const { return impl_->dependentResourceUid.set; }
bool ResourceDBOFilter::hasEnabled() const { return impl_->enabledSet; }
bool ResourceDBOFilter::hasTagValues() const { return !impl_->tagValues.empty(); }
bool ResourceDBOFilter::hasSettingValues() const { return !impl_->settingValues.empty(); }

// For a criterion that was never given, these getters return an empty string, which looks the same
// as one given as empty. Only the matching has method tells the two apart.
std::string ResourceDBOFilter::getUID() const { return impl_->uid.value; }
std::string ResourceDBOFilter::getParentUID() const { return impl_->parentUid.value; }
std::string ResourceDBOFilter::getAppUID() const { return impl_->appUid.value; }
std::string ResourceDBOFilter::getServiceId() const { return impl_->serviceId.value; }
std::string ResourceDBOFilter::getResourceType() const { return impl_->resourceType.value; }
std::string ResourceDBOFilter::getRequirementUID() const { return impl_->requirementUid.value; }
std::string ResourceDBOFilter::getDependentResourceUID() const {
  return impl_->dependentResourceUid.value;
}
// Returns false when no state was requested, so test hasEnabled() first; otherwise a search meant
// for all resources would be narrowed to disabled ones.
bool ResourceDBOFilter::getEnabled() const { return impl_->enabled; }
// Returned by value, so changing the result does not affect the filter.
ResourceDBOFilter::Values ResourceDBOFilter::getTagValues() const { return impl_->tagValues; }
ResourceDBOFilter::Values ResourceDBOFilter::getSettingValues() const {
  return impl_->settingValues;
}

}  // namespace Registry
}  // namespace Xib
