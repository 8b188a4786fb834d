// Password values through the protected-value text: which properties an encrypter converts,
// round trips with a key, the refusal without one, and the UUID kept.
#include "xib/Registry/PasswordSettings.h"

#include "PackageDescriptorFile.h"
#include "RegistryTestUtil.h"
#include "registry/dba_sqlweave/SettingsEncrypter.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SymmetricEncryption.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace se = Velmora::SymmetricEncryption;
using Xib::Registry::Property;
using Xib::Registry::DBAccess::decryptPasswordProperty;
using Xib::Registry::DBAccess::encryptPasswordProperty;
using Xib::Registry::DBAccess::isProtectedPasswordValue;
using Xib::Registry::DBAccess::protectPasswordValue;
using Xib::Registry::DBAccess::revealPasswordValue;
using Xib::Registry::DBAccess::SettingsEncrypter;

const char kPrefix[] = "$AES-128-CBC$";

void installKey(std::uint8_t seed) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  se::setCurrentKey("AES-128-CBC", bytes, sizeof bytes);
}

void removeKey() { se::setCurrentKey("", nullptr, 0); }

Property property(const std::string& name, const std::vector<std::string>& values,
                  const std::string& uuid = "") {
  Property p(name);
  for (const std::string& value : values) p.appendValue(value);
  if (!uuid.empty()) p.setUUID(uuid);
  return p;
}

std::vector<std::string> valuesOf(const Property& p) {
  std::vector<std::string> values;
  for (unsigned i = 0; i < p.size(); ++i) values.push_back(p.getValue(i));
  return values;
}

class PasswordSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { removeKey(); }

  xibtest::PackageDescriptorFile descriptor{
      "pkg-password", "1.0", "1",
      "<setting id=\"title\" type=\"string\"/>"
      "<setting id=\"master_password\" type=\"password\"/>"
      "<group><name>g</name><setting id=\"grouped_password\" type=\"password\"/></group>",
      "<service id=\"web\" class=\"service\"><settings>"
      "<setting id=\"db_password\" type=\"password\"/>"
      "<setting id=\"db_name\" type=\"string\"/>"
      "<group><name>n</name><setting id=\"nested_password\" type=\"password\"/></group>"
      "</settings>"
      "<service id=\"db\" class=\"service\"><settings>"
      "<setting id=\"root_password\" type=\"password\"/></settings></service>"
      "</service>"};
};

TEST_F(PasswordSettingsTest, TheEncrypterConvertsExactlyThePasswordsOfTheScopeAsked) {
  installKey(1);
  const SettingsEncrypter encrypter(Xib::Meta::getPackageInfo(descriptor.path()));
  struct Case {
    const char* service;  // null: global scope
    const char* name;
    bool converted;
  };
  const Case cases[] = {
      {nullptr, "master_password", true},  {nullptr, "grouped_password", true},
      {nullptr, "title", false},           {nullptr, "db_password", false},
      {nullptr, "Master_Password", false}, {"web", "db_password", true},
      {"web", "nested_password", true},    {"web", "db_name", false},
      {"web", "root_password", false},     {"db", "root_password", true},
      {"db", "db_password", false},        {"other", "db_password", false},
      {"", "db_password", false},          {"web", "master_password", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service ? c.service : "(global)") + "/" + c.name);
    const Property input = property(c.name, {"one", "", "three"}, "uuid-" + std::string(c.name));
    const Property stored = c.service ? encrypter.encryptServiceProperty(c.service, input)
                                      : encrypter.encryptGlobalProperty(input);
    ASSERT_EQ(3u, stored.size());
    EXPECT_EQ(input.getUUID(), stored.getUUID());
    EXPECT_EQ(c.name, stored.getName());
    EXPECT_EQ((std::vector<std::string>{"one", "", "three"}), valuesOf(input));
    for (unsigned i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(c.converted, isProtectedPasswordValue(stored.getValue(i))) << stored.getValue(i);
    }
    const Property back = c.service ? encrypter.decryptServiceProperty(c.service, stored)
                                    : encrypter.decryptGlobalProperty(stored);
    EXPECT_EQ((std::vector<std::string>{"one", "", "three"}), valuesOf(back));
    EXPECT_EQ(input.getUUID(), back.getUUID());
  }
}

