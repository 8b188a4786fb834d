// A loaded driver library and one function found in it. A library loaded this way is never
// unloaded: the objects its code made may live until the process ends. A library lacking
// the function is released again before the failure is raised.
#pragma once

#include "rdbms/Config.h"
#include "rdbms/Encrypter_t.h"
#include "rdbms/Reference.h"

#include <string>

namespace rdbms {

class ASDatabaseImp;

class LibraryHandleImp : public Reference {
 public:
  // Raises code 1000 "Cannot load library: <name>" or "Cannot find function \"<function>\"
  // in the library: <name>".
  LibraryHandleImp(const std::string& libraryName, const std::string& functionName);
  ~LibraryHandleImp() override;

  const std::string libraryName;
  void* module = nullptr;
  const std::string functionName;
  void* function = nullptr;
};

class LibraryHandle {
 public:
  LibraryHandle(const std::string& libraryName, const std::string& functionName);
  void* function() const { return ref_->function; }

 private:
  CountedRef<LibraryHandleImp> ref_;
};

// The factory every driver exports as "LibFactoryFunction".
using LibFactoryFunction_t = ASDatabaseImp* (*)(const Config&, const Encrypter_t*);

// Loads the driver that "DriverLibrary" names and returns the database body its factory
// makes (count 0).
ASDatabaseImp* loadDriverDatabase(const Config& config, const Encrypter_t* encrypter);

}  // namespace rdbms
