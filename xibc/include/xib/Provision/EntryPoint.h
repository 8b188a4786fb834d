// The ways into a provisioned application that its descriptor declares: a URL template over
// named variables, the HTTP method and the entry's class. Both classes only hold data and
// expand the URL; copies of a handle share one record (not guarded: one thread at a time).
#pragma once

#include "xib/Provision/EntryPointConstants.h"
#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Xib {
namespace Meta {
class EntryPoint;
}

namespace Provision {

class XIB_EXPORT EntryPointVariable : public EntryPointVariableConstants {
 public:
  // Named "undefined".
  EntryPointVariable();
  explicit EntryPointVariable(const std::string& name);
  EntryPointVariable(const EntryPointVariable& other);
  EntryPointVariable& operator=(const EntryPointVariable& other);
  ~EntryPointVariable();

  std::string getName() const;
  std::string getVariableClass() const;
  void setVariableClass(const std::string& variableClass);
  std::vector<std::string> getValues() const;
  void setValues(const std::vector<std::string>& values);
  void appendValue(const std::string& value);
  void resetValues();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class XIB_EXPORT EntryPoint : public EntryPointConstants {
 public:
  // Ordered by the names' bytes.
  using Variables = std::map<std::string, EntryPointVariable>;

  // Empty template, method and class, no variables.
  EntryPoint();
  explicit EntryPoint(const Meta::EntryPoint& descriptor);
  EntryPoint(const EntryPoint& other);
  EntryPoint& operator=(const EntryPoint& other);
  ~EntryPoint();

  // The template expanded with the variables' values; the template's text unexpanded when
  // it holds a malformed expression.
  std::string getURL() const;
  // getURL() up to its first "?".
  std::string getURLWithoutSearchPart() const;
  std::string getRequestMethod() const;
  std::string getEntryClass() const;
  void setEntryClass(const std::string& entryClass);
  // A new map whose handles share the stored variables.
  const Variables getVariables() const;
  // Replaces the values of the variable `name`; an unknown name is ignored.
  void updateVariableValues(const std::string& name, const std::vector<std::string>& values);
  // True for the classes "action" and "multi-step-login".
  bool requiresEnterAction() const;
  // Always throws Xib::Util::Exception "Not implemented.".
  void enter();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace Provision
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Provision::EntryPoint);
