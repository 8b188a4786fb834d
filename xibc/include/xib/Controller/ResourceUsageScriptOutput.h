// The output of a resource-usage script: one value (and optional period) per usage counter,
// read from the XML text the script wrote. Immutable shared records; copies may be read on any
// thread. Reading fails with Xib::Util::Exception and makes nothing.
#pragma once

#include "xib/Util/SharedMap.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Controller {

class XIB_EXPORT ResourceUsageScriptCounter {
 public:
  class ResourceUsageScriptCounterImp;
  explicit ResourceUsageScriptCounter(ResourceUsageScriptCounterImp& imp);  // takes ownership
  ResourceUsageScriptCounter(const ResourceUsageScriptCounter& other);
  ResourceUsageScriptCounter& operator=(const ResourceUsageScriptCounter& other);
  ~ResourceUsageScriptCounter();

  std::string id() const;
  std::string value() const;
  // "" when the element has no "period".
  std::string period() const;

 private:
  std::shared_ptr<ResourceUsageScriptCounterImp> imp_;
};

class XIB_EXPORT ResourceUsageScriptOutput {
 public:
  class ResourceUsageScriptOutputImp;

  // Reads the "resource" children (attributes "id", "value", optional "period") of a root
  // element of any name; of two with one id the first counts. Throws "Failed to parse
  // resource script output." for text that is not well-formed XML, "No resources specified in
  // resource script output." and "The required attribute \"id\" of the element \"resource\"
  // is missing" (or "value").
  explicit ResourceUsageScriptOutput(const std::string& text);
  explicit ResourceUsageScriptOutput(ResourceUsageScriptOutputImp& imp);  // takes ownership
  ResourceUsageScriptOutput(const ResourceUsageScriptOutput& other);
  ResourceUsageScriptOutput& operator=(const ResourceUsageScriptOutput& other);
  ~ResourceUsageScriptOutput();

  // By counter id.
  Util::SharedMap<std::string, ResourceUsageScriptCounter> counters() const;

 private:
  std::shared_ptr<ResourceUsageScriptOutputImp> imp_;
};

}  // namespace Controller
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Controller::ResourceUsageScriptCounter);
XIB_EXTERN_SHARED_MAP(Xib::Controller::ResourceUsageScriptCounter);
