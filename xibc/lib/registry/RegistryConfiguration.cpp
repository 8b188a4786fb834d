/*
 * Loads the registry's settings from an XML file, or starts from defaults, and keeps them with the
 * database factory built from them. The path constructor reads the file, parses it, fills in the
 * settings, rebuilds the factory and lastly installs the encryption key if the process has none.
 * Setters that touch the database parameters rebuild the factory as well, so it matches the
 * parameters. Copies of a configuration share one state, while the encryption key belongs to the
 * whole process.
 */
#include "xib/Controller/RegistryConfiguration.h"

#include "korvel/crypto/Error.h"
#include "korvel/crypto/KeyFile.h"
#include "korvel/crypto/Random.h"
#include "meta/document/XmlReader.h"
#include "registry/UnreadableKeyFile.h"
#include "xib/Registry/DBAccess/RdbmsDBOFactory.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <boost/lexical_cast.hpp>
#include <fcntl.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace Xib {
namespace Controller {

namespace {

const char kReadFailed[] = "Cannot read the Xib registry configuration file ";
const char kParseFailed[] = "Failed to parse the Xib registry configuration file ";
// A configuration file is a few lines; anything this large is not one.
constexpr std::streamoff kMaxFileSize = 16 * 1024 * 1024;
// Stays in force when the file has no cache length element or its text is not a number.
constexpr std::uint32_t kDefaultCacheLength = 1024;

// These keys also serve as element names: a child of "Database" is stored under its own name
// unless parameterName renames it.
const char kDriver[] = "Driver";
const char kDriverLibrary[] = "DriverLibrary";
const char kDsn[] = "DSN";
const char kHost[] = "Host";
const char kPort[] = "Port";
const char kDatabase[] = "Database";
const char kUserName[] = "UserName";
const char kPassword[] = "Password";
const char kIdentityTemplate[] = "IdentitySequenceNameTemplate";

// libxml2 keeps the namespace prefix apart from the name, so a prefixed element matches too.
bool isElement(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// The content of the element's first text child, as the parser gives it; empty without one.
std::string elementText(const xmlNode* element) {
  // Only the first text node counts: for "a<b/>c" the result is "a".
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE) {
      return child->content != nullptr ? reinterpret_cast<const char*>(child->content) : "";
    }
  }
  return std::string();
}

// The parameter a child of "Database" sets.
std::string parameterName(const xmlNode* child) {
  // "LoginName" becomes "UserName", for example, while "Host" passes through unchanged.
  const std::string name = reinterpret_cast<const char*>(child->name);
  if (name == "Name") return kDatabase;
  if (name == "LoginName") return kUserName;
  if (name == "LoginPassword") return kPassword;
  return name;
}

// Makes the key in `path` the current key while the process has none.
void installKeyFrom(const std::string& path) {
  namespace se = Velmora::SymmetricEncryption;
  // The first key wins: loading a second configuration, or loading one after the program has set
  // its own key, leaves the current key in place. An empty path means no key file.
  if (path.empty() || !se::currentKey().schema().empty()) return;
  std::uint8_t key[korvel::crypto::kKeyFileBytes];
  try {
    if (!korvel::crypto::readKeyFile(path, key)) {
      // There, but not for this account: the refusal to store a password says so.
      struct stat status {};
      // A false result alone does not tell a missing file from an unreadable one. A missing file
      // is accepted silently, and only one that exists is noted for the later message.
      if (::lstat(path.c_str(), &status) == 0)
        ::Xib::Registry::DBAccess::noteUnreadableKeyFile(path);
      return;
    }
  } catch (const korvel::crypto::Error& e) {
    XIB_THROW(std::string("The registry's encryption key cannot be used: ") + e.what());
  }
  // The key is handed over before the local buffer is wiped, so the order of these two calls
  // matters.
  se::setCurrentKey("AES-128-CBC", key, sizeof key);
  korvel::crypto::cleanse(key, sizeof key);
}

// Lets a unique_ptr free the document on every way out of parse, exceptions included.
struct DocumentDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

// Holds the state that copies of a configuration share. The factory and the descriptor are derived
// from the parameters, so code that changes the parameters must call rebuildFactory afterwards.
class RegistryConfiguration::Impl {
 public:
  // Even a configuration without a file gets a factory, built from empty parameters, so
  // getDBOFactory has one to return.
  Impl() { rebuildFactory(); }

  // Raises the reader's failure: the file's path and why it cannot be read.
  [[noreturn]] void refuse(const std::string& why) const {
    XIB_THROW(kReadFailed + path + ": " + why + ".");
  }

