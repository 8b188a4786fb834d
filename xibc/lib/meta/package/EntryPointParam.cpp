/*
 * Builds an EntryPointParam from a variable element: three attributes and the element's text,
 * which is the value. Everything is copied into the implementation up front, and no node is kept
 * for later reading.
 */
#include "meta/package/ServiceRecordsImp.h"

namespace Xib {
namespace Meta {
namespace {
const std::string kName = "name";
const std::string kClass = "class";
const std::string kValueOfSetting = "value-of-setting";
}  // namespace

EntryPointParam createEntryPointParam(xmlNode* variable) {
  // Owns the object while the fields are read, so it is freed if one of the reads throws.
  std::unique_ptr<EntryPointParam::EntryPointParamImp> imp(new EntryPointParam::EntryPointParamImp);
  imp->name = Controller::MetadataHelper::nodeattr(variable, kName, false);
  imp->paramClass = Controller::MetadataHelper::nodeattr(variable, kClass, false);
  imp->valueOfSetting = Controller::MetadataHelper::nodeattr(variable, kValueOfSetting, false);
  imp->value = Controller::MetadataHelper::nodetext(variable);
  // Ownership passes to the handle here. Nothing may be read through imp after release, as it is
  // then null.
  return EntryPointParam(*imp.release());
}

EntryPointParam::EntryPointParam(EntryPointParamImp& imp) : imp_(&imp) {}
EntryPointParam::EntryPointParam(const EntryPointParam& other) = default;
EntryPointParam& EntryPointParam::operator=(const EntryPointParam& other) = default;
EntryPointParam::~EntryPointParam() {}

const std::string& EntryPointParam::name() const { return imp_->name; }
const std::string& EntryPointParam::paramClass() const { return imp_->paramClass; }
const std::string& EntryPointParam::value() const { return imp_->value; }
const std::string& EntryPointParam::valueOfSetting() const { return imp_->valueOfSetting; }

}  // namespace Meta
}  // namespace Xib

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::EntryPointParam);
