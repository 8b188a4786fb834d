/*
 * Turns an entry point from a package descriptor into a URL that can be shown or called. The
 * constructor taking a Meta::EntryPoint stores the template, request method, class and named
 * variables; values may be replaced afterwards, and getURL expands the template afresh from the
 * current ones. Both classes keep their state behind impl_, which the defaulted copies share, so a
 * change made through one copy shows in the others.
 */
#include "xib/Provision/EntryPoint.h"

#include "xib/Meta/EntryPoint.h"
#include "xib/Util/Exception.h"
#include "xib/Util/URITemplate.h"

#include <exception>

XIB_INSTANTIATE_SHARED_LIST(Xib::Provision::EntryPoint);

namespace Xib {
namespace Provision {

class EntryPointVariable::Impl {
 public:
  explicit Impl(const std::string& name) : variableName(name) {}

  const std::string variableName;
  std::string variableClass;
  std::vector<std::string> variableValues;
};

EntryPointVariable::EntryPointVariable() : impl_(std::make_shared<Impl>("undefined")) {}
EntryPointVariable::EntryPointVariable(const std::string& name)
    : impl_(std::make_shared<Impl>(name)) {}
EntryPointVariable::EntryPointVariable(const EntryPointVariable& other) = default;
EntryPointVariable& EntryPointVariable::operator=(const EntryPointVariable& other) = default;
EntryPointVariable::~EntryPointVariable() = default;

std::string EntryPointVariable::getName() const { return impl_->variableName; }
std::string EntryPointVariable::getVariableClass() const { return impl_->variableClass; }
void EntryPointVariable::setVariableClass(const std::string& variableClass) {
  impl_->variableClass = variableClass;
}
std::vector<std::string> EntryPointVariable::getValues() const { return impl_->variableValues; }
void EntryPointVariable::setValues(const std::vector<std::string>& values) {
  impl_->variableValues = values;
}
void EntryPointVariable::appendValue(const std::string& value) {
  impl_->variableValues.push_back(value);
}
void EntryPointVariable::resetValues() { impl_->variableValues.clear(); }

class EntryPoint::Impl {
 public:
  explicit Impl(const std::string& url) : uriTemplate(url), urlText(url) {}

  Controller::URITemplate uriTemplate;
  // Kept beside the template because getURL falls back to this text when expansion throws.
  const std::string urlText;
  std::string requestMethod;
  std::string entryClass;
  Variables variableMap;
};

EntryPoint::EntryPoint() : impl_(std::make_shared<Impl>("")) {}

EntryPoint::EntryPoint(const Meta::EntryPoint& descriptor)
    : impl_(std::make_shared<Impl>(descriptor.dst())) {
  impl_->requestMethod =
      descriptor.method().empty() ? ENTRY_POINT_METHOD_HTTP_GET : descriptor.method();
  impl_->entryClass = descriptor.entryPointClass();
  for (const Meta::EntryPointParam& param : descriptor.params()) {
    // Parameters that repeat a name collect into one variable, in descriptor order: lang=en
    // followed by lang=de gives lang the values en and de. A parameter without a value still
    // creates its variable, so updateVariableValues can find and fill it later.
    auto it = impl_->variableMap.find(param.name());
    if (it == impl_->variableMap.end())
      it = impl_->variableMap.emplace(param.name(), EntryPointVariable(param.name())).first;
    if (!param.value().empty()) it->second.appendValue(param.value());
  }
}

EntryPoint::EntryPoint(const EntryPoint& other) = default;
EntryPoint& EntryPoint::operator=(const EntryPoint& other) = default;
EntryPoint::~EntryPoint() = default;

std::string EntryPoint::getURL() const {
  Controller::URITemplate::Variables values;
  for (const auto& entry : impl_->variableMap) values[entry.first] = entry.second.getValues();
  try {
    return impl_->uriTemplate.expand(values);
  } catch (const std::exception&) {
    // A malformed template is shown as written rather than failing the listing.
    return impl_->urlText;
  }
}

std::string EntryPoint::getURLWithoutSearchPart() const {
  const std::string url = getURL();
  // Without a '?' find gives npos and substr returns the whole URL; "/login?user=a" becomes
  // "/login".
  return url.substr(0, url.find('?'));
}

std::string EntryPoint::getRequestMethod() const { return impl_->requestMethod; }
std::string EntryPoint::getEntryClass() const { return impl_->entryClass; }
void EntryPoint::setEntryClass(const std::string& entryClass) { impl_->entryClass = entryClass; }

const EntryPoint::Variables EntryPoint::getVariables() const { return impl_->variableMap; }

void EntryPoint::updateVariableValues(const std::string& name,
                                      const std::vector<std::string>& values) {
  // Replaces the whole value list of a variable the descriptor declared. An unknown name is
  // ignored, so this cannot add variables.
  auto it = impl_->variableMap.find(name);
  if (it != impl_->variableMap.end()) it->second.setValues(values);
}

bool EntryPoint::requiresEnterAction() const {
  // The class is compared as exact text, so setEnterClass-style changes through setEntryClass
  // alter the answer at once.
  return impl_->entryClass == ENTRY_POINT_CLASS_MULTISTEP_LOGIN ||
         impl_->entryClass == ENTRY_POINT_CLASS_ACTION;
}

void EntryPoint::enter() { XIB_THROW("Not implemented."); }

}  // namespace Provision
}  // namespace Xib