  // The whole file at `path`, read through one descriptor: what is checked (a regular file,
  // its size) is what is read. Opened without blocking, so that a FIFO cannot hold the reader.
  std::string readFile() const {
    // O_CLOEXEC keeps the descriptor out of programs the process starts, and O_NOCTTY stops a
    // terminal device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      // Saved at once, because building the messages may change errno.
      const int error = errno;
      if (error == ENOENT) refuse("there is no such file");
      if (error == EACCES) {
        refuse("this account (uid " + std::to_string(::geteuid()) +
               ") may not read it or a folder on its path");
      }
      if (error == ENOTDIR) refuse("a part of its path is not a folder");
      refuse(std::string("it cannot be opened (") + std::strerror(error) + ")");
    }
    // Closes the descriptor on return and also when refuse throws.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
      refuse(std::string("it cannot be read (") + std::strerror(errno) + ")");
    // Opening a folder read-only succeeds on POSIX systems, so the open above does not rule one
    // out.
    if (S_ISDIR(status.st_mode)) refuse("it is a folder, not a file");
    if (!S_ISREG(status.st_mode)) refuse("it is not a regular file");
    // Refuses a large file before reading any of it; a file of exactly 16 MiB still passes.
    if (status.st_size > kMaxFileSize) {
      refuse("it is larger than " + std::to_string(kMaxFileSize / (1024 * 1024)) +
             " MiB, too large for a configuration file");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      // A signal interrupted the read before any data arrived, so it is tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        if (errno == EISDIR) refuse("it is a folder, not a file");
        refuse(std::string("it cannot be read (") + std::strerror(errno) + ")");
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      // Checked again while reading, because the file may grow after its size was taken.
      if (static_cast<std::streamoff>(text.size()) > kMaxFileSize) {
        refuse("it is larger than " + std::to_string(kMaxFileSize / (1024 * 1024)) +
               " MiB, too large for a configuration file");
      }
    }
    return text;
  }

  // Reads the file at `path` over the current settings. libxml2's process-wide state is left
  // alone: other users of the library share it.
  void parse() {
    const std::string text = readFile();
    // The nodes below point into this document, so it must outlive the loop; elementText returns
    // copies.
    std::unique_ptr<xmlDoc, DocumentDeleter> doc(readXmlDocument(text.data(), text.size()));
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr) {
      XIB_THROW(kParseFailed + path + ": " +
                (text.empty() ? "it is empty, not an XML document"
                              : "it is not a well-formed XML document") +
                ".");
    }

    // The default sits beside the configuration: "/etc/xib.conf" gives "/etc/xib.conf.key". An
    // EncryptionKeyFile element replaces it, and an empty one turns the key file off.
    keyFile = path + ".key";
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (isElement(node, "EncryptionKeyFile")) {
        keyFile = elementText(node);
        const std::size_t slash = path.rfind('/');
        // A relative name is taken from the configuration file's folder: "keys/k" in
        // "/etc/xib.conf" becomes "/etc/keys/k". When the configuration path has no slash the name
        // stays as written, and both are then relative to the working directory.
        if (!keyFile.empty() && keyFile[0] != '/' && slash != std::string::npos) {
          keyFile = path.substr(0, slash + 1) + keyFile;
        }
      } else if (isElement(node, "PackagesRepositoryRoot")) {
        repositoryRoot = elementText(node);
      } else if (isElement(node, "AllowPackageReimport")) {
        const std::string value = elementText(node);
        // Other texts, "True" or "yes" among them, leave the setting as it was.
        if (value == "true" || value == "1") reimportAllowed = true;
      } else if (isElement(node, "Database")) {
        // Entries merge into the parameters, so a repeated name takes the last value.
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
          if (child->type == XML_ELEMENT_NODE)
            parameters[parameterName(child)] = elementText(child);
        }
      } else if (isElement(node, "PackageImportReadLimit")) {
        // A signed text would wrap around to a limit of no use; it keeps the current one.
        const std::string text = elementText(node);
        // An empty element fails the conversion just as a text like "4 KB" does.
        try {
          if (text.find('-') == std::string::npos)
            importReadLimit = boost::lexical_cast<std::uint64_t>(text);
        } catch (const boost::bad_lexical_cast&) {
          // Keeps the current limit.
        }
      } else if (isElement(node, "MaxAllowedMetaInfoCacheLength")) {
        try {
          cacheLength = boost::lexical_cast<std::uint32_t>(elementText(node));
        } catch (const boost::bad_lexical_cast&) {
          // Keeps the current length.
        }
      }
    }
    // Both steps wait for the end of the loop, since the elements may come in any order. A key
    // file that cannot be used makes installKeyFrom throw, and the constructor then yields no
    // object.
    rebuildFactory();
    installKeyFrom(keyFile);
  }

  void rebuildFactory() {
    // Replaces the factory instead of altering it: whoever holds a copy of the old pointer keeps a
    // factory with the old parameters.
    factory = std::make_shared<::Xib::Registry::DBAccess::RdbmsDBOFactory>(parameters);
    descriptor = Registry::StorageDescriptor(parameters);
  }

  std::string path;
  std::string repositoryRoot;
  std::string keyFile;
  bool reimportAllowed = false;
  std::uint64_t importReadLimit = 0;
  Parameters parameters;
  std::shared_ptr<::Xib::Registry::DBOAbstractFactory> factory;
  Registry::StorageDescriptor descriptor{Parameters()};
  std::uint32_t cacheLength = kDefaultCacheLength;
};

