/*
 * Implements two kinds of resource behind the Xib hosting interfaces: a private directory tree in
 * which scripts run, and a MariaDB database with its own login. A broker first hands out an object
 * with a new id; the directories, or the record, database and accounts, come into being when
 * provision is called. Later the broker rebuilds such an object from its id, using the directory
 * on disk or a row of its state table. Scripts pass name and environment checks before runProgram
 * starts them, and SQL passes through onConnection, which runs one statement at a time on kept
 * connections. Paths and SQL are put together as text, so ids and generated names must keep to
 * their narrow character sets.
 */
#include "korvel/hosting/TestHosting.h"

#include "korvel/crypto/Random.h"
#include "korvel/hosting/ScriptRunner.h"
#include "korvel/testing/OdbcConnection.h"
#include "xib/Hosting/Exception.h"
#include "xib/Hosting/ResourceTypes.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using Xib::Hosting::Exception;

namespace korvel::hosting {

namespace {

// Returns exactly count lowercase hex digits, at most 64. An odd count rounds the bytes up and
// cuts the surplus digit: 7 digits take 4 bytes, which give 8 digits, and the last is dropped.
std::string randomHex(std::size_t count) {
  unsigned char bytes[32];
  if (count > 2 * sizeof bytes) throw std::invalid_argument("randomHex: too many digits");
  korvel::crypto::randomBytes(bytes, (count + 1) / 2);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < (count + 1) / 2; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text.substr(0, count);
}

// Returns 24 letters and digits. The alphabet leaves out the easily confused l, I, O, 0 and 1, and
// it has no quote or backslash, which lets provision place the password inside an SQL literal as
// it is.
std::string randomPassword() {
  static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string text;
  while (text.size() < 24) {
    unsigned char bytes[32];
    korvel::crypto::randomBytes(bytes, sizeof bytes);
    // Only bytes below a multiple of the alphabet's size: every letter equally likely.
    for (unsigned char c : bytes) {
      // The alphabet has 57 characters, so bytes from 228 up are thrown away: keeping them would
      // favour the first 28 characters. Because some bytes are dropped, one block of 32 may not
      // fill the text, and the outer loop then draws another.
      if (c < 4 * 57 && text.size() < 24) text += alphabet[c % 57];
    }
  }
  return text;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A backup's id is the name of the database that holds it, "db_<12 hex>_b<8 hex>".
bool isBackupId(const std::string& text) {
  // The length is 3 + 12 + 2 + 8 = 25, with the "_b" at positions 15 and 16. The size test comes
  // first, so the later positions are known to exist.
  if (text.size() != 25 || text.compare(0, 3, "db_") != 0 || text.compare(15, 2, "_b") != 0) {
    return false;
  }
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (i == 15 || i == 16) continue;
    if (!isLowerHex(text[i])) return false;
  }
  return true;
}

// Being noreturn, it can end a branch of a function that returns a value without a return
// statement after it.
[[noreturn]] void fail(const std::string& message) { throw Exception(1000, message, ""); }

void checkId(const std::string& id) {
  if (!isGuid(id)) fail("not a resource id of this hosting");
}

// Reads the whole file in binary mode, so bytes arrive unchanged. An empty file gives an empty
// string; only a file that cannot be opened is reported through fail.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An archive entry's path as a relative path without "." or ".." steps.
bool plainRelative(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  std::istringstream steps(path);
  std::string step;
  while (std::getline(steps, step, '/')) {
    if (step == "..") return false;
  }
  return true;
}

}  // namespace

// Shapes 32 random hex digits as a version 4 GUID: digit 12 becomes the version and digit 16 the
// variant, one of 8, 9, a or b. The remainder is taken of the character's code, so 'c' (99) leaves
// 3 and becomes 'b'.
std::string newGuid() {
  std::string hex = randomHex(32);
  hex[12] = '4';
  hex[16] = "89ab"[hex[16] % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

// Accepts only the lowercase 8-4-4-4-12 form that newGuid produces; uppercase digits are refused.
// Callers rely on this before an id becomes part of a path or an SQL literal, since no slash, dot
// or quote can pass.
bool isGuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isLowerHex(text[i])) return false;
  }
  return true;
}

// ---- shell environment --------------------------------------------------------------------

ShellEnvironment::ShellEnvironment(const std::string& root, const std::string& id,
                                   const ShellLimits& limits,
                                   std::shared_ptr<std::vector<Xib::Hosting::Code>> log)
    : root_(root), id_(id), limits_(limits), log_(std::move(log)) {
  // The id serves as a directory name below the root, so a malformed one must stop construction
  // before any path is built from it.
  checkId(id);
}

