// PanelEnvironment: what a process of the panel finds around it, private to one test (or one
// benchmark run): a registry root (KORVEL_REGISTRY_ROOT), a folder for its named pipes
// (KORVEL_PIPE_DIR), and, on demand, the stand-in panel service serving that registry's pipe.
// Helpers the test starts inherit the variables.
#pragma once

#include "korvel/registry/Registry.h"
#include "korvel/testing/ChildProcess.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvel::testing {

class PanelEnvironment {
 public:
  // The panel's configuration key (HKEY_LOCAL_MACHINE, 32-bit view).
  static constexpr const char* kConfigKey = "SOFTWARE\\Korvel\\Zem Config\\Config";

  // A fresh folder "<temp>/<prefix>-<pid>-<random>" holding "registry" and "pipes"; sets
  // KORVEL_REGISTRY_ROOT and KORVEL_PIPE_DIR to them. Throws std::runtime_error when the
  // folders cannot be made.
  explicit PanelEnvironment(const std::string& prefix);
  // Stops the service, unsets both variables and removes the folder.
  ~PanelEnvironment();
  PanelEnvironment(const PanelEnvironment&) = delete;
  PanelEnvironment& operator=(const PanelEnvironment&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path registryRoot() const { return dir_ / "registry"; }
  std::filesystem::path pipeDir() const { return dir_ / "pipes"; }

  // Empties the registry: what a fresh environment starts with, for a suite that keeps one
  // environment (and its pipe) for all its tests.
  void clearRegistry();

  // A value under HKEY_LOCAL_MACHINE in the 32-bit view, of `key` (by default the panel's
  // configuration key). Throws std::runtime_error with the registry's code on failure.
  void setString(const std::string& name, const std::string& text,
                 const std::string& key = kConfigKey);
  void setDword(const std::string& name, std::uint32_t value, const std::string& key = kConfigKey);
  void setRaw(const std::string& name, const korvel::registry::RawValue& value,
              const std::string& key = kConfigKey);

  // The stand-in's configuration file (dir()/"service.conf"): "setting NAME=value",
  // "password NAME=value", ... lines; see korvel_panel_service(1).
  std::filesystem::path serviceConfig() const { return dir_ / "service.conf"; }
  void writeServiceConfig(const std::string& text);
  // The name of the pipe the service listens on ("zem<pid>"), in pipeDir().
  const std::string& pipe() const { return pipe_; }

  // Starts the stand-in (ending one still running) on serviceConfig() (an empty one when none
  // was written), with `switches` after "--config <file> --pipe <pipe> --exit-on-eof", after
  // registering pipe() as the panel's "zempipe". Returns once it listens (true); a stand-in that
  // does not come up is a failure of the running test (false), and service() then holds what
  // was started.
  bool startService(const std::vector<std::string>& switches = {});
  // The running stand-in; null before startService() and after stopService().
  ChildProcess* service() const { return service_.get(); }
  void stopService() { service_.reset(); }

 private:
  std::filesystem::path dir_;
  std::string pipe_;
  std::unique_ptr<ChildProcess> service_;
};

}  // namespace korvel::testing
