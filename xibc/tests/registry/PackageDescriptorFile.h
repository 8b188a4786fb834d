// A package descriptor written to a file of its own for the duration of a test.
#pragma once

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
    std::ofstream out(path_, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<application xmlns=\"http://xibpkg.org/ns/1\" version=\"1.2\">\n"
           "  <id>"
        << packageID
        << "</id>\n  <name>Pkg</name>\n"
           "  <version>"
        << version << "</version>\n  <release>" << release
        << "</release>\n"
           "  <presentation><summary>s</summary></presentation>\n"
           "  <global-settings>"
        << globalSettings << "</global-settings>\n"
        << services << "\n</application>\n";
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
