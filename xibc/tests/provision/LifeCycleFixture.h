// The fixture of the life-cycle tests that play operations in processes of their own (the
// provisioning helper), kill them and look at what they left: the helper's processes, the
// sample package's held scripts, the registry's marks and rows, the hosting's deployments.
#pragma once

#include "korvel/testing/ChildProcess.h"
#include "provision/ProvisionFixture.h"
#include "xib/Provision/Application.h"
#include "xib/Registry/Application.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace xibtest {

namespace fs = std::filesystem;
using Xib::Provision::Application;

// This host's name, as marks record it.
inline std::string thisHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

inline std::string configurationFile(xibtest::ScratchRegistry& registry) {
  const auto p = registry.parameters();
  std::string path = ::testing::TempDir() + "xib_marks_" + std::to_string(getpid()) + ".xml";
  std::ofstream(path) << "<XibRegistry><Database><DriverLibrary>" << p.at("DriverLibrary")
                      << "</DriverLibrary><Host>" << p.at("Host") << "</Host><Port>" << p.at("Port")
                      << "</Port><Name>" << p.at("Database") << "</Name><LoginName>"
                      << p.at("UserName") << "</LoginName><LoginPassword>" << p.at("Password")
                      << "</LoginPassword></Database></XibRegistry>";
  return path;
}

// What xib-registry-marks says (its output and errors together), and its exit status.
struct MarksRun {
  int status = -1;
  std::string said;
};
inline MarksRun runMarks(const std::vector<std::string>& args) {
  std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", XIB_REGISTRY_MARKS};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  korvel::testing::ChildProcess marks("/bin/sh", shellArgs);
  MarksRun run;
  for (std::string line = marks.readLine(); line != "<eof>" && line != "<timeout>";
       line = marks.readLine()) {
    run.said += line + "\n";
  }
  run.status = marks.finish();
  return run;
}

class LifeCycleFixture : public ProvisionFixture {
 protected:
  // The helper running `operation`; started through the command `through` when given (its
  // program first, the helper and its arguments after).
  std::unique_ptr<korvel::testing::ChildProcess> helper(
      const std::vector<std::string>& operation, const std::vector<std::string>& through = {}) {
    std::vector<std::string> args = {registry.name(), work + "/repository", package.getUID(),
                                     packageConfiguration.getUID(), work + "/hosting"};
    args.insert(args.end(), operation.begin(), operation.end());
    std::string program = XIB_PROVISION_HELPER;
    if (!through.empty()) {
      args.insert(args.begin(), program);
      args.insert(args.begin(), through.begin() + 1, through.end());
      program = through.front();
    }
    auto child = std::make_unique<korvel::testing::ChildProcess>(program, args);
    EXPECT_EQ("ready", child->readLine());
    return child;
  }

  // The deployment directory whose script created "held", once one did (bounded wait).
  std::string waitForHeldScript() {
    for (int i = 0; i < 1200; ++i) {
      if (fs::exists(work + "/hosting")) {
        for (const auto& entry : fs::recursive_directory_iterator(work + "/hosting")) {
          if (entry.path().filename() == "held") return entry.path().parent_path().string();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no script reached its hold";
    return std::string();
  }

  // Lets a held script (of a killed process) end, and forgets its hold.
  static void release(const std::string& directory) {
    if (directory.empty()) return;
    std::ofstream(directory + "/release").close();
    fs::remove(directory + "/held");
  }

  // Calls of `command` in every calls.log of the hosting.
  int scriptCalls(const std::string& command) { return loggedLines("CALL " + command); }

  // Lines starting with `prefix` in every calls.log of the hosting ("CALL " for the
  // configuration script, "BACKUP " for the backup script).
  int loggedLines(const std::string& prefix) {
    int count = 0;
    if (!fs::exists(work + "/hosting")) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(work + "/hosting")) {
      if (entry.path().filename() != "calls.log") continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) ++count;
      }
    }
    return count;
  }

