// A scratch product root with the stand-in panel service serving it, for the launcher's tests.
#pragma once

#include "korvel/testing/PanelEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ignix::testing {

namespace fs = std::filesystem;

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_ = std::make_unique<korvel::testing::PanelEnvironment>("ignix");
    dir_ = panel_->dir();
    root_ = dir_ / "root";
    fs::create_directories(root_ / "admin" / "engine");
    // Entries for the system log land nowhere.
    setenv("KORVEL_SYSLOG_SOCKET", (dir_ / "no-syslog").c_str(), 1);
    config_ = {"setting PRODUCT_ROOT_D=" + root_.string()};
  }
  void TearDown() override { panel_.reset(); }

  void setValue(const std::string& name, const std::string& text) { panel_->setString(name, text); }
  void setDword(const std::string& name, std::uint32_t value) { panel_->setDword(name, value); }
  // A value of the panel's configuration key.
  void setRaw(const std::string& name, const korvel::registry::RawValue& value) {
    panel_->setRaw(name, value);
  }

  // Starts the stand-in with config_ and the switches; waits until it listens.
  void startService(const std::vector<std::string>& switches = {}) {
    std::string config;
    for (const std::string& line : config_) config += line + "\n";
    panel_->writeServiceConfig(config);
    ASSERT_TRUE(panel_->startService(switches));
  }

  // A file with the content and mode.
  static void writeFile(const fs::path& path, const std::string& content, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, mode);
  }

  fs::path engine() const { return root_ / "admin" / "engine" / "php"; }

  std::unique_ptr<korvel::testing::PanelEnvironment> panel_;
  fs::path dir_;
  fs::path root_;
  std::vector<std::string> config_;
};

}  // namespace ignix::testing
