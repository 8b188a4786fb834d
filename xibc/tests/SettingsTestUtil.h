// Settings of small packages for the settings engine tests, and fakes of the services the
// engine reaches through its interfaces (registry, package configuration, context, resource).
#pragma once

#include "MetaTestUtil.h"
#include "xib/Controller/Setting.h"
#include "xib/Controller/SettingsServices.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"

#include <map>
#include <string>
#include <vector>

namespace settingstest {

using Xib::Controller::ModifiableSettingMap;
using Xib::Controller::Setting;
using Xib::Controller::SettingMap;
using Xib::Controller::SettingMeta;

// A 1.1 package "app" with one service per entry of `services` (id -> XML of its "settings"
// element's content) and the global settings `globals`.
inline Xib::Meta::PackageInfo package(const std::map<std::string, std::string>& services,
                                      const std::string& globals = "") {
  // The string arguments are pasted in unescaped, so they must already be well-formed XML. With
  // empty globals, the global-settings element is left out altogether rather than written empty.
  std::string body = "<id>app-uid</id><name>app</name>";
  if (!globals.empty()) body += "<global-settings>" + globals + "</global-settings>";
  for (const auto& service : services) {
    // The std::map yields services sorted by id, not in the order the test listed them. With keys
    // "web" and "db", the descriptor starts with "db", which matters to a test that relies on the
    // first service.
    body += "<service id=\"" + service.first + "\"><settings>" + service.second +
            "</settings></service>";
  }
  return Xib::Meta::PackageInfo(metatest::descriptor(body, "version=\"1.1\""));
}

// The metadata of setting `id` of the first service of a package of one service "svc".
inline SettingMeta meta(const std::string& settingsXml, const std::string& id) {
  const Xib::Meta::PackageInfo p = package({{"svc", settingsXml}});
  return p.rootService().settingSetMetaRecursive()[id];
}

// Values are appended one at a time in the given order. With the default empty list, the setting
// comes back just as makeSetting built it.
inline Setting setting(const SettingMeta& m, const std::vector<std::string>& values = {}) {
  Setting s = Xib::Controller::makeSetting(m);
  for (const std::string& value : values) s.appendValue(value);
  return s;
}

// Copies the values out by index into a plain vector, so a test can compare the whole sequence in
// one EXPECT_EQ.
inline std::vector<std::string> values(const Setting& s) {
  std::vector<std::string> result;
  for (unsigned int i = 0; i < s.size(); ++i) result.push_back(s[i]);
  return result;
}

// Answers the four duplicate queries from one shared list of stored values and writes down each
// query. The scope and the identifiers don't influence the answer; they show up only in the
// recorded text, so a test of scope handling has to check calls as well as the result.
class FakeRegistry : public Xib::Controller::SettingsRegistry {
 public:
  std::int32_t getSequence(const std::string& name) override {
    sequenceNames.push_back(name);
    // An unseen name starts at 0 through operator[], so the first answer is 1 and the next is 2. A
    // test that presets a sequence to 5 gets 6.
    return ++sequences[name];
  }
  Xib::Util::SharedList<Setting> findGlobalScopeSettingDuplicates(
      const SettingMap& settings, const std::string& resourceUID) override {
    calls.push_back("global " + resourceUID);
    return stored(settings);
  }
  Xib::Util::SharedList<Setting> findApplicationScopeSettingDuplicates(
      const SettingMap& settings, const std::string& configurationUID,
      const std::string& resourceUID) override {
    calls.push_back("application " + configurationUID + " " + resourceUID);
    return stored(settings);
  }
  Xib::Util::SharedList<Setting> findOwnerScopeSettingDuplicates(
      const SettingMap& settings, const std::string& resourceUID,
      const std::string& owner) override {
    calls.push_back("owner " + resourceUID + " " + owner);
    return stored(settings);
  }
  Xib::Util::SharedList<Setting> findResourceScopeSettingDuplicates(
      const SettingMap& settings, const std::string& applicationUID,
      const std::string& resourceUID) override {
    // The recorded word is "service", although the method speaks of resource scope. Expected
    // traces must use it, as in "service application-uid resource-uid".
    calls.push_back("service " + applicationUID + " " + resourceUID);
    return stored(settings);
  }

