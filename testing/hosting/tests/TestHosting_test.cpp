// The test hosting's own effects: scripts run as real processes with exactly the request's
// variables, nothing else open and a group of their own; a script past its limit dies with its
// children; hostile images and names are refused; databases are real and go again.
#include "korvel/hosting/TestHosting.h"

#include "korvel/hosting/ScriptRunner.h"
#include "korvel/testing/OdbcConnection.h"
#include "korvel/testing/ProbeRecord.h"
#include "korvel/testing/ScratchDatabase.h"
#include "korvel/testing/TestDb.h"
#include "xib/Hosting/Exception.h"
#include "xib/Hosting/ResourceTypes.h"

#include <archive.h>
#include <archive_entry.h>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvel::hosting::ShellEnvironment;

// One entry for writeZip. For a symlink, data holds the link's target instead of file content, and
// mode is not used.
struct Member {
  std::string path;
  std::string data;
  unsigned mode = 0644;
  bool symlink = false;
};

// Entry paths go into the archive exactly as given, so a test can build an image with a name like
// "../escaped". The function has to return void because ASSERT_EQ leaves it with a plain return.
void writeZip(const std::string& path, const std::vector<Member>& members) {
  struct archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  ASSERT_EQ(ARCHIVE_OK, archive_write_open_filename(zip, path.c_str()));
  for (const Member& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    if (member.symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      // The target is part of the entry itself, so no archive_write_data call follows the header
      // as it does for a regular file.
      archive_entry_set_symlink(entry, member.data.c_str());
      archive_entry_set_perm(entry, 0777);
      archive_write_header(zip, entry);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, member.mode);
      // The size has to be on the entry before its header is written, since the data that follows
      // is written against it.
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
      archive_write_header(zip, entry);
      archive_write_data(zip, member.data.data(), member.data.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory, without which the file cannot be read as a
  // complete archive.
  archive_write_close(zip);
  archive_write_free(zip);
}

// Gives an empty string for an empty file and also for one that cannot be opened. Binary mode
// keeps the probe executable's bytes intact when it is packed into the image.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Signal 0 delivers nothing and only asks whether the pid exists. A zombie still exists by that
// test, so the state in /proc decides whether it has ended.
bool goneOrZombie(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself contain spaces or parentheses, so the
  // search is for the last one. In "123 (sh) Z 1", the state letter is two characters after it.
  // With no line to read, the process went between the two checks.
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// Gives each test its own work directory, a broker rooted in it and a provisioned environment with
// the same small image deployed. A derived fixture changes the time limit by overriding
// timeLimit().
class ShellEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvel-hosting-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so pattern must be a writable array and work is
    // copied from it only afterwards.
    ASSERT_NE(nullptr, mkdtemp(pattern));
    work = pattern;
    korvel::hosting::ShellLimits limits;
    // The override takes effect because SetUp runs on the finished object; a call from the
    // fixture's constructor would get the base value.
    limits.timeLimit = timeLimit();
    limits.termGrace = std::chrono::milliseconds(300);
    // Far below the 100000 bytes the noisy script prints, so that script is certain to reach the
    // cap.
    limits.outputCap = 4096;
    broker = boost::make_shared<korvel::hosting::EnvironmentBroker>(work + "/hosting", limits);
    Xib::Provision::ResourceConfiguration configuration;
    configuration.resourceType = Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE;
    resource = broker->newResource(configuration);
    ASSERT_TRUE(resource);
    resource->provision(configuration, std::string("consumer"));
    // Both pointers share one object: resource is used for provisioning and unprovisioning,
    // environment for the shell calls.
    environment = boost::dynamic_pointer_cast<ShellEnvironment>(resource);
    // The probe is started as a program and needs its execute bits; the others keep 0644 and are
    // run through a language. The sleeper records its background child's pid in child.pid, then
    // outlasts the short limit itself.
    writeZip(work + "/image.zip",
             {{"scripts/probe", readAll(KORVEL_PROCESS_PROBE), 0755},
              {"scripts/sleeper", "sleep 30 & echo $! > child.pid\nsleep 30\n"},
              {"scripts/noisy", "head -c 100000 /dev/zero | tr '\\0' x\necho done >&2\n"},
              {"htdocs/index.php", "<?php echo 1;"}});
    environment->deployImage(work + "/image.zip", "ZIP");
  }
  void TearDown() override { fs::remove_all(work); }

  // Wide enough for a spawn on a loaded machine; the limit's own test asks for a short one.
  virtual std::chrono::milliseconds timeLimit() const { return std::chrono::seconds(30); }

  // The second argument contains a space, so a command line that was split again on the way would
  // show up as three arguments.
  Xib::Hosting::Code request(const std::string& script, const std::string& language) {
    Xib::Hosting::Code code;
    code.fileName = script;
    code.language = language;
    code.methodName = "install";
    Xib::Util::SharedModifiableList<std::string> arguments;
    arguments.push_back("install");
    arguments.push_back("two words");
    code.arguments = arguments;
    return code;
  }

  std::string work;
  boost::shared_ptr<korvel::hosting::EnvironmentBroker> broker;
  boost::shared_ptr<Xib::Hosting::Resource> resource;
  boost::shared_ptr<ShellEnvironment> environment;
};

TEST_F(ShellEnvironmentTest, AScriptSeesExactlyTheRequestAndNothingElse) {
  ::setenv("KORVEL_LEAK_CHECK", "inherited", 1);
  Xib::Hosting::Code code = request("probe", "");
  code.binaryExecutable = true;
  const std::string record = work + "/probe.rec";
  code.environment.insert("PROBE_RECORD", record);
  // Quotes and a newline would be altered if the value passed through a shell or a line-based
  // file; it has to arrive byte for byte.
  code.environment.insert("SETTINGS_title", "Hello \"world\"\nsecond line");
  code.environment.insert("DB_main_PASSWORD", "s3cret");
  // The request's PATH must not win: the expected set below has /usr/bin:/bin in its place.
  code.environment.insert("PATH", "/attacker/bin");
  const Xib::Hosting::CodeExecutionResult result = environment->executeCode(code);
  ::unsetenv("KORVEL_LEAK_CHECK");
  ASSERT_TRUE(result.successful) << result.errorStream;
  EXPECT_EQ("0", result.returnValue);

  const korvel::process::testing::ProbeRecord probe =
      korvel::process::testing::ProbeRecord::read(record);
  ASSERT_TRUE(probe.found);
  // Compared as whole sets, so the order is free but a missing variable fails the test just as an
  // extra one does, such as KORVEL_LEAK_CHECK set above.
  const std::set<std::string> expected = {"PROBE_RECORD=" + record,
                                          "SETTINGS_title=Hello \"world\"\nsecond line",
                                          "DB_main_PASSWORD=s3cret",
                                          "PATH=/usr/bin:/bin",
                                          "LANG=C.UTF-8",
                                          "TMPDIR=" + environment->directory() + "/tmp",
                                          "HOME=" + environment->directory() + "/home"};
  EXPECT_EQ(expected, std::set<std::string>(probe.env.begin(), probe.env.end()));
  EXPECT_EQ("0,1,2", probe.fds);
  // The deploy directory is resolved first, so a symlink on the way to it does not make the same
  // directory compare as different.
  EXPECT_EQ(fs::canonical(environment->deployDirectory()).string(), probe.cwd);
  // A pid equal to its group id means the script leads its own process group, so a signal to that
  // group reaches its children and not the test.
  EXPECT_EQ(probe.pid, probe.pgid);
  // A signal mask survives exec, so anything blocked in the starting process would otherwise stay
  // blocked in the script.
  EXPECT_EQ("", probe.blocked);
  EXPECT_EQ((std::vector<std::string>{environment->deployDirectory() + "/scripts/probe", "install",
                                      "two words"}),
            probe.args);
}

// 700 ms is well short of the sleeper's 30 seconds, so the limit ends that script and not its own
// exit.
class ShellEnvironmentLimitTest : public ShellEnvironmentTest {
 protected:
  std::chrono::milliseconds timeLimit() const override { return std::chrono::milliseconds(700); }
};

TEST_F(ShellEnvironmentLimitTest, AScriptPastItsLimitIsKilledWithItsChildren) {
  const auto start = std::chrono::steady_clock::now();
  const Xib::Hosting::CodeExecutionResult result =
      environment->executeCode(request("sleeper", "sh"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.successful);
  // Signal 15 is SIGTERM: the sleeper does not catch it, so it ends on that and needs no SIGKILL.
  EXPECT_EQ("killed by signal 15", result.returnValue);
  EXPECT_NE(std::string::npos, result.errorStream.find("time limit of 700 ms exceeded"));
  // Generous for a loaded machine, yet half of the sleeper's 30 seconds, so a run that merely
  // waited for the script would fail here.
  EXPECT_LT(took, std::chrono::seconds(15));
  // The script's working directory is the deploy directory, so its relative child.pid lands there.
  // stoi stops at the newline echo added.
  const pid_t child = std::stoi(readAll(environment->deployDirectory() + "/child.pid"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!goneOrZombie(child) && std::chrono::steady_clock::now() < until) ::usleep(20000);
  // The child's end is not synchronous with executeCode's return, so the loop above polls every 20
  // ms for up to 5 seconds before this verdict.
  EXPECT_TRUE(goneOrZombie(child));
}

TEST_F(ShellEnvironmentTest, OutputIsCappedAndFailuresAreResults) {
  const Xib::Hosting::CodeExecutionResult noisy = environment->executeCode(request("noisy", "sh"));
  EXPECT_TRUE(noisy.successful);
  // Of the 100000 bytes printed, the first 4096 are kept, and going past the cap does not make the
  // run a failure.
  EXPECT_EQ(std::string(4096, 'x'), noisy.outputStream);
  // The script prints this only after the whole flood has been written, so it shows that output
  // past the cap neither blocked nor ended the script.
  EXPECT_EQ("done\n", noisy.errorStream);

  struct Case {
    std::string name, script, language, error;
  };
  const std::vector<Case> cases = {
      {"missing script", "absent", "sh", ""},
      {"path in the name", "../scripts/noisy", "sh", "refused script name"},
      {"absolute name", "/bin/true", "sh", "refused script name"},
      {"unknown language", "noisy", "cobol", "unsupported script language: cobol"},
  };
  for (const Case& c : cases) {
    const Xib::Hosting::CodeExecutionResult result =
        environment->executeCode(request(c.script, c.language));
    EXPECT_FALSE(result.successful) << c.name;
    // An empty error means that only the failure is checked, as for the missing script.
    if (!c.error.empty()) {
      EXPECT_EQ(c.error, result.errorStream) << c.name;
    }
  }
  Xib::Hosting::Code bad = request("noisy", "sh");
  // Environment entries are "name=value" strings, so this one would become "A=B=x" and be read as
  // A with the value "B=x". A name containing "=" therefore has to fail.
  bad.environment.insert("A=B", "x");
  EXPECT_FALSE(environment->executeCode(bad).successful);
}

// Covers archive entries, file paths and resource ids, each with a name that would lead outside
// the place it belongs to.
TEST_F(ShellEnvironmentTest, HostileImagesAndPathsAreRefused) {
  const std::vector<std::pair<std::string, std::vector<Member>>> images = {
      {"dot-dot", {{"../escaped", "x"}}},
      {"absolute", {{"/tmp/escaped-korvel", "x"}}},
      {"symlink", {{"scripts/link", "/etc", 0777, true}}},
  };
  for (const auto& image : images) {
    const std::string zip = work + "/" + image.first + ".zip";
    writeZip(zip, image.second);
    EXPECT_THROW(environment->deployImage(zip, "ZIP"), Xib::Hosting::Exception) << image.first;
  }
  // The exception alone does not show that nothing was written before it, so the targets are
  // checked too.
  EXPECT_FALSE(fs::exists(environment->directory() + "/escaped"));
  EXPECT_FALSE(fs::exists("/tmp/escaped-korvel"));
  EXPECT_THROW(environment->getFile("../../x"), Xib::Hosting::Exception);
  EXPECT_THROW(environment->putFile("/etc/x", "y"), Xib::Hosting::Exception);
  // The counterpart to the refusals: a plain relative name must still be written and read back.
  environment->putFile("note.txt", "hi");
  EXPECT_EQ("hi", environment->getFile("note.txt"));

  // Ids are GUIDs this hosting made: nothing else reaches a path.
  EXPECT_FALSE(broker->resourceExists("../hosting"));
  EXPECT_TRUE(broker->resourceExists(environment->id()));
  EXPECT_THROW(broker->getResource("..", boost::none), Xib::Hosting::Exception);
  resource->unprovision(boost::none);
  // The fixture still holds the object here, so the answer has to come from the broker's view of
  // the resource, not from the object's lifetime.
  EXPECT_FALSE(broker->resourceExists(environment->id()));
}

TEST(DatabaseBrokerTest, DatabasesAreRealAndGoAgain) {
  const korvel::testing::TestDb& db = korvel::testing::TestDb::get();
  // Holds the brokers' records, apart from the databases they create, which is how separate broker
  // objects can find the same resource.
  korvel::testing::ScratchDatabase state("hoststate");
  korvel::hosting::DatabaseServer server{db.host(), std::to_string(db.port()),
                                         db.connectionString(""), state.connectionString(), ""};
  korvel::hosting::DatabaseBroker broker(server);
  Xib::Provision::ResourceConfiguration configuration;
  configuration.resourceType = Xib::Hosting::DATABASE_RESOURCE_TYPE;
  const auto resource = broker.newResource(configuration);
  const auto database = boost::dynamic_pointer_cast<Xib::Hosting::Database>(resource);
  ASSERT_TRUE(database);
  database->provision(configuration, boost::none);

  // A second broker (as in another process) finds it by id.
  korvel::hosting::DatabaseBroker other(server);
  ASSERT_TRUE(other.resourceExists(database->id()));
  const auto again =
      boost::dynamic_pointer_cast<Xib::Hosting::Database>(other.getResource(database->id(), {}));
  // The second broker shares only the server settings with the first, so an equal password must
  // have come from the stored record.
  EXPECT_EQ(database->password(), again->password());
  // One that reaches the table over its admin connection alone finds the same record.
  korvel::hosting::DatabaseServer single = server;
  single.stateDatabase = state.name();
  korvel::hosting::DatabaseBroker oneConnection(single);
  ASSERT_TRUE(oneConnection.resourceExists(database->id()));
  EXPECT_EQ(database->password(), boost::dynamic_pointer_cast<Xib::Hosting::Database>(
                                      oneConnection.getResource(database->id(), {}))
                                      ->password());

  // The account reaches its database and no other.
  const std::string own = "DRIVER={" + std::string(korvel::testing::TestDb::kUnicodeDriver) +
                          "};SERVER=" + db.host() + ";PORT=" + std::to_string(db.port()) +
                          ";DATABASE=" + database->name() + ";UID=" + database->login() +
                          ";PWD=" + database->password();
  {
    korvel::testing::OdbcConnection session(own);
    session.execute("CREATE TABLE t (n INT)");
    session.execute("INSERT INTO t VALUES (7)");
    // The table is to be created in the state database, which exists, so the failure comes from
    // the account's rights and not from a missing name.
    EXPECT_THROW(session.execute("CREATE TABLE `" + state.name() + "`.x (n INT)"),
                 std::runtime_error);
  }
  const std::string backup = database->createBackup();
  korvel::testing::OdbcConnection(own).execute("DELETE FROM t");
  database->restoreBackup(backup);
  // The table held 7 at the backup and was emptied after it. The query reads 7 only if the restore
  // brought the row back, since queryInt has no row to read otherwise.
  EXPECT_EQ(7, korvel::testing::OdbcConnection(own).queryInt("SELECT n FROM t"));
  // A backup name that is not one must be refused with the hosting's exception.
  EXPECT_THROW(database->restoreBackup("x`; DROP DATABASE mysql; --"), Xib::Hosting::Exception);

  database->unprovision(boost::none);
  korvel::testing::OdbcConnection admin(db.connectionString(""));
  // The trailing % also counts databases whose names merely start with this one, so leftovers
  // under a longer name are found as well.
  EXPECT_EQ(0, admin.queryInt("SELECT COUNT(*) FROM information_schema.schemata WHERE "
                              "schema_name LIKE '" +
                              database->name() + "%'"));
  EXPECT_EQ(0, admin.queryInt("SELECT COUNT(*) FROM mysql.user WHERE user = '" + database->login() +
                              "'"));
  EXPECT_FALSE(broker.resourceExists(database->id()));
  EXPECT_FALSE(broker.resourceExists("' OR '1'='1"));
}

TEST(ScriptRunnerTest, ExitStatusAndSignalsAreReported) {
  korvel::hosting::RunLimits limits;
  // Shorter than the 30-second sleep in the last case: a run that waited for that child to release
  // the output would time out and fail the timedOut check.
  limits.timeLimit = std::chrono::seconds(20);
  struct Case {
    std::string name, script;
    bool exited;
    int code;  // the exit code, or the signal's number
    std::string output;
  };
  const std::vector<Case> cases = {
      {"exit code", "echo out; exit 4", true, 4, "out\n"},
      {"signal", "kill -9 $$", false, 9, ""},
      // Its end comes after its output's: the run waits for the end, not for more output.
      {"output closed first", "echo early; exec >&- 2>&-; sleep 0.2; exit 5", true, 5, "early\n"},
      // A child of its own still holds the output: the program's end ends the run (and the
      // child with its group), not the output's.
      {"output held by a child", "echo held; sleep 30 & exit 6", true, 6, "held\n"},
  };
  for (const Case& c : cases) {
    const auto result = korvel::hosting::runProgram({"/bin/sh", "-c", c.script},
                                                    {"PATH=/usr/bin:/bin"}, "/", limits);
    EXPECT_EQ(c.exited, result.exited) << c.name;
    // Only one of the two numbers applies to a case: "exit 4" is checked against exitCode, while
    // "kill -9 $$", where the shell kills itself, is checked against signal.
    EXPECT_EQ(c.code, c.exited ? result.exitCode : result.signal) << c.name;
    EXPECT_EQ(c.output, result.output) << c.name;
    EXPECT_FALSE(result.timedOut) << c.name;
  }
  // A program that cannot be started gives no result at all but an exception, unlike one that
  // starts and then fails.
  EXPECT_THROW(korvel::hosting::runProgram({"/no/such/program"}, {}, "/", limits),
               std::runtime_error);
}

}  // namespace