// May be repeated: directories that exist are kept with their content, and their permissions are
// set again to owner-only.
void ShellEnvironment::provision(const Xib::Provision::ResourceConfiguration&,
                                 const boost::optional<std::string>&) {
  for (const char* part : {"/deploy", "/tmp", "/home"}) {
    fs::create_directories(directory() + part);
    fs::permissions(directory() + part, fs::perms::owner_all);
  }
}
void ShellEnvironment::configure(const Xib::Provision::ResourceConfiguration&) {}
void ShellEnvironment::disable() {}
void ShellEnvironment::enable() {}
// Removes deployed files, temporary files and home together. A tree that is already gone is no
// error, so a second call does no harm.
void ShellEnvironment::unprovision(const boost::optional<std::string>&) {
  fs::remove_all(directory());
}
// Environments keep no backups: the returned id is empty, and restoring or removing one leaves the
// files as they are.
std::string ShellEnvironment::createBackup() { return std::string(); }
void ShellEnvironment::restoreBackup(const std::string&) {}
void ShellEnvironment::removeBackup(const std::string&) {}

// Turns a caller's path into an absolute one. Relative paths land below the deployment directory,
// so "scripts/a.sh" becomes deployDirectory() + "/scripts/a.sh"; an absolute path is accepted only
// when it names an entry directly in this environment's own tmp. The decision is made on the text
// alone, so the file need not exist yet.
std::string ShellEnvironment::inside(const std::string& path) const {
  // The names temporaryFilePath hands out: one plain name in the private temporary directory.
  const std::string temporary = directory() + "/tmp/";
  if (path.compare(0, temporary.size(), temporary) == 0) {
    const std::string name = path.substr(temporary.size());
    if (plainRelative(name) && name.find('/') == std::string::npos) return path;
  }
  if (!plainRelative(path)) fail("path outside the deployment: " + path);
  return deployDirectory() + "/" + path;
}

// Unpacks a ZIP into the deployment directory. Other formats are only noted in deployed_ and
// otherwise ignored. Files already written stay in place when a later member fails.
void ShellEnvironment::deployImage(const std::string& archiveURI, const std::string& format) {
  deployed_.push_back(format + ":" + archiveURI);
  if (format != "ZIP") return;
  // Without this check the disk writer would create the missing parent directories itself, and an
  // environment nobody provisioned would appear to exist.
  if (!fs::is_directory(deployDirectory())) fail("environment " + id_ + " is not provisioned");
  struct archive* in = archive_read_new();
  archive_read_support_format_zip(in);
  archive_read_support_filter_all(in);
  struct archive* out = archive_write_disk_new();
  // The flags restore times and permissions, and make libarchive itself refuse ".." steps and
  // writing through symbolic links, in addition to the checks made on each member below.
  archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                          ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                          ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // Errors are collected here rather than thrown at once, so that both archive handles are freed
  // on one path before fail leaves the function.
  std::string error;
  if (archive_read_open_filename(in, archiveURI.c_str(), 65536) != ARCHIVE_OK) {
    error = archive_error_string(in) ? archive_error_string(in) : "cannot open";
  }
  struct archive_entry* entry = nullptr;
  while (error.empty()) {
    const int next = archive_read_next_header(in, &entry);
    if (next == ARCHIVE_EOF) break;
    // Anything but a plain success ends the deployment, including a header that libarchive reads
    // with a mere warning.
    if (next != ARCHIVE_OK) {
      error = archive_error_string(in) ? archive_error_string(in) : "bad archive";
      break;
    }
    // The pathname can be null, for example when it cannot be converted; it then counts as empty,
    // which plainRelative refuses.
    const std::string path = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    const mode_t type = archive_entry_filetype(entry);
    // Only files and directories, each below the deployment directory.
    if ((type != AE_IFREG && type != AE_IFDIR) || !plainRelative(path)) {
      error = "refused archive member: " + path;
      break;
    }
    // The prefix is added only after the member's own path was checked; afterwards the path is
    // absolute and plainRelative would refuse it.
    archive_entry_set_pathname(entry, (deployDirectory() + "/" + path).c_str());
    // Drops set-id and sticky bits and write access for group and others: 0777 becomes 0755 and
    // 0664 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(out, entry) != ARCHIVE_OK) {
      error = archive_error_string(out) ? archive_error_string(out) : "cannot write";
      break;
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int read = ARCHIVE_OK;
    // Blocks carry their own offset, so gaps in a sparse file are kept. The loop ends at the end
    // of the data, on a read error, or by the break after a failed write.
    while ((read = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
        error = archive_error_string(out) ? archive_error_string(out) : "cannot write";
        break;
      }
    }
    // After a failed write, read still holds ARCHIVE_OK; testing error first keeps the writer's
    // message from being replaced by a misleading one about the archive.
    if (error.empty() && read != ARCHIVE_EOF) {
      error = archive_error_string(in) ? archive_error_string(in) : "bad archive data";
    }
    if (error.empty()) archive_write_finish_entry(out);
  }
  archive_read_free(in);
  // Freeing the writer also closes it, which is when libarchive applies the directory times and
  // permissions it held back while files were still being added.
  archive_write_free(out);
  if (!error.empty()) fail("deployment of " + archiveURI + " failed: " + error);
}

