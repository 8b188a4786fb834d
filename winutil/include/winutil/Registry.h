// Registry access over the file-backed registry layer (korvel/registry/Registry.h): typed
// lookups that return a Win32 code for a missing key or value and raise only for a value of
// the wrong type or size, raising wrappers, and a key holder. Text is UTF-8; a REG_EXPAND_SZ
// value comes back with its %NAME% references expanded, and a lookup that expects REG_SZ
// accepts REG_EXPAND_SZ and the reverse. Views: 0 the process's own (the 32-bit one here), 1
// the 32-bit view, 2 or 3 the 64-bit view. Access masks are accepted for the callers' sake;
// the file store checks access through the file system. No state; any thread.
#pragma once

#include "korvel/registry/Registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace winutil {

class VEvent;

namespace registry {

using Hive = korvel::registry::Hive;
constexpr Hive HKEY_LOCAL_MACHINE = Hive::LocalMachine;

// The panel's configuration key (read in the 32-bit view).
constexpr const char* kConfigKey = "SOFTWARE\\Korvel\\Zem Config\\Config";

constexpr std::uint32_t REG_SZ = korvel::registry::REG_SZ;
constexpr std::uint32_t REG_EXPAND_SZ = korvel::registry::REG_EXPAND_SZ;
constexpr std::uint32_t REG_DWORD = korvel::registry::REG_DWORD;
constexpr std::uint32_t REG_MULTI_SZ = korvel::registry::REG_MULTI_SZ;

// An open key; closed when destroyed. Opening or creating fails with vosexception
// ("RegOpenKeyEx subKey=..." / "RegCreateKeyEx subKey=..."). Closing it ends an asynchronous
// change notification registered on it.
class key {
 public:
  key();
  key(Hive root, const std::string& subKey, std::uint32_t access, bool openOnly);
  ~key();
  key(key&& other) noexcept;
  key& operator=(key&& other) noexcept;
  bool isOpen() const { return handle_.isOpen(); }
  void close();
  korvel::registry::Key& handle() { return handle_; }
  const korvel::registry::Key& handle() const { return handle_; }

 private:
  friend void notifyChange(key& k, VEvent* event, std::uint32_t filter, bool asynchronous);
  struct Notification;
  korvel::registry::Key handle_;
  std::unique_ptr<Notification> notification_;
};

// By path. 0 on success, else the Win32 code; out is left untouched on failure.
long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::uint32_t* value, int view);
long lookup(Hive root, const std::string& subKey, const std::string& valueName, std::string& value,
            std::uint32_t expectedType, int view);
long lookup(Hive root, const std::string& subKey, const std::string& valueName,
            std::vector<std::string>& values, int view);
// On an open key; messages name the value alone.
long lookup(const key& k, const std::string& valueName, std::string& value);
long lookup(const key& k, const std::string& valueName, std::uint32_t* value);

// Several values of one key read together: the key is opened and its value names are listed
// once, and a value that the listing does not hold is not looked for again (a value of another
// case is found as by the path form). Each lookup answers as the path form with the same key
// and view would at the time of the listing: 0, the Win32 code (a missing key's code for every
// value), or a raise for a value of the wrong type or size. A name that no value can have is
// not found.
class values {
 public:
  values(Hive root, const std::string& subKey, int view);
  long lookup(const std::string& valueName, std::uint32_t* value) const;
  long lookup(const std::string& valueName, std::string& value) const;

 private:
  // Whether the listing shows no value of that name; false when there is no listing.
  bool unlisted(const std::string& valueName) const;
  // The raw value of that name and the code of its query, from wherever this reads the key.
  long query(const std::string& valueName, korvel::registry::RawValue& raw) const;

  korvel::registry::Key key_;
  long openCode_ = 0;
  bool listed_ = false;
  // The panel's key while it is read once (readPanelKeyOnce): the answers come from there.
  bool once_ = false;
  std::vector<std::string> names_;
  std::string subKey_;
};

// The panel's key read once, for a program that reads its settings when it starts and ends
// soon after (the launcher). While it is on, the lookups by path above and `values` of the
// panel's key (kConfigKey under HKEY_LOCAL_MACHINE, in the process's or the 32-bit view) are
// answered from one opening and one listing of the key, made at the first of them, and each
// value's file is read once: a lookup answers as it would have at that first reading (the same
// codes and raises), whatever changes on disk later; a change is seen by the next process.
// Another registry root ($KORVEL_REGISTRY_ROOT changed) has its key read anew. Off unless a
// program turns it on, so that a lasting process sees every change; turning it off drops what
// was read.
void readPanelKeyOnce(bool on);

// Raising forms: any non-zero code raises "lookup subKey=<subKey> value=<name>" with it.
std::string getstr(Hive root, const std::string& subKey, const std::string& valueName, int view);
std::vector<std::string> getMulti(Hive root, const std::string& subKey,
                                  const std::string& valueName, int view);

void create(Hive root, const std::string& subKey, key& out, std::uint32_t access);
void open(Hive root, const std::string& subKey, key& out, std::uint32_t access);
void set(const key& k, const std::string& valueName, const std::string& value);
void set(const key& k, const std::string& valueName, std::uint32_t value);

// What a change notification watches for; at least one bit is required. The file store does not
// tell the kinds apart: any change under the key wakes the waiter, whatever the bits.
constexpr std::uint32_t REG_NOTIFY_CHANGE_NAME = 0x1;
constexpr std::uint32_t REG_NOTIFY_CHANGE_ATTRIBUTES = 0x2;
constexpr std::uint32_t REG_NOTIFY_CHANGE_LAST_SET = 0x4;
constexpr std::uint32_t REG_NOTIFY_CHANGE_SECURITY = 0x8;

// Waits for a change anywhere under the open key, made by any process after the call: a value
// written, renamed or deleted, a subkey created or deleted, the key itself deleted.
// Synchronous (asynchronous false; event unused): returns after the first change. The wait is
// cancelable (ThreadCancelation::Canceled); a key that is deleted, before or while it is waited
// on, raises 1018 instead of waiting for ever.
// Asynchronous: returns at once; `event` is set once, at the first change; the notification then
// ends (ask again for the next one). A later notifyChange on the key or closing the key ends a
// pending one. The event must outlive the notification.
// Failures raise vosexception "RegNotifyChangeKeyValue" located at "registry::notifyChange": a
// key that is not open (6), no filter bit or an asynchronous call without an event (87), a watch
// that cannot be set up (its code).
void notifyChange(key& k, VEvent* event, std::uint32_t filter, bool asynchronous);

bool keyExists(Hive root, const std::string& subKey, int view);
bool valueExists(Hive root, const std::string& subKey, const std::string& valueName, int view);

}  // namespace registry
}  // namespace winutil
