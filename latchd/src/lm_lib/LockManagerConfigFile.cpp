// Loading of the configuration file "latchd.ini" into the process configuration.
#include "ConfigState.h"
#include "korvel/registry/Registry.h"
#include "latchd/LockManagerConfig.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <mutex>
#include <shared_mutex>

namespace latchd {

namespace {

const char kRootValue[] = "PRODUCT_ROOT_D";

std::string joinPath(std::string left, const char* right) {
  // An empty left side gets no separator, so the result stays relative.
  if (!left.empty() && left.back() != '/' && left.back() != '\\' && left.back() != ':') left += '/';
  return left + right;
}

}  // namespace

// A failed read and an empty value look the same to the caller: both give an empty string.
std::string readRegistryValue(const std::string& keyPath, const std::string& name) {
  std::string value;
  if (korvel::registry::readString(korvel::registry::Hive::LocalMachine, keyPath, name, value) !=
      korvel::registry::kSuccess)
    return std::string();
  return value;
}

std::string LockManagerConfig::defaultConfigPath() {
  std::string path = readRegistryValue(korvel::registry::kPanelConfigKey, kRootValue);
  // Without a root value this yields the relative "admin/conf/latchd.ini", which load() then
  // declines to read.
  for (const char* part : {"admin", "conf", "latchd.ini"}) path = joinPath(path, part);
  return path;
}

void LockManagerConfig::load() {
  ConfigState& state = ConfigState::instance();
  std::string path;
  bool isDefault = false;
  {
    std::shared_lock<boost::shared_mutex> lock(state.mutex);
    const std::string fallback = defaultConfigPath();
    auto section = state.tree.get_child_optional(Path("arg", '/'));
    auto node = section ? section->get_child_optional(Path("config_file", '/')) : boost::none;
    isDefault = !node;
    path = node ? node->data() : fallback;
  }
  // Only the default must be absolute; a path set as arg.config_file is used as given, even a
  // relative one.
  if (isDefault && (path.empty() || path[0] != '/')) return;
  // Called after the shared lock's block has ended: loadFile() takes the same mutex exclusively
  // and would otherwise wait for its own caller.
  loadFile(path);
}

void LockManagerConfig::loadFile(const std::string& path) {
  if (path.empty()) return;
  const boost::filesystem::file_status status = boost::filesystem::status(path);
  if (!boost::filesystem::exists(status)) return;

  boost::property_tree::ptree fromFile;
  // Parsed into a separate tree before the lock is taken: a malformed file throws with the
  // settings untouched, and no reader waits for the disk.
  boost::property_tree::ini_parser::read_ini(path, fromFile);

  ConfigState& state = ConfigState::instance();
  std::unique_lock<boost::shared_mutex> lock(state.mutex);
  // May precede the merge because the exclusive lock keeps readers out until both are done.
  state.generation.fetch_add(1, std::memory_order_release);
  mergeTree(state.tree, fromFile);
  // An installer may quote a directory that holds blanks.
  auto shm = state.tree.get_child_optional(Path("shm", '/'));
  auto dir = shm ? shm->get_child_optional(Path("flock_dir", '/')) : boost::none;
  if (dir) {
    const std::string text = dir->data();
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      dir->put_value(text.substr(1, text.size() - 2));
  }
}

// Adds what is missing and never overwrites, so values set earlier win over the file. If the
// target has shm.owner and the file has shm.owner and shm.group, only shm.group is taken.
void LockManagerConfig::mergeTree(boost::property_tree::ptree& target,
                                  const boost::property_tree::ptree& source) {
  for (const auto& entry : source) {
    // find() takes the first entry of a name and never splits a name at its dots.
    auto existing = target.find(entry.first);
    if (existing != target.not_found()) {
      mergeTree(existing->second, entry.second);
    } else {
      // Copies the whole subtree, so a section new to the target arrives with all its keys.
      target.push_back(entry);
    }
  }
}

}  // namespace latchd
