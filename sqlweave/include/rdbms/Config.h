// Connection settings of a database: text keys to text values, plus the column metadata
// arrays that the caller registers per table.
//
// A plain value: copies are independent, except that the registered metadata arrays are the
// caller's and are shared (never copied, never freed). No lock: fill a configuration on one
// thread before it is used.
#pragma once

#include "rdbms/VornColumnMeta.h"
#include "rdbms/sqlweave_export.h"

#include <map>
#include <optional>
#include <string>

namespace rdbms {

class SQLWEAVE_EXPORT Config {
 public:
  // Keys compare byte by byte, so they are case-sensitive.
  using Data = std::map<std::string, std::string>;
  using VornMeta = std::map<std::string, const VornColumnMeta*>;

  Config() = default;
  // Command-line form: every argument after the first that holds "=" gives a key (before the
  // first "=", may be empty) and a value (everything after it, may be empty); later
  // arguments replace earlier ones of the same key; arguments without "=" are ignored.
  Config(unsigned argc, const char* const* argv);
  Config(const Data& data, const VornMeta& meta);
  explicit Config(const Data& data) : data_(data) {}

  const Data& data() const { return data_; }

  // The value, or nothing when the key is absent (a present empty value is present).
  std::optional<std::string> get(const std::string& key) const;
  // The value, or `defaultValue` when the key is absent.
  std::string get(const std::string& key, const std::string& defaultValue) const;
  std::string get(const std::string& key, const char* defaultValue) const;
  // A flag is on exactly when its value, trimmed of white space and lower-cased, is "on";
  // any other present value is off; an absent key gives `defaultValue`.
  bool get(const std::string& key, bool defaultValue) const;

  // Registers, or replaces, the metadata array of `table`. The array is not copied: the
  // caller keeps it alive as long as any database may open the table.
  void addMeta(const std::string& table, const VornColumnMeta* meta);
  const VornMeta& getVornMeta() const { return vornMeta_; }

 private:
  Data data_;
  VornMeta vornMeta_;
};

}  // namespace rdbms
