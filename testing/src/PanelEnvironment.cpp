/*
 * Gives a test a private registry root, pipe folder and panel service, and removes them at the
 * end. The constructor makes the folders and publishes their paths in environment variables; the
 * setters then write registry values, and startService launches the child process on this object's
 * pipe. The variables belong to the whole process, so only one such object should live at a time.
 */
#include "korvel/testing/PanelEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korvel::testing {

namespace fs = std::filesystem;
namespace kr = korvel::registry;

// The pid and a random number keep the folders of parallel or repeated runs apart.
PanelEnvironment::PanelEnvironment(const std::string& prefix)
    : dir_(fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(std::random_device{}()))),
      pipe_("zem" + std::to_string(::getpid())) {
  std::error_code ec;
  fs::create_directories(registryRoot(), ec);
  if (!ec) fs::create_directories(pipeDir(), ec);
  if (ec) throw std::runtime_error("cannot make " + dir_.string() + ": " + ec.message());
  ::setenv("KORVEL_REGISTRY_ROOT", registryRoot().c_str(), 1);
  ::setenv("KORVEL_PIPE_DIR", pipeDir().c_str(), 1);
}

PanelEnvironment::~PanelEnvironment() {
  // The service goes first, while the folders it works with still exist.
  service_.reset();
  ::unsetenv("KORVEL_REGISTRY_ROOT");
  ::unsetenv("KORVEL_PIPE_DIR");
  // Errors are collected here and dropped, as a destructor must not throw.
  std::error_code ec;
  // A test may have left folders without write permission for its own reasons.
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir_, ec);
}

void PanelEnvironment::clearRegistry() {
  std::error_code ec;
  fs::remove_all(registryRoot(), ec);
  if (!ec) fs::create_directories(registryRoot(), ec);
  if (ec) throw std::runtime_error("cannot empty " + registryRoot().string() + ": " + ec.message());
}

void PanelEnvironment::setRaw(const std::string& name, const kr::RawValue& value,
                              const std::string& key) {
  kr::Key k;
  long rc = kr::Key::create(kr::Hive::LocalMachine, key, kr::View::Wow64_32, k);
  // Runs only if the key was opened, so `rc` holds the code of the first step that failed.
  if (rc == kr::kSuccess) rc = k.setValue(name, value);
  if (rc != kr::kSuccess) {
    throw std::runtime_error("cannot set " + key + "\\" + name + ": registry code " +
                             std::to_string(rc));
  }
}

void PanelEnvironment::setString(const std::string& name, const std::string& text,
                                 const std::string& key) {
  kr::RawValue v;
  v.type = kr::REG_SZ;
  v.data.assign(text.begin(), text.end());
  // REG_SZ data carries its terminating zero: "ab" is stored as 61 62 00.
  v.data.push_back(0);
  setRaw(name, v, key);
}

void PanelEnvironment::setDword(const std::string& name, std::uint32_t value,
                                const std::string& key) {
  kr::RawValue v;
  v.type = kr::REG_DWORD;
  // Lowest byte first, as REG_DWORD is little-endian: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  setRaw(name, v, key);
}

void PanelEnvironment::writeServiceConfig(const std::string& text) {
  std::ofstream out(serviceConfig(), std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing before the test brings out write errors that would otherwise pass unnoticed when the
  // stream closes.
  if (!out.flush()) throw std::runtime_error("cannot write " + serviceConfig().string());
}

bool PanelEnvironment::startService(const std::vector<std::string>& switches) {
  // Drops an earlier service before a new one is started on the same pipe name.
  service_.reset();
  if (!fs::exists(serviceConfig())) writeServiceConfig("");
  setString("zempipe", pipe_);
  std::vector<std::string> args = {"--config", serviceConfig().string(), "--pipe", pipe_,
                                   "--exit-on-eof"};
  args.insert(args.end(), switches.begin(), switches.end());
  service_ = std::make_unique<ChildProcess>(KORVEL_PANEL_SERVICE, args);
  // "ready <path>" once it listens.
  const std::string line = service_->readLine(20000);
  // True only when the line starts with "ready ", not when the word occurs later in it.
  if (line.rfind("ready ", 0) == 0) return true;
  ADD_FAILURE() << "the stand-in panel service: " << line;
  return false;
}

}  // namespace korvel::testing
