// Setting values: a setting's metadata with its value texts, the factory of empty settings, and
// the value of a resource-usage counter.
//
// Setting, SettingFactory and Counter are handles over shared bodies: copies share the body,
// so a value changed through one copy is seen through all of them; Setting::clone is the only
// deep copy. Reference counts are atomic, but a shared body must not be changed on two
// threads at once. Failures are Xib::Util::Exception, except operator[] past the end, which
// throws std::out_of_range.
#pragma once

#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/Counter.h"
#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Controller {

class Setting;
class SettingsProcessor;
namespace Validation {
class SettingMetaValidator;
}

// A new setting of `meta` without values (for the controller's classes that build settings;
// the metadata need not belong to any factory).
XIB_EXPORT Setting makeSetting(const SettingMeta& meta);

class XIB_EXPORT Setting {
 public:
  class SettingImp;

  Setting(const Setting& other);
  Setting& operator=(const Setting& other);
  ~Setting();

  SettingMeta getMeta() const;
  unsigned int size() const;
  // Throws std::out_of_range at or past size().
  std::string& operator[](unsigned int index);
  const std::string& operator[](unsigned int index) const;
  Setting& appendValue(const std::string& value);
  // Replaces every value by `value`.
  Setting& setValue(const std::string& value);
  Setting& resetValues();
  bool isMultiValue() const;
  // A new body with the same metadata and a copy of the values.
  Setting clone() const;

 private:
  friend Setting makeSetting(const SettingMeta& meta);
  friend class Validation::SettingMetaValidator;  // reads the values without a copy
  explicit Setting(SettingImp& imp);
  std::shared_ptr<SettingImp> imp_;
};

// Same metadata id and the same values in the same order; nothing else of the metadata counts.
XIB_EXPORT bool operator==(const Setting& left, const Setting& right);

class XIB_EXPORT SettingFactory {
 public:
  class SettingFactoryImp;

  // Shares `meta` (setting id -> metadata) with the caller.
  explicit SettingFactory(const Util::SharedMap<std::string, SettingMeta>& meta);
  SettingFactory(const SettingFactory& other);
  SettingFactory& operator=(const SettingFactory& other);
  ~SettingFactory();

  Util::SharedMap<std::string, SettingMeta> getAllMeta() const;
  bool hasSetting(const std::string& id) const;
  // A new setting without values. Throws "Error in application metadata: setting metadata
  // with id '<id>' cannot be found" for an id the factory lacks.
  Setting getSetting(const std::string& id) const;

 private:
  friend class SettingsProcessor;
  // A new setting of `meta`, which need not be the factory's.
  Setting getSetting(const SettingMeta& meta) const;
  std::shared_ptr<SettingFactoryImp> imp_;
};

// The current value of one usage counter of a resource, with the counter's metadata.
class XIB_EXPORT Counter {
 public:
  struct Impl;

  explicit Counter(const Meta::Counter& meta);
  Counter(const Counter& other);
  Counter& operator=(const Counter& other);
  virtual ~Counter();

  Meta::Counter getMeta() const;
  // "" until set.
  std::string getValue() const;
  void setValue(const std::string& value);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Controller
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Controller::Setting);
XIB_EXTERN_SHARED_MAP(Xib::Controller::Setting);
XIB_EXTERN_SHARED_LIST(Xib::Controller::Counter);
XIB_EXTERN_SHARED_MAP(Xib::Controller::Counter);
