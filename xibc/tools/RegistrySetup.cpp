// xib-registry-setup <registry configuration file>
// xib-registry-setup --help | --version
//
// Creates the database that the configuration file names when it is missing and the account
// may create it (saying plainly when it may not), then the registry's tables and views in it.
// Then the registry's encryption key: unless a key file is already at the configured place
// (RegistryConfiguration::getEncryptionKeyFile), a new one of 16 random bytes, mode 0600, owned
// by the calling user (root). Safe to run again on a registry that already has them: an
// existing key is never replaced. Quiet on success; on failure one line on stderr (the
// configuration's password and the key never appear in it) and a non-zero exit status.
#include "korvel/crypto/KeyFile.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/DBAccess/RegistryDatabase.h"
#include "xib/Registry/DBAccess/RegistrySchema.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char kProgram[] = KORVEL_PROGRAM_NAME;
const char kUsage[] = " <registry configuration file>";

// The message with every occurrence of the password blotted out: a driver's or server's text
// may quote what it was given.
std::string withoutSecret(std::string message, const std::string& password) {
  if (password.empty()) return message;
  for (std::string::size_type at = message.find(password); at != std::string::npos;
       at = message.find(password, at + 3)) {
    message.replace(at, password.size(), "***");
  }
  return message;
}

int fail(const std::string& message) {
  std::cerr << kProgram << ": " << message << '\n';
  return 1;
}

// One line, as every failure.
int usage() {
  std::cerr << "usage: " << kProgram << kUsage << " | --help | --version\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << "usage: " << kProgram << kUsage << "\n"
              << "       " << kProgram << " --help | --version\n"
              << "Creates the database that the registry configuration file names (when it\n"
              << "is missing and the account may), then the registry's tables and views in\n"
              << "it, and the registry's encryption key file (the configuration's\n"
              << "EncryptionKeyFile, else the configuration file's path with \".key\"\n"
              << "appended) unless one is there; safe to run again. A registry of a newer\n"
              << "schema version (set up by a newer release) is refused unchanged.\n"
              << "  --help     print this text and exit\n"
              << "  --version  print the program's version and exit\n";
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << kProgram << ' ' << KORVEL_VERSION << '\n';
    return 0;
  }
  // A configuration file whose name starts with '-' is given as ./-name.
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') return usage();
  const std::string path = argv[1];
  std::string password;
  try {
    const Xib::Controller::RegistryConfiguration configuration(path);
    const auto& parameters = configuration.getDBParams();
    const auto found = parameters.find("Password");
    if (found != parameters.end()) password = found->second;
    Xib::Registry::DBAccess::createRegistryDatabase(parameters);
    Xib::Registry::DBAccess::createRegistrySchema(parameters);
    korvel::crypto::createKeyFile(configuration.getEncryptionKeyFile());
  } catch (const std::exception& failure) {
    const std::string what = withoutSecret(failure.what(), password);
    // The configuration's reader names the file itself.
    return fail(what.find("configuration file " + path + ":") != std::string::npos
                    ? what
                    : path + ": " + what);
  } catch (...) {
    return fail(path + ": the registry could not be set up");
  }
  return 0;
}