TEST_F(PasswordSettingsTest, APackageWithoutPasswordsCopiesEveryProperty) {
  installKey(2);
  xibtest::PackageDescriptorFile plain(
      "pkg-plain", "1.0", "1", "<setting id=\"title\" type=\"string\"/>",
      "<service id=\"web\" class=\"service\"><settings>"
      "<setting id=\"name\" type=\"string\"/></settings></service>");
  const SettingsEncrypter encrypter(Xib::Meta::getPackageInfo(plain.path()));
  Property input = property("title", {"a"}, "u-1");
  Property copy = encrypter.encryptGlobalProperty(input);
  EXPECT_EQ((std::vector<std::string>{"a"}), valuesOf(copy));
  EXPECT_EQ("u-1", copy.getUUID());
  // A copy, not the caller's property.
  copy.setValue("b");
  EXPECT_EQ("a", input.getValue(0));
  EXPECT_EQ("a", encrypter.encryptServiceProperty("web", property("name", {"a"})).getValue(0));
}

// The text of the file at `path`.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sets the file's modification time `seconds` into the past (its change time becomes now).
void age(const std::string& path, long seconds) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// Waits until the file's times are old enough for its encrypter to be kept (longer where the
// file system keeps whole seconds).
void settle(const std::string& path) {
  struct stat status {};
  ASSERT_EQ(0, ::stat(path.c_str(), &status));
  const bool wholeSeconds = status.st_ctim.tv_nsec == 0 && status.st_mtim.tv_nsec == 0;
  ::timespec pause{wholeSeconds ? 3 : 0, wholeSeconds ? 0 : 300000000};
  ::nanosleep(&pause, nullptr);
}

// The same descriptor with "db_password" of "web" swapped for a same-sized id: the file
// keeps its size.
std::string swapped(const std::string& text) {
  std::string out = text;
  const std::size_t at = out.find("\"db_password\"");
  EXPECT_NE(std::string::npos, at);
  out.replace(at, 13, "\"db_passwerd\"");
  return out;
}

TEST_F(PasswordSettingsTest, TheEncrypterOfADescriptorIsKeptWhileTheFileStaysTheSame) {
  using Encrypter = std::shared_ptr<const SettingsEncrypter>;
  const std::string& path = descriptor.path();
  // Written long ago: kept, the same encrypter each time.
  age(path, 3600);
  // The change time is now; only a settled file is kept.
  settle(path);
  const Encrypter first = SettingsEncrypter::forDescriptor(path);
  EXPECT_TRUE(first->isServicePassword("web", "db_password"));
  EXPECT_EQ(first, SettingsEncrypter::forDescriptor(path));

  // Rewritten in place with the same size and its old modification time put back: the
  // change time tells, and the new content is read.
  struct stat before {};
  ASSERT_EQ(0, ::stat(path.c_str(), &before));
  const std::string original = readText(path);
  writeText(path, swapped(original));
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  const Encrypter second = SettingsEncrypter::forDescriptor(path);
  EXPECT_NE(first, second);
  EXPECT_FALSE(second->isServicePassword("web", "db_password"));
  EXPECT_TRUE(second->isServicePassword("web", "db_passwerd"));

  // Fresh files are read every time: a same-sized rewrite at once is seen.
  writeText(path, original);
  EXPECT_TRUE(SettingsEncrypter::forDescriptor(path)->isServicePassword("web", "db_password"));
  writeText(path, swapped(original));
  EXPECT_FALSE(SettingsEncrypter::forDescriptor(path)->isServicePassword("web", "db_password"));

  // Another file put in its place (a new inode) is read.
  age(path, 3600);
  settle(path);
  const Encrypter settled = SettingsEncrypter::forDescriptor(path);
  EXPECT_EQ(settled, SettingsEncrypter::forDescriptor(path));
  const std::string other = path + ".new";
  writeText(other, original);
  age(other, 3600);
  ASSERT_EQ(0, std::rename(other.c_str(), path.c_str()));
  settle(path);
  EXPECT_TRUE(SettingsEncrypter::forDescriptor(path)->isServicePassword("web", "db_password"));

  // A file that is gone, or no path: the descriptor reader's errors.
  const std::string gone = path + ".gone";
  EXPECT_THROW(SettingsEncrypter::forDescriptor(gone), Xib::Util::Exception);
  EXPECT_THROW(SettingsEncrypter::forDescriptor(""), Xib::Util::Exception);
}