// Runs one script and waits for its end. Refused requests and programs that cannot be started are
// reported in errorStream instead of being thrown. The request is logged before any check, so
// refused ones appear in the log too.
Xib::Hosting::CodeExecutionResult ShellEnvironment::executeCode(const Xib::Hosting::Code& code) {
  if (log_) {
    // A copy of its own: the request's containers are shared with the caller's.
    Xib::Hosting::Code copy = code;
    // Assigning the struct alone would leave the logged entry tied to the caller's lists, and
    // later changes there would show up in the log. Each container is therefore rebuilt element by
    // element.
    Xib::Util::SharedModifiableList<std::string> arguments;
    for (const std::string& argument : code.arguments) arguments.push_back(argument);
    copy.arguments = arguments;
    copy.environment = Xib::Util::SharedModifiableMap<std::string, std::string>();
    for (const auto& variable : code.environment) copy.environment.insert(variable);
    copy.secure_environment = Xib::Util::SharedModifiableList<std::string>();
    for (const std::string& name : code.secure_environment) copy.secure_environment.push_back(name);
    log_->push_back(copy);
  }
  Xib::Hosting::CodeExecutionResult result;
  // The name must be a single path step, because it is joined to "scripts/" below; a slash would
  // reach into other directories of the deployment.
  if (!plainRelative(code.fileName) || code.fileName.find('/') != std::string::npos) {
    result.errorStream = "refused script name";
    return result;
  }
  const std::string script = inside("scripts/" + code.fileName);
  std::vector<std::string> argv;
  // A binary is started directly and must be executable itself. Scripts are passed to their
  // interpreter as an argument, so they only need to be readable; the -n makes PHP ignore any
  // php.ini.
  if (code.binaryExecutable) {
    argv.push_back(script);
  } else if (code.language == "sh") {
    argv = {"/bin/sh", script};
  } else if (code.language == "php") {
    argv = {"/usr/bin/php", "-n", script};
  } else {
    result.errorStream = "unsupported script language: " + code.language;
    return result;
  }
  // Each argument stays its own argv element and no shell parses it, so spaces and quotes reach
  // the script unchanged.
  for (const std::string& argument : code.arguments) argv.push_back(argument);

  // Only the keys matter. These four names are set by this method, and the empty values are never
  // read.
  static const std::map<std::string, std::string> fixedNames = {
      {"PATH", ""}, {"LANG", ""}, {"TMPDIR", ""}, {"HOME", ""}};
  std::vector<std::string> environment;
  for (const auto& variable : code.environment) {
    // An '=' in a name would shift the border between name and value, and a NUL would cut the
    // entry short. The explicit length 2 is needed for the NUL to be part of the search set.
    if (variable.first.empty() ||
        variable.first.find_first_of(std::string("=\0", 2)) != std::string::npos ||
        variable.second.find('\0') != std::string::npos) {
      result.errorStream = "refused environment variable name";
      return result;
    }
    // Dropped without an error, so that the list holds one entry for each of these names: the one
    // added below.
    if (fixedNames.count(variable.first) != 0) continue;
    environment.push_back(variable.first + "=" + variable.second);
  }
  environment.push_back("PATH=/usr/bin:/bin");
  environment.push_back("LANG=C.UTF-8");
  environment.push_back("TMPDIR=" + directory() + "/tmp");
  environment.push_back("HOME=" + directory() + "/home");

  RunLimits limits;
  limits.timeLimit = limits_.timeLimit;
  limits.termGrace = limits_.termGrace;
  limits.outputCap = limits_.outputCap;
  RunResult run;
  try {
    // The deployment directory is the working directory, so relative paths inside a script resolve
    // against the deployed files.
    run = runProgram(argv, environment, deployDirectory(), limits);
  } catch (const std::exception& e) {
    result.errorStream = e.what();
    return result;
  }
  // The time limit is tested separately because a script may catch TERM and still exit with 0;
  // that run must not count as a success.
  result.successful = run.exited && run.exitCode == 0 && !run.timedOut;
  result.returnValue =
      run.exited ? std::to_string(run.exitCode) : "killed by signal " + std::to_string(run.signal);
  result.outputStream = run.output;
  result.errorStream = run.error;
  // Appended after the output cap was applied, so the notice is present even when the script's own
  // error output was cut.
  if (run.timedOut) {
    result.errorStream +=
        "time limit of " + std::to_string(limits.timeLimit.count()) + " ms exceeded";
  }
  return result;
}

