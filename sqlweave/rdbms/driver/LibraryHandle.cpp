#include "rdbms/driver/LibraryHandle.h"

#include "rdbms/Errors.h"
#include "rdbms/driver/ASDatabaseImp.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace rdbms {

namespace {

const std::string kFactoryName = "LibFactoryFunction";

// The drivers' folder beside this library, as installed: <libdir>/sqlweave/drivers.
std::string pluginFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&loadDriverDatabase), &info) == 0 || !info.dli_fname) {
    return std::string();
  }
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash) + "/sqlweave/drivers";
}

void* open(const std::string& name) {
  // dlopen would answer an empty name with the main program itself, which is no driver.
  if (name.empty()) return nullptr;
  // A bare name is a driver of ours first; the loader's own search comes after. A name
  // without an extension ("mysqlbridge", as configurations written for other systems carry
  // it) also finds "<name>.so", the way other loaders add their default extension.
  const bool bare = name.find('/') == std::string::npos;
  std::vector<std::string> names{name};
  if (bare && name.find('.') == std::string::npos) names.push_back(name + ".so");
  if (bare) {
    const std::string folder = pluginFolder();
    if (!folder.empty()) {
      for (const std::string& each : names) {
        const std::string candidate = folder + "/" + each;
        if (access(candidate.c_str(), F_OK) == 0) {
          if (void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
        }
      }
    }
  }
  for (const std::string& each : names) {
    if (void* module = dlopen(each.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

}  // namespace

LibraryHandleImp::LibraryHandleImp(const std::string& library, const std::string& functionName_)
    : libraryName(library), functionName(functionName_) {
  module = open(libraryName);
  if (module == nullptr) reportError(kErrorGeneric, "Cannot load library: " + libraryName);
  function = dlsym(module, functionName.c_str());
  if (function == nullptr) {
    dlclose(module);
    module = nullptr;
    reportError(kErrorGeneric,
                "Cannot find function \"" + functionName + "\" in the library: " + libraryName);
  }
}

// Never dlclose: the driver's code must outlive every object it made.
LibraryHandleImp::~LibraryHandleImp() = default;

LibraryHandle::LibraryHandle(const std::string& libraryName, const std::string& functionName)
    : ref_(*new LibraryHandleImp(libraryName, functionName)) {}

ASDatabaseImp* loadDriverDatabase(const Config& config, const Encrypter_t* encrypter) {
  const std::optional<std::string> library = config.get("DriverLibrary");
  if (!library) reportError(kErrorGeneric, "You should specify \"DriverLibrary\" parameter.");
  const LibraryHandle handle(*library, kFactoryName);
  auto factory = reinterpret_cast<LibFactoryFunction_t>(handle.function());
  ASDatabaseImp* body = factory(config, encrypter);
  if (body == nullptr) {
    reportError(kErrorGeneric, "The driver " + *library + " made no database.");
  }
  return body;
}

}  // namespace rdbms
