/*
 * Keeps the text values of settings and counters together with the metadata that describes them. A
 * SettingFactory looks up metadata by id and makes settings that start without values; callers
 * then fill them through setValue, appendValue or the index operator. The public classes reach
 * their data through a pointer to an implementation object defined here, and copying a factory or
 * a counter shares that object, so a counter value set through one copy is seen through the
 * others. Setting::clone() makes an independent setting instead.
 */
#include "xib/Controller/Setting.h"

#include "xib/Controller/Validation/SettingMetaValidator.h"
#include "xib/Util/Exception.h"

#include <stdexcept>
#include <vector>

XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::Setting);
XIB_INSTANTIATE_SHARED_MAP(Xib::Controller::Setting);
XIB_INSTANTIATE_SHARED_LIST(Xib::Controller::Counter);
XIB_INSTANTIATE_SHARED_MAP(Xib::Controller::Counter);

namespace Xib {
namespace Controller {
namespace {
const std::string kMissingMetaPrefix = "Error in application metadata: setting metadata with id '";
const std::string kMissingMetaSuffix = "' cannot be found";
}  // namespace

class Setting::SettingImp {
 public:
  explicit SettingImp(const SettingMeta& meta) : meta(meta) {}
  SettingMeta meta;
  std::vector<std::string> values;
};

Setting makeSetting(const SettingMeta& meta) { return Setting(*new Setting::SettingImp(meta)); }

// The implementation must come from new: makeSetting and clone pass a fresh one and keep no
// pointer to it.
Setting::Setting(SettingImp& imp) : imp_(&imp) {}
Setting::Setting(const Setting& other) = default;
Setting& Setting::operator=(const Setting& other) = default;
Setting::~Setting() = default;

SettingMeta Setting::getMeta() const { return imp_->meta; }
unsigned int Setting::size() const { return static_cast<unsigned int>(imp_->values.size()); }
// Indexing never adds a value: at() throws std::out_of_range for an index at or past size().
std::string& Setting::operator[](unsigned int index) { return imp_->values.at(index); }
const std::string& Setting::operator[](unsigned int index) const { return imp_->values.at(index); }

// References taken earlier through operator[] may dangle afterwards, since the vector can
// reallocate.
Setting& Setting::appendValue(const std::string& value) {
  imp_->values.push_back(value);
  return *this;
}

Setting& Setting::setValue(const std::string& value) {
  std::vector<std::string> values(1, value);  // built first: a failure changes nothing
  imp_->values.swap(values);
  return *this;
}

Setting& Setting::resetValues() {
  imp_->values.clear();
  return *this;
}

bool Setting::isMultiValue() const { return imp_->meta.isMultiValue(); }

Setting Setting::clone() const {
  // The unique_ptr frees the copy if assigning the values throws; release() hands it over only
  // once it is complete.
  std::unique_ptr<SettingImp> copy(new SettingImp(imp_->meta));
  copy->values = imp_->values;
  return Setting(*copy.release());
}

// Values are compared by position, so "a", "b" differs from "b", "a". Of the metadata only the id
// counts: two settings with the same id and values are equal even if their limits differ.
bool operator==(const Setting& left, const Setting& right) {
  if (left.size() != right.size()) return false;
  if (left.getMeta().id() != right.getMeta().id()) return false;
  for (unsigned int i = 0; i < left.size(); ++i) {
    if (left[i] != right[i]) return false;
  }
  return true;
}

class SettingFactory::SettingFactoryImp {
 public:
  explicit SettingFactoryImp(const Util::SharedMap<std::string, SettingMeta>& meta) : meta(meta) {}
  Util::SharedMap<std::string, SettingMeta> meta;
};

SettingFactory::SettingFactory(const Util::SharedMap<std::string, SettingMeta>& meta)
    : imp_(std::make_shared<SettingFactoryImp>(meta)) {}
SettingFactory::SettingFactory(const SettingFactory& other) = default;
SettingFactory& SettingFactory::operator=(const SettingFactory& other) = default;
SettingFactory::~SettingFactory() = default;

Util::SharedMap<std::string, SettingMeta> SettingFactory::getAllMeta() const { return imp_->meta; }

bool SettingFactory::hasSetting(const std::string& id) const {
  return imp_->meta.find(id) != imp_->meta.end();
}

Setting SettingFactory::getSetting(const std::string& id) const {
  auto found = imp_->meta.find(id);
  if (found == imp_->meta.end()) XIB_THROW(kMissingMetaPrefix + id + kMissingMetaSuffix);
  return makeSetting(found->second);
}

Setting SettingFactory::getSetting(const SettingMeta& meta) const { return makeSetting(meta); }

struct Counter::Impl {
  explicit Impl(const Meta::Counter& meta) : meta(meta) {}
  Meta::Counter meta;
  std::string value;
};

Counter::Counter(const Meta::Counter& meta) : impl_(std::make_shared<Impl>(meta)) {}
Counter::Counter(const Counter& other) = default;
Counter& Counter::operator=(const Counter& other) = default;
Counter::~Counter() = default;

Meta::Counter Counter::getMeta() const { return impl_->meta; }
std::string Counter::getValue() const { return impl_->value; }
void Counter::setValue(const std::string& value) { impl_->value = value; }

// Defined in this file because SettingImp is complete only here; it hands the metadata and values
// to the overload that does the checking.
bool Validation::SettingMetaValidator::validate(const Setting& setting,
                                                std::vector<SettingValidationResult>& results) {
  return validate(setting.imp_->meta, setting.imp_->values, results);
}

}  // namespace Controller
}  // namespace Xib
