// A package descriptor written to a file of its own for the duration of a test.
#pragma once

#include "korvel/testing/Descriptors.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace xibtest {

class PackageDescriptorFile {
 public:
  // `globalSettings` and `services` are the XML of the "global-settings" children and of the
  // top-level "service" elements.
  PackageDescriptorFile(const std::string& packageID, const std::string& version,
                        const std::string& release, const std::string& globalSettings,
                        const std::string& services) {
    static int counter = 0;
    path_ = "/tmp/xib-descriptor-" + std::to_string(getpid()) + "-" + std::to_string(++counter) +
            "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this) & 0xffff) + ".xml";
    korvel::testing::descriptors::Package package;
    package.id = packageID;
    package.version = version;
    package.release = release;
    package.globals = globalSettings;
    package.services = services;
    std::ofstream out(path_, std::ios::trunc);
    out << korvel::testing::descriptors::text(package);
    if (!out) throw std::runtime_error("cannot write " + path_);
  }
  PackageDescriptorFile(const PackageDescriptorFile&) = delete;
  PackageDescriptorFile& operator=(const PackageDescriptorFile&) = delete;
  ~PackageDescriptorFile() { std::remove(path_.c_str()); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace xibtest
