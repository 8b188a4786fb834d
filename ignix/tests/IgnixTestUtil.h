// A scratch product root with the stand-in panel service serving it, for the launcher's tests.
#pragma once

#include "korvel/registry/Registry.h"
#include "korvel/testing/ChildProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ignix::testing {

namespace fs = std::filesystem;

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ignix-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
    root_ = dir_ / "root";
    fs::create_directories(dir_ / "pipes");
    fs::create_directories(dir_ / "reg");
    fs::create_directories(root_ / "admin" / "engine");
    setenv("KORVEL_PIPE_DIR", (dir_ / "pipes").c_str(), 1);
    setenv("KORVEL_REGISTRY_ROOT", (dir_ / "reg").c_str(), 1);
    // Entries for the system log land nowhere.
    setenv("KORVEL_SYSLOG_SOCKET", (dir_ / "no-syslog").c_str(), 1);
    pipe_ = "zem" + std::to_string(getpid());
    setValue("zempipe", pipe_);
    config_ = {"setting PRODUCT_ROOT_D=" + root_.string()};
  }
  void TearDown() override {
    service_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void setValue(const std::string& name, const std::string& text) {
    namespace kr = korvel::registry;
    kr::RawValue v;
    v.type = kr::REG_SZ;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    setRaw(name, v);
  }
  void setDword(const std::string& name, std::uint32_t value) {
    namespace kr = korvel::registry;
    kr::RawValue v;
    v.type = kr::REG_DWORD;
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    setRaw(name, v);
  }
  // A value of the panel's configuration key.
  void setRaw(const std::string& name, const korvel::registry::RawValue& value) {
    namespace kr = korvel::registry;
    kr::Key key;
    ASSERT_EQ(kr::Key::create(kr::Hive::LocalMachine, "SOFTWARE\\Korvel\\Zem Config\\Config",
                              kr::View::Wow64_32, key),
              kr::kSuccess);
    ASSERT_EQ(key.setValue(name, value), kr::kSuccess);
  }

  // Starts the stand-in with config_ and the switches; waits until it listens.
  void startService(std::vector<std::string> switches = {}) {
    service_.reset();
    std::ofstream out(dir_ / "service.conf");
    for (const std::string& line : config_) out << line << "\n";
    out.close();
    std::vector<std::string> args = {"--config", (dir_ / "service.conf").string(), "--pipe", pipe_,
                                     "--exit-on-eof"};
    args.insert(args.end(), switches.begin(), switches.end());
    service_ = std::make_unique<korvel::testing::ChildProcess>(KORVEL_PANEL_SERVICE, args);
    const std::string line = service_->readLine(20000);
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
  }

  // A file with the content and mode.
  static void writeFile(const fs::path& path, const std::string& content, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, mode);
  }

  fs::path engine() const { return root_ / "admin" / "engine" / "php"; }

  fs::path dir_;
  fs::path root_;
  std::string pipe_;
  std::vector<std::string> config_;
  std::unique_ptr<korvel::testing::ChildProcess> service_;
};

}  // namespace ignix::testing
