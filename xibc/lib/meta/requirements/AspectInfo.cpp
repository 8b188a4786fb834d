/*
 * Implements the handle for an aspect, which is a namespace with its optional and alternative
 * flags, and the check used when a generic object is viewed as one particular aspect.
 */
#include "xib/Meta/AspectInfo.h"

#include "meta/requirements/AspectInfoImp.h"

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::AspectInfo);

namespace Xib {
namespace Meta {

AspectInfo::AspectInfo(AspectInfoImp& imp) : imp_(&imp) {}
AspectInfo::AspectInfo(const AspectInfo& other) = default;
AspectInfo& AspectInfo::operator=(const AspectInfo& other) = default;
AspectInfo::~AspectInfo() = default;

const std::string& AspectInfo::ns() const { return imp_->ns; }
bool AspectInfo::isOptional() const { return imp_->optional; }
bool AspectInfo::isAlternative() const { return imp_->alternative; }

// Gives a bare namespace the form of an aspect, with both flags false.
DummyAspectInfo::DummyAspectInfo(const std::string& ns)
    : AspectInfo(*new AspectInfoImp(ns, false, false)) {}
DummyAspectInfo::DummyAspectInfo(const DummyAspectInfo& other) = default;
DummyAspectInfo& DummyAspectInfo::operator=(const DummyAspectInfo& other) = default;
DummyAspectInfo::~DummyAspectInfo() = default;

// Namespaces are compared as exact text, and a mismatch throws with both of them in the message.
void checkAspectConversion(AspectInfo aspect, const std::string& expected) {
  if (aspect.ns() == expected) return;
  XIB_THROW("Incorrect conversion from HandlerInfo aspect " + aspect.ns() + " to aspect " +
            expected);
}

}  // namespace Meta
}  // namespace Xib
