// LockManagerConfig: the process-wide configuration of the lock manager, a tree of text values
// addressed by dotted keys ("local.lock_file" is the entry "lock_file" of the section "local";
// further dots stay in the entry name).
//
// Instances carry no state: every instance works on the one tree of the process, guarded by a
// readers-writer lock. Getters hold it shared, set holds it exclusively; none of them may be
// called while the caller already holds it. Getters never fail: an absent key or a text that
// does not convert gives the caller's default. Values are converted only when read.
#pragma once

#include "latchd/lm_lib_export.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/property_tree/string_path.hpp>

#include <cstdint>
#include <string>

namespace latchd {

class LM_LIB_EXPORT LockManagerConfig {
 public:
  using Path = boost::property_tree::path;

  static Path keyToPath(const std::string& key);

  // Stores any text, the empty one included; an existing entry is changed in place.
  void set(const std::string& key, const std::string& value);

  std::string getString(const char* key, const std::string& defaultValue) const;
  // "0"/"1" (any decimal form of them) or exactly "true"/"false", white space around allowed.
  bool getBool(const char* key, bool defaultValue) const;
  // Optional sign and decimal digits, white space around allowed, within the type's range.
  int32_t getInt(const char* key, int32_t defaultValue) const;
  // As getInt; a minus sign makes the text invalid.
  uint32_t getUnsigned(const char* key, uint32_t defaultValue) const;

  // The configuration file "latchd.ini" under the product root (the registry value
  // "PRODUCT_ROOT_D" of the panel's configuration key), joined with "/": "<root>/admin/conf/
  // latchd.ini", or the relative "admin/conf/latchd.ini" when the root cannot be read.
  static std::string defaultConfigPath();
  // Reads the file named by "arg.config_file" (default: defaultConfigPath) again and adds the
  // keys the configuration still lacks: values already present (the PHP INI settings, earlier
  // loads) win. A missing file is no error. A relative default path (no product root) is not
  // read: it would be resolved against whatever directory the process runs in.
  // Throws boost::property_tree::ini_parser_error ("<path>(<line>): <message>") for an
  // unreadable or malformed file, of which nothing is merged, and
  // boost::filesystem::filesystem_error when the path's status cannot be read.
  static void load();
  // As load, for the given path; an absent path (empty included) changes nothing.
  static void loadFile(const std::string& path);
  // Adds to `target` every entry of `source` it lacks, recursively; replaces no text.
  static void mergeTree(boost::property_tree::ptree& target,
                        const boost::property_tree::ptree& source);

  // The configuration key a PHP INI setting ("latchd." and the rest) writes: the key the
  // components read for it ("latchd.shm.name" gives "shm.mmap_name"), else the name without
  // "latchd."; "" for a name without that prefix.
  static std::string keyOfIniSetting(const std::string& setting);

  // Conversions as the getters apply them; false when the text does not convert.
  static bool parseBool(const std::string& text, bool& out);
  static bool parseInt(const std::string& text, int32_t& out);
  static bool parseUnsigned(const std::string& text, uint32_t& out);
};

// A registry string below HKEY_LOCAL_MACHINE (key path with "\\" separators), as text; empty
// when the key or value cannot be read or holds nothing. Never throws but std::bad_alloc.
LM_LIB_EXPORT std::string readRegistryValue(const std::string& keyPath, const std::string& name);

}  // namespace latchd