  std::string onlyResourceUID() {
    const auto rows = registry.queryRows(
        "SELECT o.uid FROM xib_resource r JOIN xib_registry_object o ON o.id = "
        "r.registry_object_id WHERE r.parent_resource_id IS NULL AND r.app_id IS NOT NULL");
    EXPECT_EQ(1u, rows.size());
    return rows.empty() ? std::string() : rows[0][0];
  }

  std::int64_t registryObjects() {
    return registry.queryInt(
        "SELECT COUNT(*) FROM xib_registry_object WHERE type <> 'xib.package'"
        " AND type <> 'xib.package_configuration'");
  }

  std::int64_t marks() {
    return registry.queryInt("SELECT COUNT(*) FROM xib_application WHERE op_name IS NOT NULL");
  }
  std::string markName() {
    const auto rows = registry.queryRows("SELECT op_name FROM xib_application");
    return rows.size() == 1 ? rows[0][0] : std::string("(") + std::to_string(rows.size()) + ")";
  }

  // Hello 2.0: 1.1 without its database, an upgrade of 1.1.
  Xib::Registry::Package importHello20() {
    const std::string dir = work + "/hello-2.0";
    fs::copy(XIB_HELLO_SOURCE_1_1, dir, fs::copy_options::recursive);
    std::ifstream in(dir + "/APP-META.xml");
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string descriptor = text.str();
    auto replace = [&descriptor](const std::string& from, const std::string& to) {
      const std::size_t at = descriptor.find(from);
      ASSERT_NE(std::string::npos, at) << from;
      descriptor.replace(at, from.size(), to);
    };
    replace("<version>1.1</version>", "<version>2.0</version>");
    replace("version = '1.0' and release = '1'", "version = '1.1' and release = '1'");
    replace("        <setting id=\"instance_no\"",
            "        <setting id=\"retention\" type=\"integer\" default-value=\"30\">\n"
            "          <name>Retention</name>\n        </setting>\n"
            "        <setting id=\"instance_no\"");
    const std::size_t begin = descriptor.find("      <db:db>");
    const std::string end = "</db:db>\n";
    descriptor.erase(begin, descriptor.find(end) + end.size() - begin);
    std::ofstream(dir + "/APP-META.xml", std::ios::trunc) << descriptor;
    // 2.0 needs no database: its scripts skip the database's step when given none.
    std::ifstream script(dir + "/scripts/configure");
    std::stringstream body;
    body << script.rdbuf();
    script.close();
    std::string configure = body.str();
    const std::string drop = "    database \"DROP TABLE IF EXISTS greeting;\"\n";
    const std::size_t dropAt = configure.find(drop);
    EXPECT_NE(std::string::npos, dropAt);
    if (dropAt != std::string::npos) {
      configure.replace(dropAt, drop.size(),
                        "    [ -z \"${DB_main_HOST:-}\" ] || database \"DROP TABLE IF EXISTS "
                        "greeting;\"\n");
    }
    std::ofstream(dir + "/scripts/configure", std::ios::trunc) << configure;
    const std::string zip = dir + ".zip";
    const std::string pack = "cd '" + dir + "' && '" + XIB_CMAKE + "' -E tar cf '" + zip +
                             "' --format=zip APP-META.xml scripts htdocs";
    EXPECT_EQ(0, std::system(pack.c_str()));
    return facade.importPackage(zip);
  }

  static std::map<std::string, std::string> environmentOf(const Xib::Hosting::Code& code) {
    std::map<std::string, std::string> result;
    for (const auto& entry : code.environment) result[entry.first] = entry.second;
    return result;
  }

  Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> titled(
      Application& application, const std::string& title) {
    Xib::Controller::Setting setting = application.settings()["title"].clone();
    setting.setValue(title);
    Xib::Util::SharedModifiableMap<std::string, Xib::Controller::Setting> map;
    map.insert("title", setting);
    return map;
  }

  // The deployment directory of the only application (where its calls.log is).
  std::string deployment() {
    for (const auto& entry : fs::recursive_directory_iterator(work + "/hosting")) {
      if (entry.path().filename() == "calls.log") return entry.path().parent_path().string();
    }
    return std::string();
  }
};

}  // namespace xibtest