TEST_F(PasswordSettingsTest, WithAKeyValuesAreProtectedWithAFreshIVAndComeBack) {
  installKey(3);
  const std::string secret = "p@ss wörd $AES-128-CBC$";
  const std::string a = protectPasswordValue(secret);
  const std::string b = protectPasswordValue(secret);
  EXPECT_EQ(0u, a.find(kPrefix));
  EXPECT_NE(a, b);
  EXPECT_EQ(std::string::npos, a.find("wörd"));
  EXPECT_EQ(secret, revealPasswordValue(a));
  EXPECT_EQ(secret, revealPasswordValue(b));
  // Clear text stored before a key existed reads back unchanged.
  EXPECT_EQ("old clear", revealPasswordValue("old clear"));
  EXPECT_THROW(revealPasswordValue(std::string(kPrefix) + "!!$??"), se::BadFormat);
  // Another key cannot read it (the padding check may pass by chance; the value never does).
  installKey(4);
  try {
    EXPECT_NE(secret, revealPasswordValue(a));
  } catch (const se::DecryptionFailed&) {
  }

  const Property stored = encryptPasswordProperty(property("pw", {"x", "y"}, "uuid-kept"));
  EXPECT_EQ("uuid-kept", stored.getUUID());
  const Property clear = decryptPasswordProperty(stored);
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), valuesOf(clear));
  EXPECT_EQ("uuid-kept", clear.getUUID());
}

TEST_F(PasswordSettingsTest, WithoutAKeyAPasswordIsRefusedNeverStoredInClearText) {
  installKey(5);
  const std::string protectedText = protectPasswordValue("secret-under-key");
  removeKey();
  const std::string fix =
      "A password setting cannot be stored without an encryption key: run xib-registry-setup on "
      "the registry configuration file, which creates the registry's key file, or install a key "
      "with Xib::Controller::setEncryptionKey before saving.";
  try {
    protectPasswordValue("first-secret");
    FAIL() << "stored";
  } catch (const se::Exception& e) {
    EXPECT_EQ(fix, std::string(e.what()));
  }
  const Property clearProperty = property("pw", {"x", "third-secret"}, "u");
  EXPECT_THROW(encryptPasswordProperty(clearProperty), se::Exception);
  EXPECT_EQ("third-secret", clearProperty.getValue(1));
  // An empty value holds no secret.
  EXPECT_EQ("", protectPasswordValue(""));
  // A protected value cannot be read without the key: an error, never the stored text.
  EXPECT_THROW(revealPasswordValue(protectedText), se::NoCurrentKey);
  EXPECT_EQ("clear", revealPasswordValue("clear"));
}

// A key file that is there but that the account may not read: the refusal says so, instead of
// sending the user to create a key that exists. Run in a child as another account (root reads
// every file), or here with the file's mode cleared when the test is not root.
TEST(PasswordKeyFileTest, AKeyFileThisAccountCannotReadIsNamedInTheRefusal) {
  char pattern[] = "/tmp/xib_unreadable_key_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::string dir = pattern;
  ASSERT_EQ(0, ::chmod(dir.c_str(), 0755));
  const std::string path = dir + "/registry.xml";
  std::ofstream(path) << "<?xml version=\"1.0\"?><Registry></Registry>";
  ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
  const std::string keyFile = path + ".key";
  {
    std::ofstream key(keyFile, std::ios::binary);
    key << std::string(16, 'k');
  }
  ASSERT_EQ(0, ::chmod(keyFile.c_str(), ::geteuid() == 0 ? 0600 : 0));

  int out[2];
  ASSERT_EQ(0, ::pipe(out));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    std::string said = "no refusal";
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      said = "cannot become another account";
    } else {
      try {
        se::setCurrentKey("", nullptr, 0);
        const Xib::Controller::RegistryConfiguration configuration(path);
        protectPasswordValue("secret");
      } catch (const std::exception& e) {
        said = e.what();
      }
    }
    const ssize_t written = ::write(out[1], said.data(), said.size());
    ::_exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  pollfd ready{out[0], POLLIN, 0};
  while (::poll(&ready, 1, 60000) == 1) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  EXPECT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(
      "A password setting cannot be stored without an encryption key: the registry's key file " +
          keyFile +
          " exists but cannot be read by this account; save as an account that may read it, or "
          "install a key with Xib::Controller::setEncryptionKey before saving.",
      said);
  std::remove(keyFile.c_str());
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
