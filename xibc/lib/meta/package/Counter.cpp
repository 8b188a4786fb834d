/*
 * Reads a counter's XML element into a CounterImp and offers its data through the Counter handle.
 * The constructor reads all fields at once, so the accessors return stored data and do not go back
 * to the XML.
 */
#include "meta/package/ServiceRecordsImp.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kId = "id";
const std::string kClass = "class";
const std::string kLimitingSetting = "limiting-setting";
const std::string kName = "name";
const std::string kDescription = "description";
}  // namespace

Counter::CounterImp::CounterImp(const Controller::MetadataHelper& metadata, xmlNode* resource)
    : id(Controller::MetadataHelper::nodeattr(resource, kId, true)),
      counterClass(Controller::MetadataHelper::nodeattr(resource, kClass, true)),
      limitingSetting(Controller::MetadataHelper::nodeattr(resource, kLimitingSetting, false)),
      name(metadata, resource, kName, false, false),
      description(metadata, resource, kDescription, false, false) {}

Counter createCounter(const Controller::MetadataHelper& metadata, xmlNode* resource) {
  return Counter(*new Counter::CounterImp(metadata, resource));
}

// The handle keeps the address of the given object, which therefore has to come from new, as in
// createCounter, and not from the stack.
Counter::Counter(CounterImp& imp) : imp_(&imp) {}
Counter::Counter(const Counter& other) = default;
Counter& Counter::operator=(const Counter& other) = default;
Counter::~Counter() {}

// The accessors return references into the object behind imp_, so they must not be used after it
// is gone.
const std::string& Counter::id() const { return imp_->id; }
const std::string& Counter::counterClass() const { return imp_->counterClass; }
const std::string& Counter::limitingSetting() const { return imp_->limitingSetting; }
const std::string& Counter::name(const std::string& language) const {
  return imp_->name.get(language);
}
const std::string& Counter::description(const std::string& language) const {
  return imp_->description.get(language);
}

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::Counter);
