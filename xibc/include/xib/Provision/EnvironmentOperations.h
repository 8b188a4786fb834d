// How a package script's environment is filled: one variable, a setting as variables, and the
// variables of a hosting resource. Every variable that holds a password is also listed in the
// request's `secure_environment`, so it never reaches a log line or an exception text.
#pragma once

#include "xib/Controller/Setting.h"
#include "xib/Hosting/Code.h"
#include "xib/Hosting/Resource.h"
#include "xib/xib_export.h"

#include <string>

namespace Xib {
namespace Provision {

// Replaces any variable of that name; one value per name.
XIB_EXPORT void setEnvironmentVariable(Hosting::Code& request, const std::string& name,
                                       const std::string& value);

// The setting under `prefix` + `name`: a multi-valued one as <name>_1 ... <name>_n (numbered
// variables left from a longer list are removed up to the first missing number), a single-valued
// one with a value as <name>; one without a value sets and removes nothing. A password setting
// (type or class "password") is listed as secret. The name is used as it is: it is a setting id
// of the package's descriptor.
XIB_EXPORT void settingToEnvironmentVariables(const std::string& name,
                                              const Controller::Setting& setting,
                                              const std::string& prefix, Hosting::Code& request);

// Sets the variables that `resource` gives for the requirement `requirementId`, in name order;
// each whose name ends in "PASSWORD" (DB_<id>_PASSWORD, MAIL_<id>_PASSWORD, SMTP_PASSWORD, or a
// panel's own) is listed as secret.
XIB_EXPORT void resourceToEnvironmentVariables(const Hosting::Resource& resource,
                                               const std::string& requirementId,
                                               Hosting::Code& request);

class ApplicationResource;

// Adds the variables of the resources that the application resource references, in reference
// order: a service of another application as SERVICE_<id>_SETTINGS_<setting> (secrets listed)
// and SERVICE_<id>_AVAILABLE, any other hosting resource through resourceToEnvironmentVariables.
// A reference without a requirement id uses the empty id.
XIB_EXPORT void referencedResourcesToEnvironmentVariables(const ApplicationResource& resource,
                                                          Hosting::Code& request);

}  // namespace Provision
}  // namespace Xib
