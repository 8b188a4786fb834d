// The structured output of a configuration script: the errors it reports and the setting
// values it returns, read from the XML text the script wrote.
//
// The records are handles over immutable shared bodies that keep nothing of the document;
// copies may be read on any thread. Reading fails with Xib::Util::Exception and makes
// nothing.
#pragma once

#include "xib/Util/SharedList.h"
#include "xib/xib_export.h"

#include <memory>
#include <string>

namespace Xib {
namespace Controller {

// Texts given per language ("xml:lang"; none for the default): a language's own text, else
// the default one, else "".
class XIB_EXPORT StructuredOutputChoice {
 public:
  class StructuredOutputChoiceImp;
  explicit StructuredOutputChoice(StructuredOutputChoiceImp& imp);  // takes ownership
  StructuredOutputChoice(const StructuredOutputChoice& other);
  StructuredOutputChoice& operator=(const StructuredOutputChoice& other);
  ~StructuredOutputChoice();

  const std::string& id() const;
  const std::string& name(const std::string& language) const;

 private:
  std::shared_ptr<StructuredOutputChoiceImp> imp_;
};

class XIB_EXPORT StructuredOutputError {
 public:
  class StructuredOutputErrorImp;
  explicit StructuredOutputError(StructuredOutputErrorImp& imp);  // takes ownership
  StructuredOutputError(const StructuredOutputError& other);
  StructuredOutputError& operator=(const StructuredOutputError& other);
  ~StructuredOutputError();

  const std::string& id() const;
  // "" when the error names no setting.
  const std::string& settingId() const;
  // The text of the first "system" child; "" without one.
  const std::string& systemErrorMessage() const;
  const std::string& message(const std::string& language) const;

 private:
  std::shared_ptr<StructuredOutputErrorImp> imp_;
};

class XIB_EXPORT StructuredOutputSetting {
 public:
  class StructuredOutputSettingImp;
  explicit StructuredOutputSetting(StructuredOutputSettingImp& imp);  // takes ownership
  StructuredOutputSetting(const StructuredOutputSetting& other);
  StructuredOutputSetting& operator=(const StructuredOutputSetting& other);
  ~StructuredOutputSetting();

  // "" when the element has no "id".
  const std::string& id() const;
  // The "value" texts in document order, untrimmed.
  Util::SharedList<std::string> values() const;
  Util::SharedList<StructuredOutputChoice> choices() const;

 private:
  std::shared_ptr<StructuredOutputSettingImp> imp_;
};

class XIB_EXPORT SettingsStructuredOutput {
 public:
  class SettingsStructuredOutputImp;

  // Reads a root element (of any name) with at most one "errors" and at most one "settings"
  // child. Throws "Failed to parse structured output. " for text that is not well-formed XML,
  // "XML structured output shall have at most one <errors> tag." (after logging each "errors"
  // element to the library logger), "XML structured output shall have at most one <settings>
  // tag." and "The required attribute \"id\" of the element \"error\" is missing" (or
  // "choice").
  explicit SettingsStructuredOutput(const std::string& text);
  explicit SettingsStructuredOutput(SettingsStructuredOutputImp& imp);  // takes ownership
  SettingsStructuredOutput(const SettingsStructuredOutput& other);
  SettingsStructuredOutput& operator=(const SettingsStructuredOutput& other);
  ~SettingsStructuredOutput();

  Util::SharedList<StructuredOutputError> errors() const;
  Util::SharedList<StructuredOutputSetting> settings() const;

 private:
  std::shared_ptr<SettingsStructuredOutputImp> imp_;
};

}  // namespace Controller
}  // namespace Xib

XIB_EXTERN_SHARED_LIST(Xib::Controller::StructuredOutputChoice);
XIB_EXTERN_SHARED_LIST(Xib::Controller::StructuredOutputError);
XIB_EXTERN_SHARED_LIST(Xib::Controller::StructuredOutputSetting);