  std::map<std::string, std::int32_t> sequences;
  // Keeps every request in order, repeats included, while sequences holds only the last number per
  // name.
  std::vector<std::string> sequenceNames;
  // All four queries append here, so the order of lookups across different scopes can be checked
  // too.
  std::vector<std::string> calls;
  // Values "stored" for other objects: a given setting with one of them clashes.
  std::vector<std::string> storedValues;

 private:
  // Picks the given settings that hold at least one stored value. With storedValues {"80"}, a
  // setting with values {"25", "80"} is passed over at index 0 and matches at index 1.
  Xib::Util::SharedList<Setting> stored(const SettingMap& settings) const {
    Xib::Util::SharedModifiableList<Setting> clashes;
    for (const auto& entry : settings) {
      for (unsigned int i = 0; i < entry.second.size(); ++i) {
        bool clash = false;
        for (const std::string& value : storedValues) clash = clash || entry.second[i] == value;
        if (clash) {
          clashes.push_back(entry.second.clone());
          // Leaving the value loop at the first match keeps a setting with two stored values from
          // being reported twice.
          break;
        }
      }
    }
    return clashes;
  }
};

// Hands out settings that the test placed in its maps beforehand. Both getters are const in the
// interface, so the members they touch are mutable.
class FakeConfiguration : public Xib::Controller::SettingsPackageConfiguration {
 public:
  std::string getUID() const override { return "config-uid"; }
  std::string getSeries() const override { return "7"; }
  void getResourceSettingsForPackage(const std::string& fullVersion, const std::string& serviceId,
                                     ModifiableSettingMap& settings) const override {
    // The global getter writes the same field, so only the version from the latest call of either
    // kind remains.
    lastVersion = fullVersion;
    // For an unknown service, operator[] adds an empty inner map and the loop adds nothing. That
    // insertion is why resourceSettings has to be mutable.
    for (const auto& entry : resourceSettings[serviceId])
      settings.insert(entry.first, entry.second);
  }
  void getGlobalSettingsForPackage(const std::string& fullVersion,
                                   ModifiableSettingMap& settings) const override {
    lastVersion = fullVersion;
    for (const auto& entry : globalSettings) settings.insert(entry.first, entry.second);
  }

  // The outer key is the service id; the inner key is the one under which the setting is inserted
  // into the caller's map.
  mutable std::map<std::string, std::map<std::string, Setting>> resourceSettings;
  std::map<std::string, Setting> globalSettings;
  mutable std::string lastVersion;
};

// The registry member is public, so a test can preset sequences and stored values, then read the
// recorded calls from the very object the engine was given.
class FakeContext : public Xib::Controller::SettingsContext {
 public:
  Xib::Controller::SettingsRegistry& registry() override { return registry_; }
  FakeRegistry registry_;
};

// A resource whose answers come from public fields that the test may change between calls. The
// service description is copied, but the configuration is held by reference and must outlive the
// resource.
class FakeResource : public Xib::Controller::SettingsApplicationResource {
 public:
  FakeResource(const Xib::Meta::ServiceInfo& service, const FakeConfiguration& configuration)
      : service_(service), configuration_(configuration) {}
  std::string id() const override {
    // Counting happens inside a const method, hence the mutable counter. It lets a test check how
    // often, or whether, the id was requested.
    ++idAsked;
    return uid;
  }
  bool isProvisioned() const override { return provisioned; }
  Xib::Meta::ServiceInfo serviceInfo() const override { return service_; }
  std::string packageFullVersion() const override { return "1.0-1"; }
  const Xib::Controller::SettingsPackageConfiguration& packageConfiguration() const override {
    return configuration_;
  }
  std::string applicationUID() const override { return "application-uid"; }
  const SettingsApplicationResource* parentResource() const override { return parent; }
  SettingMap settings() const override { return current; }
  std::string ownerTag() const override { return owner; }

  std::string uid = "resource-uid";
  bool provisioned = false;
  // Not owned: the test must keep the parent alive as long as this resource may be asked for it.
  // Null means there is no parent.
  const FakeResource* parent = nullptr;
  ModifiableSettingMap current;
  std::string owner;
  mutable int idAsked = 0;

 private:
  Xib::Meta::ServiceInfo service_;
  const FakeConfiguration& configuration_;
};

}  // namespace settingstest