// Creates or overwrites one file at a path that inside accepts. The directory must exist already,
// since only the file itself is created.
void ShellEnvironment::putFile(const std::string& path, const std::string& content) {
  // Files handed over this way may hold secrets (a licence): owner-only, never through a link.
  const int fd =
      ::open(inside(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot write " + path);
  std::size_t written = 0;
  while (written < content.size()) {
    // A single write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; a result of 0 counts as failure, which keeps the loop from
    // spinning.
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is closed by hand here because fail throws and nothing else owns it.
    if (n <= 0) {
      ::close(fd);
      fail("cannot write " + path);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) fail("cannot write " + path);
}

std::string ShellEnvironment::getFile(const std::string& path) { return readFile(inside(path)); }

// A file that does not exist is skipped silently. A path that inside refuses stops the loop, with
// the files before it already deleted.
void ShellEnvironment::deleteFiles(Xib::Util::SharedList<std::string> paths) {
  for (const std::string& path : paths) fs::remove(inside(path));
}

std::string ShellEnvironment::fileAbsolutePath(const std::string& path) { return inside(path); }

// Only makes up a name of 16 random hex digits; no file is created. The result can be passed back
// to putFile, getFile and deleteFiles, because inside accepts this form.
std::string ShellEnvironment::temporaryFilePath() { return directory() + "/tmp/" + randomHex(16); }

boost::optional<Xib::Hosting::URLMapping> ShellEnvironment::urlMapping() const {
  Xib::Hosting::URLMapping mapping;
  Xib::Util::SharedModifiableList<std::string> protocols;
  protocols.push_back("http");
  mapping.protocols = protocols;
  mapping.host = "hello.test";
  mapping.port = "80";
  mapping.path = "/";
  return mapping;
}

// A fixed answer; the installed interpreter is not asked for its version.
Xib::Util::SharedList<Xib::Hosting::ScriptingEngine> ShellEnvironment::scriptingEngines() const {
  Xib::Util::SharedModifiableList<Xib::Hosting::ScriptingEngine> engines;
  Xib::Hosting::ScriptingEngine php;
  php.name = "php";
  php.version = "8.2";
  engines.push_back(php);
  return engines;
}

// ---- environment broker -------------------------------------------------------------------

EnvironmentBroker::EnvironmentBroker(const std::string& root, const ShellLimits& limits)
    : root_(root), limits_(limits) {
  fs::create_directories(root_);
}

bool EnvironmentBroker::isResourceConfigurationCompatible(
    const Xib::Provision::ResourceConfiguration& configuration,
    Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) {
  if (configuration.resourceType == Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE) return true;
  Xib::Hosting::Issue issue;
  issue.issueCode = 1;
  issue.issueMessage = "shell environments only";
  issues.push_back(issue);
  return false;
}

Xib::Util::SharedList<Xib::Provision::ResourceTemplate>
EnvironmentBroker::getCompatibleResourceConfigurations(const std::string&) {
  return Xib::Util::SharedList<Xib::Provision::ResourceTemplate>();
}

// Judges by the object's type alone; the configuration is not looked at.
bool EnvironmentBroker::isResourceCompatibleWithConfiguration(
    const Xib::Hosting::Resource& resource, const Xib::Provision::ResourceConfiguration&,
    Xib::Util::SharedModifiableList<Xib::Hosting::Issue>) {
  return dynamic_cast<const ShellEnvironment*>(&resource) != nullptr;
}

Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>
EnvironmentBroker::getResourcesCompatibleWithConfiguration(
    const Xib::Provision::ResourceConfiguration&) {
  return Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>();
}

// Another resource type gives a null pointer, not an exception. The new environment has no
// directory yet, so resourceExists stays false for its id until provision has run.
boost::shared_ptr<Xib::Hosting::Resource> EnvironmentBroker::newResource(
    const Xib::Provision::ResourceConfiguration& configuration) {
  if (configuration.resourceType != Xib::Hosting::ENVIRONMENT_RESOURCE_TYPE) {
    return boost::shared_ptr<Xib::Hosting::Resource>();
  }
  last_.reset(new ShellEnvironment(root_, newGuid(), limits_, log_));
  return last_;
}

// The id is checked before it is joined to the root, so text such as "../x" answers false without
// touching the file system.
bool EnvironmentBroker::resourceExists(const std::string& resourceId) {
  return isGuid(resourceId) && fs::is_directory(root_ + "/" + resourceId);
}

// Builds a new object over the existing directory on each call and remembers it in last_,
// replacing the one before.
boost::shared_ptr<Xib::Hosting::Resource> EnvironmentBroker::getResource(
    const std::string& resourceId, boost::optional<std::string>) {
  if (!resourceExists(resourceId)) fail("no environment with id " + resourceId);
  last_.reset(new ShellEnvironment(root_, resourceId, limits_, log_));
  return last_;
}

// ---- databases ----------------------------------------------------------------------------

MariaDbDatabase::MariaDbDatabase(DatabaseBroker& broker, const Record& record, bool fresh)
    : broker_(broker), record_(record), fresh_(fresh) {}

// Works in the order record, database, accounts. If a later step fails, the earlier ones are left
// standing, and unprovision can clear them because its drops tolerate parts that were never made.
void MariaDbDatabase::provision(const Xib::Provision::ResourceConfiguration&,
                                const boost::optional<std::string>&) {
  // A database that exists already (taken over again by a restore) is only attached; one just
  // made by newResource has an id nobody recorded, and needs no look.
  if (!fresh_ && broker_.resourceExists(record_.id)) return;
  // Cleared before the first statement, so a second call on this object looks at the state table
  // instead of assuming a new id.
  fresh_ = false;
  // Recorded first, so whatever of it exists can be found and dropped again.
  try {
    broker_.execute("INSERT INTO " + broker_.stateTable() +
                        " (id, name, login, password, state) VALUES ('" + record_.id + "', '" +
                        record_.name + "', '" + record_.login + "', '" + record_.password +
                        "', 'provisioned')",
                    false);
  } catch (const std::exception&) {
    // The statement holds the password: report without it.
    fail("cannot record the database " + record_.name + " (" + record_.id + ")");
  }
  broker_.execute("CREATE DATABASE `" + record_.name + "` CHARACTER SET utf8mb4", true);
  for (const char* host : {"localhost", "127.0.0.1"}) {
    const std::string account = "'" + record_.login + "'@'" + host + "'";
    try {
      broker_.execute("CREATE USER " + account + " IDENTIFIED BY '" + record_.password + "'", true);
    } catch (const std::exception&) {
      // The statement holds the password: report without it.
      fail("cannot create the account " + record_.login);
    }
    broker_.execute("GRANT ALL PRIVILEGES ON `" + record_.name + "`.* TO " + account, true);
  }
}

void MariaDbDatabase::configure(const Xib::Provision::ResourceConfiguration&) {}
void MariaDbDatabase::disable() {}
void MariaDbDatabase::enable() {}

// Removes the database together with the ones derived from it, its backups ("_b") and any holding
// database ("_r") left by a restore. The record goes last: if a step fails, the id can still be
// looked up and the call repeated.
void MariaDbDatabase::unprovision(const boost::optional<std::string>&) {
  // The doubled backslash reaches the server as one and makes the underscore before the % literal,
  // so the main database itself is not in this list and is dropped separately below.
  for (const auto& row : broker_.query(
           "SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE '" +
               record_.name + "\\_%'",
           true)) {
    broker_.execute("DROP DATABASE IF EXISTS `" + row[0] + "`", true);
  }
  broker_.execute("DROP DATABASE IF EXISTS `" + record_.name + "`", true);
  for (const char* host : {"localhost", "127.0.0.1"}) {
    broker_.execute("DROP USER IF EXISTS '" + record_.login + "'@'" + host + "'", true);
  }
  broker_.execute("DELETE FROM " + broker_.stateTable() + " WHERE id = '" + record_.id + "'",
                  false);
}

std::vector<std::string> MariaDbDatabase::tables(const std::string& database) const {
  std::vector<std::string> names;
  for (const auto& row :
       broker_.query("SELECT table_name FROM information_schema.tables WHERE table_schema = '" +
                         database + "' ORDER BY table_name",
                     true)) {
    names.push_back(row[0]);
  }
  return names;
}

// Creates each table from the definition of its source, then fills in the rows. The target must
// not hold a table of the same name. A failure leaves the tables made so far, and both callers
// clean them up.
void MariaDbDatabase::copyTables(const std::string& from, const std::string& to) const {
  for (const std::string& table : tables(from)) {
    broker_.execute("CREATE TABLE `" + to + "`.`" + table + "` LIKE `" + from + "`.`" + table + "`",
                    true);
    broker_.execute(
        "INSERT INTO `" + to + "`.`" + table + "` SELECT * FROM `" + from + "`.`" + table + "`",
        true);
  }
}

// A backup is a full copy in a sibling database, and its name is the id. For db_0123456789ab that
// may be db_0123456789ab_b89abcdef, the 25 characters isBackupId expects. A failed copy is dropped
// again before the exception goes on.
std::string MariaDbDatabase::createBackup() {
  const std::string name = record_.name + "_b" + randomHex(8);
  broker_.execute("CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4", true);
  try {
    copyTables(record_.name, name);
  } catch (...) {
    broker_.execute("DROP DATABASE IF EXISTS `" + name + "`", true);
    throw;
  }
  return name;
}

// Any database may be restored from any backup (a clone from its source's). The current tables
// wait in a holding database until the copy has succeeded, and come back when it fails.
void MariaDbDatabase::restoreBackup(const std::string& backupId) {
  // The id becomes part of SQL text below, so its form is checked before the first statement. That
  // the backup exists is checked before any current table is touched.
  if (!isBackupId(backupId)) fail("not a backup id");
  if (broker_
          .query("SELECT schema_name FROM information_schema.schemata WHERE schema_name = '" +
                     backupId + "'",
                 true)
          .empty()) {
    fail("no backup " + backupId);
  }
  // The "_r" keeps a holding database from passing as a backup id, while the shared prefix still
  // lets unprovision find it.
  const std::string holding = record_.name + "_r" + randomHex(8);
  broker_.execute("CREATE DATABASE `" + holding + "` CHARACTER SET utf8mb4", true);
  const std::vector<std::string> current = tables(record_.name);
  // Renaming across databases moves a table without copying its rows, which makes setting the
  // tables aside and bringing them back cheap.
  auto move = [this](const std::string& from, const std::string& to, const std::string& table) {
    broker_.execute("RENAME TABLE `" + from + "`.`" + table + "` TO `" + to + "`.`" + table + "`",
                    true);
  };
  // Tells the handler what the tables still in the main database are. With tables a and b, if
  // moving b fails, b is still the original and must stay while a is moved back; once both have
  // moved, anything found there comes from the backup and is dropped.
  bool moved = false;
  try {
    for (const std::string& table : current) move(record_.name, holding, table);
    moved = true;
    copyTables(backupId, record_.name);
  } catch (...) {
    // Once every table waits in the holding database, what is left here is a partial copy.
    if (moved) {
      for (const std::string& table : tables(record_.name)) {
        broker_.execute("DROP TABLE `" + record_.name + "`.`" + table + "`", true);
      }
    }
    for (const std::string& table : tables(holding)) move(holding, record_.name, table);
    // Empty at this point, because the loop above has moved every table back; if one of those
    // moves throws, this line is not reached and the holding database survives with its tables.
    broker_.execute("DROP DATABASE IF EXISTS `" + holding + "`", true);
    throw;
  }
  // Reached only after the whole copy succeeded; this is the step that discards the previous
  // tables for good.
  broker_.execute("DROP DATABASE `" + holding + "`", true);
}

// A well-formed id without a database is no error, and the callback, when one is set, is told
// about it all the same.
void MariaDbDatabase::removeBackup(const std::string& backupId) {
  if (!isBackupId(backupId)) fail("not a backup id");
  broker_.execute("DROP DATABASE IF EXISTS `" + backupId + "`", true);
  if (broker_.afterBackupRemoved) broker_.afterBackupRemoved(backupId);
}

std::string MariaDbDatabase::serverVersion() const { return broker_.serverVersion(); }
std::string MariaDbDatabase::serverHost() const { return broker_.server().host; }
std::string MariaDbDatabase::serverPort() const { return broker_.server().port; }

// Creates the state table on first use and keeps an existing one, so records of an earlier broker
// on the same server stay reachable by id.
DatabaseBroker::DatabaseBroker(const DatabaseServer& server) : server_(server) {
  execute(
      "CREATE TABLE IF NOT EXISTS " + stateTable() +
          " (id CHAR(36) PRIMARY KEY, "
          "name VARCHAR(64) NOT NULL, login VARCHAR(64) NOT NULL, password VARCHAR(64) NOT NULL, "
          "state VARCHAR(16) NOT NULL)",
      false);
}

// Without a state database the bare name is used, and the connection's default database decides
// where the table lives. Otherwise the database name is quoted with backticks doubled: a`b becomes
// `a``b`.
std::string DatabaseBroker::stateTable() const {
  if (server_.stateDatabase.empty()) return "korvel_hosting_database";
  std::string quoted = "`";
  for (char c : server_.stateDatabase) quoted += c == '`' ? std::string("``") : std::string(1, c);
  return quoted + "`.korvel_hosting_database";
}

// Runs work on the admin or the state connection, opening it on first use. The lock is held
// throughout, so work must not call execute, query or serverVersion on this broker: the mutex is
// not recursive and the thread would wait for itself.
template <typename Work>
auto DatabaseBroker::onConnection(bool kind, Work work) const {
  // One connection for both when the admin account reaches the broker's table.
  const bool admin = kind || !server_.stateDatabase.empty();
  std::lock_guard<std::mutex> guard(connectionsLock_);
  // The process id noted at the last use differs in a forked child. release gives the connections
  // up without running their destructors, and the child then opens its own.
  if (connectionsProcess_ != ::getpid()) {
    // A forked child: closing the parent's connections would end them for the parent too.
    (void)adminConnection_.release();
    (void)stateConnection_.release();
    connectionsProcess_ = ::getpid();
  }
  // A reference to the member, not a copy of the pointer, so that creating and resetting it below
  // changes what the next call finds.
  std::unique_ptr<korvel::testing::OdbcConnection>& connection =
      admin ? adminConnection_ : stateConnection_;
  if (!connection) {
    // A new connection may reach a server that has been upgraded since, so the remembered version
    // goes with the old connection.
    if (admin) adminServerVersion_.clear();
    connection = std::make_unique<korvel::testing::OdbcConnection>(admin ? server_.adminConnection
                                                                         : server_.stateConnection);
  }
  // The failed statement is not repeated; the caller gets the exception. An ordinary SQL error
  // also costs the connection, since the cases are not told apart.
  try {
    return work(*connection);
  } catch (...) {
    // Lost, or left in an unknown state: the next statement starts on a new one.
    connection.reset();
    if (admin) adminServerVersion_.clear();
    throw;
  }
}

std::string DatabaseBroker::serverVersion() const {
  // A connection reaches one server process for its whole life: its version holds as long.
  return onConnection(true, [&](korvel::testing::OdbcConnection& c) {
    // Read and filled under the lock of onConnection, and returned as a copy. If the server
    // returned no row, at would throw and the connection would be dropped like after any other
    // failure.
    if (adminServerVersion_.empty())
      adminServerVersion_ = c.queryRows("SELECT VERSION()").at(0).at(0);
    return adminServerVersion_;
  });
}

void DatabaseBroker::execute(const std::string& sql, bool admin) const {
  onConnection(admin, [&](korvel::testing::OdbcConnection& c) { c.execute(sql); });
}

std::vector<std::vector<std::string>> DatabaseBroker::query(const std::string& sql,
                                                            bool admin) const {
  return onConnection(admin, [&](korvel::testing::OdbcConnection& c) { return c.queryRows(sql); });
}

bool DatabaseBroker::isResourceConfigurationCompatible(
    const Xib::Provision::ResourceConfiguration& configuration,
    Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) {
  if (configuration.resourceType == Xib::Hosting::DATABASE_RESOURCE_TYPE) return true;
  Xib::Hosting::Issue issue;
  issue.issueCode = 1;
  issue.issueMessage = "MariaDB databases only";
  issues.push_back(issue);
  return false;
}

Xib::Util::SharedList<Xib::Provision::ResourceTemplate>
DatabaseBroker::getCompatibleResourceConfigurations(const std::string&) {
  return Xib::Util::SharedList<Xib::Provision::ResourceTemplate>();
}

bool DatabaseBroker::isResourceCompatibleWithConfiguration(
    const Xib::Hosting::Resource& resource, const Xib::Provision::ResourceConfiguration&,
    Xib::Util::SharedModifiableList<Xib::Hosting::Issue>) {
  return dynamic_cast<const MariaDbDatabase*>(&resource) != nullptr;
}

Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>
DatabaseBroker::getResourcesCompatibleWithConfiguration(
    const Xib::Provision::ResourceConfiguration&) {
  return Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>();
}

// Only draws the names: nothing is sent to the server until provision. Database and login share
// the same 12 digits, which makes them easy to match. The object refers back to this broker, so
// the broker must outlive it.
boost::shared_ptr<Xib::Hosting::Resource> DatabaseBroker::newResource(
    const Xib::Provision::ResourceConfiguration& configuration) {
  if (configuration.resourceType != Xib::Hosting::DATABASE_RESOURCE_TYPE) {
    return boost::shared_ptr<Xib::Hosting::Resource>();
  }
  const std::string hex = randomHex(12);
  const MariaDbDatabase::Record record{newGuid(), "db_" + hex, "u_" + hex, randomPassword()};
  return boost::shared_ptr<Xib::Hosting::Resource>(new MariaDbDatabase(*this, record, true));
}

// A malformed id answers false without a query, whereas getResource reports it as an error.
bool DatabaseBroker::resourceExists(const std::string& resourceId) {
  if (!isGuid(resourceId)) return false;
  return !query("SELECT id FROM " + stateTable() + " WHERE id = '" + resourceId + "'", false)
              .empty();
}

boost::shared_ptr<Xib::Hosting::Resource> DatabaseBroker::getResource(
    const std::string& resourceId, boost::optional<std::string>) {
  checkId(resourceId);
  const auto rows = query(
      "SELECT id, name, login, password FROM " + stateTable() + " WHERE id = '" + resourceId + "'",
      false);
  if (rows.empty()) fail("no database with id " + resourceId);
  // The fields are filled by position, so the column order of the SELECT must match the order in
  // Record; the same holds for records.
  const MariaDbDatabase::Record record{rows[0][0], rows[0][1], rows[0][2], rows[0][3]};
  return boost::shared_ptr<Xib::Hosting::Resource>(new MariaDbDatabase(*this, record));
}

std::vector<MariaDbDatabase::Record> DatabaseBroker::records() {
  std::vector<MariaDbDatabase::Record> result;
  for (const auto& row :
       query("SELECT id, name, login, password FROM " + stateTable() + " ORDER BY id", false)) {
    result.push_back({row[0], row[1], row[2], row[3]});
  }
  return result;
}

// Works on a list read in full beforehand, so deleting rows does not disturb the loop. An
// exception ends it, and the remaining records stay for another call.
void DatabaseBroker::dropAll() {
  for (const MariaDbDatabase::Record& record : records()) {
    MariaDbDatabase(*this, record).unprovision(boost::none);
  }
}

// ---- factory and context ------------------------------------------------------------------

void BrokerFactory::add(const std::string& resourceType,
                        const boost::shared_ptr<Xib::Hosting::ResourceBroker>& broker) {
  brokers_.emplace(resourceType, broker);
}

// A type without a broker gives an empty list, not an error.
Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::ResourceBroker>>
BrokerFactory::getResourceBrokers(const std::string& resourceType) const {
  Xib::Util::SharedModifiableList<boost::shared_ptr<Xib::Hosting::ResourceBroker>> list;
  const auto range = brokers_.equal_range(resourceType);
  for (auto it = range.first; it != range.second; ++it) list.push_back(it->second);
  return list;
}

TestContext::TestContext(const Xib::Controller::Registry& registry) : registry_(registry) {}

Xib::Util::SharedList<std::string> TestContext::resourceBrokerApplications() {
  Xib::Util::SharedModifiableList<std::string> list;
  for (const std::string& uid : applications_) list.push_back(uid);
  return list;
}

// Only notes the uid, in call order and with repeats, as the unprovision counterpart does in its
// own list.
void TestContext::onProvisionApplicationResource(const std::string& uid) {
  provisioned_.push_back(uid);
}

void TestContext::onUnprovisionApplicationResource(const std::string& uid) {
  unprovisioned_.push_back(uid);
}

}  // namespace korvel::hosting
