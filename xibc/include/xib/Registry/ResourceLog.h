// Log entries of provisioned resources: a UID, the resource, a severity, a text, a time (64-bit
// seconds since 1970-01-01 00:00:00 UTC) and named parameters. Entries are written once.
//
// ResourceLog and the browser and filter are handles: copies share one body.
#pragma once

#include "xib/Controller/RegistryConfiguration.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Xib {
namespace Registry {

class ResourceLogDBO;

class XIB_EXPORT ResourceLog {
 public:
  // Stored as the number; a new entry holds INFO (5).
  enum Severity { FATAL = 1, ERROR = 2, WARNING = 3, NOTICE = 4, INFO = 5, DEBUG = 6 };

  explicit ResourceLog(const Controller::RegistryConfiguration& configuration);
  ResourceLog(const Controller::RegistryConfiguration& configuration,
              const std::shared_ptr<ResourceLogDBO>& dbo);
  class Impl;
  // Takes ownership of `impl`.
  explicit ResourceLog(Impl* impl);
  ResourceLog(const ResourceLog& other);
  ResourceLog& operator=(const ResourceLog& other);
  ~ResourceLog();

  int getLogID() const;
  int getResourceID() const;
  std::string getLogUID() const;
  // Held in memory only.
  std::string getResourceUID() const;
  std::string getContent() const;
  Severity getSeverity() const;
  std::int64_t getLogTime() const;
  void setLogID(int id);
  void setResourceID(int id);
  // Raises "Invalid UUID '<text>'." unless `uid` is a GUID text.
  void setLogUID(const std::string& uid);
  void setResourceUID(const std::string& uid);
  void setContent(const std::string& content);
  void setSeverity(Severity severity);
  void setLogTime(const std::int64_t& seconds);
  // Stored with the entry when it is first saved.
  void addParameter(const std::string& name, const std::string& value);

  bool load(const std::string& uid);
  // Inserts a new entry (with a new GUID when none was set) in a registry transaction; an
  // entry stored before is not written again. Returns the entry's UID.
  std::string save();
  void remove();

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Registry
}  // namespace Xib
