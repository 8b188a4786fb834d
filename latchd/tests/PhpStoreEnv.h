// A private lock store that C++ clients and PHP processes (the module, reading "latchd.ini"
// under the product root named in the registry) share: its own registry tree, product root,
// lock directory and segment, removed with the object. Children started afterwards inherit it
// through KORVEL_REGISTRY_ROOT.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace latchd {

namespace latchdtest {

class PhpStoreEnv {
 public:
  explicit PhpStoreEnv(const std::string& tag) {
    namespace fs = std::filesystem;
    const std::string unique =
        std::to_string(getpid()) + "_" + std::to_string(std::random_device{}());
    base_ = fs::temp_directory_path() / ("latchd-" + tag + "-" + unique);
    const fs::path config =
        base_ / "registry/HKEY_LOCAL_MACHINE/SOFTWARE/WOW6432Node/Korvel/Zem Config/Config";
    fs::create_directories(config);
    fs::create_directories(base_ / "product/admin/conf");
    std::ofstream(config / "PRODUCT_ROOT_D") << "REG_SZ\n" << (base_ / "product").string();
    segment_ = "latchd_" + tag + "_" + unique;
    std::ofstream(base_ / "product/admin/conf/latchd.ini")
        << "[shm]\nmmap_name=Local\\" << segment_ << "\nflock_dir=" << (base_ / "locks").string()
        << "\nstartSize=16777216\n[windows]\nuse_korvel_security=false\n";
    setenv("KORVEL_REGISTRY_ROOT", (base_ / "registry").c_str(), 1);
  }
  ~PhpStoreEnv() {
    ::shm_unlink(("/" + segment_).c_str());
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
    unsetenv("KORVEL_REGISTRY_ROOT");
  }
  PhpStoreEnv(const PhpStoreEnv&) = delete;
  PhpStoreEnv& operator=(const PhpStoreEnv&) = delete;

  // A folder for the caller's own files, removed with the store.
  const std::filesystem::path& base() const { return base_; }

 private:
  std::filesystem::path base_;
  std::string segment_;
};

}  // namespace latchdtest

}  // namespace latchd
