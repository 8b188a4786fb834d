// A private lock store that C++ clients and PHP processes (the module, reading "latchd.ini"
// under the product root named in the registry) share: its own registry tree, product root,
// lock directory and segment, removed with the object. Children started afterwards inherit it
// through KORVEL_REGISTRY_ROOT.
#pragma once

#include "korvel/testing/PanelEnvironment.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace latchd {

namespace latchdtest {

class PhpStoreEnv {
 public:
  // `settings`: more lines of latchd.ini (whole sections).
  explicit PhpStoreEnv(const std::string& tag, const std::string& settings = std::string())
      : panel_("latchd-" + tag),
        segment_("latchd_" + tag + "_" + std::to_string(getpid()) + "_" +
                 std::to_string(std::random_device{}())) {
    namespace fs = std::filesystem;
    fs::create_directories(base() / "product/admin/conf");
    panel_.setString("PRODUCT_ROOT_D", (base() / "product").string());
    std::ofstream(base() / "product/admin/conf/latchd.ini")
        << "[shm]\nmmap_name=Local\\" << segment_ << "\nflock_dir=" << (base() / "locks").string()
        << "\nstartSize=16777216\n[windows]\nuse_korvel_security=false\n"
        << settings;
  }
  ~PhpStoreEnv() { ::shm_unlink(("/" + segment_).c_str()); }
  PhpStoreEnv(const PhpStoreEnv&) = delete;
  PhpStoreEnv& operator=(const PhpStoreEnv&) = delete;

  // A folder for the caller's own files, removed with the store.
  const std::filesystem::path& base() const { return panel_.dir(); }

 private:
  korvel::testing::PanelEnvironment panel_;
  std::string segment_;
};

}  // namespace latchdtest

}  // namespace latchd