RegistryConfiguration::RegistryConfiguration() : impl_(std::make_shared<Impl>()) {}

RegistryConfiguration::RegistryConfiguration(const std::string& path)
    : impl_(std::make_shared<Impl>()) {
  // The path must be set first, as parse reads the file and derives the key file's name from it.
  impl_->path = path;
  impl_->parse();
}

// Copies share the settings, so a setter called on one copy changes what the others return.
RegistryConfiguration::RegistryConfiguration(const RegistryConfiguration& other) = default;
RegistryConfiguration& RegistryConfiguration::operator=(const RegistryConfiguration& other) =
    default;
RegistryConfiguration::~RegistryConfiguration() = default;

std::string RegistryConfiguration::getPackageRepositoryPath() const {
  return impl_->repositoryRoot;
}
bool RegistryConfiguration::packageReimportAllowed() const { return impl_->reimportAllowed; }
std::uint64_t RegistryConfiguration::packageImportReadLimit() const {
  return impl_->importReadLimit;
}
std::uint32_t RegistryConfiguration::maxAllowedMetaInfoCacheLength() const {
  return impl_->cacheLength;
}
// Refers to the live map, so later setter calls show through the reference.
const RegistryConfiguration::Parameters& RegistryConfiguration::getDBParams() const {
  return impl_->parameters;
}
const Registry::StorageDescriptor& RegistryConfiguration::getStorageDescriptor() const {
  return impl_->descriptor;
}
const std::shared_ptr<::Xib::Registry::DBOAbstractFactory>& RegistryConfiguration::getDBOFactory()
    const {
  return impl_->factory;
}
::Xib::Registry::DBOAbstractFactory* RegistryConfiguration::newDBOFactory() const {
  // Creates a separate factory owned by the caller; later setter calls do not reach it.
  return new ::Xib::Registry::DBAccess::RdbmsDBOFactory(impl_->parameters);
}

void RegistryConfiguration::setDBAuthInfo(const std::string& userName,
                                          const std::string& password) {
  impl_->parameters[kUserName] = userName;
  impl_->parameters[kPassword] = password;
  impl_->rebuildFactory();
}

void RegistryConfiguration::setDBConnectionInfo(const std::string& driver,
                                                const std::string& driverLibrary,
                                                const std::string& host, const std::string& port,
                                                const std::string& database) {
  Parameters& p = impl_->parameters;
  p[kDriver] = driver;
  p[kDriverLibrary] = driverLibrary;
  p[kHost] = host;
  p[kPort] = port;
  p[kDatabase] = database;
  // A connection is described either by driver, host and port or by a data source name, so the
  // leftover of the other form is removed.
  p.erase(kDsn);
  impl_->rebuildFactory();
}

void RegistryConfiguration::setDBSourceInfo(const std::string& driverLibrary,
                                            const std::string& dataSourceName,
                                            const std::string& database) {
  Parameters& p = impl_->parameters;
  p[kDriverLibrary] = driverLibrary;
  p[kDsn] = dataSourceName;
  p[kDatabase] = database;
  // The counterpart of setDBConnectionInfo: the driver, host and port go, while the driver library
  // and database are set in both forms.
  p.erase(kDriver);
  p.erase(kHost);
  p.erase(kPort);
  impl_->rebuildFactory();
}

void RegistryConfiguration::setDBTimeout(std::uint32_t seconds) {
  // The change is made on a copy, so if the check throws, the parameters and the factory stay as
  // they were.
  Parameters changed = impl_->parameters;
  changed["Timeout"] = std::to_string(seconds);
  // Checked before anything changes.
  ::Xib::Registry::DBAccess::RdbmsDBOFactory::connectionParameters(changed);
  impl_->parameters = std::move(changed);
  impl_->rebuildFactory();
}

void RegistryConfiguration::setIdentitySequenceNameTemplate(const std::string& nameTemplate) {
  impl_->parameters[kIdentityTemplate] = nameTemplate;
  impl_->rebuildFactory();
}

void RegistryConfiguration::resetIdentitySequenceNameTemplate() {
  // With no template set there is nothing to undo, and the current factory is kept.
  if (impl_->parameters.erase(kIdentityTemplate) > 0) impl_->rebuildFactory();
}

std::string RegistryConfiguration::getEncryptionKeyFile() const { return impl_->keyFile; }

// Takes effect at once, but only for a process without a key: otherwise the new path is recorded
// and the current key stays.
void RegistryConfiguration::setEncryptionKeyFile(const std::string& path) {
  impl_->keyFile = path;
  installKeyFrom(path);
}

// This and the setters below need no rebuild, because their values are not among the database
// parameters.
void RegistryConfiguration::setPackageRepositoryPath(const std::string& path) {
  impl_->repositoryRoot = path;
}

void RegistryConfiguration::setPackageReimportAllowed(bool allowed) {
  impl_->reimportAllowed = allowed;
}

void RegistryConfiguration::setPackageImportReadLimit(std::uint64_t bytes) {
  impl_->importReadLimit = bytes;
}

}  // namespace Controller
}  // namespace Xib
