// Directors: C++ implementations of libxib's hosting and provisioning interfaces whose every
// operation calls the PHP method of the same name on the PHP object they were made for.
//
// A director marks the slot it is calling while the PHP method runs; the wrapper of that
// operation, entered from the PHP method (parent::serverHost()), sees the mark and takes the
// library's own body (or the pure-virtual error) instead of calling PHP again. So does a
// parent::serverHost() that PHP code reached by itself (the wrapper's caller is that method on
// the director's own object). No lookup in a class's method table decides it, so a method's
// spelling and case do not matter.
//
// A failing PHP method becomes Xib::Hosting::Exception with code 1000000 once the engine call
// has returned; no PHP exception is left pending and none travels through libxib. An exit() or
// a fatal error (memory_limit, time limit) inside the PHP method is not a failure of the
// method: it travels through libxib as EngineAbort (not a std::exception, so libxib's handlers
// for std::exception do not take it) and the wrapper re-raises it once libxib has unwound.
#pragma once

#include "XibPhpRuntime.h"
#include "xib/Controller/Registry.h"
#include "xib/Hosting/Code.h"
#include "xib/Hosting/Context.h"
#include "xib/Hosting/DNSRecord.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/Environment.h"
#include "xib/Hosting/License.h"
#include "xib/Hosting/Mailbox.h"
#include "xib/Hosting/OutgoingMail.h"
#include "xib/Hosting/Resource.h"
#include "xib/Hosting/ResourceBroker.h"
#include "xib/Hosting/ResourceBrokerFactory.h"
#include "xib/Provision/Resource.h"
#include "xib/Provision/ResourceBroker.h"
#include "xib/Registry/Tag.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace xibphp {

// One argument of an up-call, built into a PHP value inside the engine guard.
struct UpArg {
  enum Kind { kString, kResource, kObject } kind;
  const void* pointer;  // a std::string for kString
  TypeDescriptor* type;
  static UpArg text(const std::string& s) { return {kString, &s, nullptr}; }
  // A reference parameter: a bare resource over the caller's object, borrowed.
  static UpArg resource(const void* p, TypeDescriptor* t) { return {kResource, p, t}; }
  // A by-value parameter: an object whose "_cPtr" holds a borrowed resource over it.
  static UpArg object(const void* p, TypeDescriptor* t) { return {kObject, p, t}; }
};

// Keeps a PHP value alive until the request ends.
void pinForRequest(const zval* value);
// Releases what was pinned (request end).
void releaseRequestPins();

// Raises the PHP Error of a pure-virtual up-call and notes it, so that a director whose PHP
// method ends in it passes the same error on instead of a hosting failure.
void raisePureVirtualError(const Swig::DirectorPureVirtualException& e);

}  // namespace xibphp

// Deleter of shared pointers over objects PHP owns.
struct Xib_smartptr_noop_deleter {
  template <typename T>
  void operator()(T*) const {}
};

namespace xibphp {

// A shared pointer over an object PHP owns (or the library lends it) that never deletes it. An
// object implemented in PHP (a director) is kept, with its PHP object, until the request ends,
// which nothing the library or PHP holds outlives.
template <typename T>
boost::shared_ptr<T> borrowedPointer(T& object) {
  return boost::shared_ptr<T>(&object, Xib_smartptr_noop_deleter());
}

}  // namespace xibphp

namespace Swig {

class Director {
 public:
  // Counts one reference on the PHP value, held until the request ends (not by the director:
  // the PHP object owns the director through "_cPtr", and a reference back would be a cycle
  // nothing breaks).
  explicit Director(zval* self);
  Director(const Director&) = delete;
  Director& operator=(const Director&) = delete;
  ~Director() = default;

  zval* self() const { return const_cast<zval*>(&self_); }
  // Whether libxib is in slot `slot`'s up-call to PHP on this director.
  bool isActive(unsigned slot) const { return ((active_ >> slot) & 1u) != 0; }
  // Whether the PHP frame that called the running wrapper is the method `operation` (in any
  // case) of this director's PHP object.
  bool calledFromOwnMethod(const char* operation) const;

 protected:
  enum class Result { kNone, kString, kBool, kCopy, kKept };

  // Calls the PHP method and converts its result by kind: kString into the std::string and
  // kBool into the bool at `out`; kCopy assigns the object the PHP value wraps (of `type`)
  // to `out` with `assign` while the value still lives; kKept stores the pointer itself at
  // `out` (a void*) and keeps the PHP value alive for the request. Raises
  // Xib::Hosting::Exception(1000000, ...) when the method fails or its value is of another
  // type, EngineAbort for an exit or a fatal error.
  void upcall(unsigned slot, const char* method, std::initializer_list<xibphp::UpArg> args,
              Result kind, xibphp::TypeDescriptor* type, void* out,
              void (*assign)(void*, const void*)) const;

  std::string callString(unsigned slot, const char* method,
                         std::initializer_list<xibphp::UpArg> args = {}) const {
    std::string s;
    upcall(slot, method, args, Result::kString, nullptr, &s, nullptr);
    return s;
  }
  bool callBool(unsigned slot, const char* method,
                std::initializer_list<xibphp::UpArg> args = {}) const {
    bool b = false;
    upcall(slot, method, args, Result::kBool, nullptr, &b, nullptr);
    return b;
  }
  void callVoid(unsigned slot, const char* method,
                std::initializer_list<xibphp::UpArg> args = {}) const {
    upcall(slot, method, args, Result::kNone, nullptr, nullptr, nullptr);
  }
  // A copy of the object the PHP value wraps (a handle copy shares its list or map).
  template <typename T>
  T callCopy(unsigned slot, const char* method, xibphp::TypeDescriptor* type,
             std::initializer_list<xibphp::UpArg> args = {}) const {
    T result;
    upcall(slot, method, args, Result::kCopy, type, &result,
           [](void* to, const void* from) { *static_cast<T*>(to) = *static_cast<const T*>(from); });
    return result;
  }
  // The object itself, owned by PHP; its PHP value is kept alive for the request.
  template <typename T>
  T& callKept(unsigned slot, const char* method, xibphp::TypeDescriptor* type,
              std::initializer_list<xibphp::UpArg> args = {}) const {
    void* p = nullptr;
    upcall(slot, method, args, Result::kKept, type, &p, nullptr);
    return *static_cast<T*>(p);
  }
  // The object itself as a shared pointer that never deletes it (see callKept): the result of
  // a broker, hosting or provisioning alike, is the PHP resource object it returns.
  template <typename T>
  boost::shared_ptr<T> callKeptShared(unsigned slot, const char* method,
                                      xibphp::TypeDescriptor* type,
                                      std::initializer_list<xibphp::UpArg> args = {}) const {
    return xibphp::borrowedPointer(callKept<T>(slot, method, type, args));
  }

 private:
  static constexpr unsigned kSlots = 32;
  zval self_;
  mutable std::uint64_t active_ = 0;
  // Per slot, the PHP method found for it (public methods of an ordinary object only).
  mutable zend_function* methods_[kSlots] = {};
};

}  // namespace Swig

// ---- the director classes ------------------------------------------------------------------

class SwigDirector_Xib_Hosting_ContextAbstract : public Xib::Hosting::Context,
                                                 public Swig::Director {
 public:
  explicit SwigDirector_Xib_Hosting_ContextAbstract(zval* self) : Swig::Director(self) {}
  std::vector<Xib::Registry::Tag> tags() override;
  Xib::Controller::Registry registry() override;
  Xib::Hosting::ResourceBrokerFactory& resourceBrokerFactory() override;
  Xib::Util::SharedList<std::string> resourceBrokerApplications() override;
  void onProvisionApplicationResource(const std::string& uid) override;
  void onUnprovisionApplicationResource(const std::string& uid) override;
};

class SwigDirector_Xib_Hosting_ResourceBrokerFactory : public Xib::Hosting::ResourceBrokerFactory,
                                                       public Swig::Director {
 public:
  explicit SwigDirector_Xib_Hosting_ResourceBrokerFactory(zval* self) : Swig::Director(self) {}
  Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::ResourceBroker>> getResourceBrokers(
      const std::string& resourceType) const override;
};

class SwigDirector_Xib_Hosting_ResourceBrokerAbstract : public Xib::Hosting::ResourceBroker,
                                                        public Swig::Director {
 public:
  explicit SwigDirector_Xib_Hosting_ResourceBrokerAbstract(zval* self) : Swig::Director(self) {}
  bool isResourceConfigurationCompatible(
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override;
  Xib::Util::SharedList<Xib::Provision::ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) override;
  bool isResourceCompatibleWithConfiguration(
      const Xib::Hosting::Resource& resource,
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Hosting::Issue> issues) override;
  Xib::Util::SharedList<boost::shared_ptr<Xib::Hosting::Resource>>
  getResourcesCompatibleWithConfiguration(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  boost::shared_ptr<Xib::Hosting::Resource> newResource(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  bool resourceExists(const std::string& resourceId) override;
  boost::shared_ptr<Xib::Hosting::Resource> getResource(
      const std::string& resourceId, boost::optional<std::string> consumer) override;
};

class SwigDirector_Xib_Provision_ResourceBrokerAbstract : public Xib::Provision::ResourceBroker,
                                                          public Swig::Director {
 public:
  explicit SwigDirector_Xib_Provision_ResourceBrokerAbstract(zval* self) : Swig::Director(self) {}
  bool isResourceConfigurationCompatible(
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Provision::Issue> issues) override;
  Xib::Util::SharedList<Xib::Provision::ResourceTemplate> getCompatibleResourceConfigurations(
      const std::string& resourceType) override;
  bool isResourceCompatibleWithConfiguration(
      const Xib::Provision::Resource& resource,
      const Xib::Provision::ResourceConfiguration& configuration,
      Xib::Util::SharedModifiableList<Xib::Provision::Issue> issues) override;
  Xib::Util::SharedList<boost::shared_ptr<Xib::Provision::Resource>>
  getResourcesCompatibleWithConfiguration(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  boost::shared_ptr<Xib::Provision::Resource> newResource(
      const Xib::Provision::ResourceConfiguration& configuration) override;
  bool resourceExists(const std::string& resourceId) override;
  boost::shared_ptr<Xib::Provision::Resource> getResource(
      const std::string& resourceId, boost::optional<std::string> consumer) override;
};

// Slots 0 to 11, common to the hosting and the provisioning resource.
#define XIBPHP_RESOURCE_SLOTS                                                              \
  std::string id() const override;                                                         \
  std::string resourceType() const override;                                               \
  std::string resourceBaseType() const override;                                           \
  boost::optional<Xib::Provision::ResourceDescriptor> resourceDescriptor() const override; \
  void provision(const Xib::Provision::ResourceConfiguration& configuration,               \
                 const boost::optional<std::string>& consumer) override;                   \
  void configure(const Xib::Provision::ResourceConfiguration& configuration) override;     \
  void disable() override;                                                                 \
  void enable() override;                                                                  \
  void unprovision(const boost::optional<std::string>& consumer) override;                 \
  std::string createBackup() override;                                                     \
  void restoreBackup(const std::string& backupId) override;                                \
  void removeBackup(const std::string& backupId) override;

// The hosting resource's slots 0 to 12 over any of its typed kinds.
template <typename Base>
class HostingResourceDirector : public Base, public Swig::Director {
 public:
  explicit HostingResourceDirector(zval* self) : Swig::Director(self) {}
  XIBPHP_RESOURCE_SLOTS
  Xib::Util::SharedMap<std::string, std::string> environmentVariables(
      const std::string& prefix) const override;
};

class SwigDirector_Xib_Hosting_ResourceAbstract
    : public HostingResourceDirector<Xib::Hosting::Resource> {
  using HostingResourceDirector::HostingResourceDirector;
};

class SwigDirector_Xib_Provision_ResourceAbstract : public Xib::Provision::Resource,
                                                    public Swig::Director {
 public:
  explicit SwigDirector_Xib_Provision_ResourceAbstract(zval* self) : Swig::Director(self) {}
  XIBPHP_RESOURCE_SLOTS
};

class SwigDirector_Xib_Hosting_DatabaseAbstract
    : public HostingResourceDirector<Xib::Hosting::Database> {
 public:
  using HostingResourceDirector::HostingResourceDirector;
  std::string serverType() const override;
  std::string serverVersion() const override;
  std::string serverHost() const override;
  std::string serverPort() const override;
  std::string login() const override;
  std::string password() const override;
  std::string name() const override;
  std::string prefix() const override;
};

class SwigDirector_Xib_Hosting_DNSRecordAbstract
    : public HostingResourceDirector<Xib::Hosting::DNSRecord> {
 public:
  using HostingResourceDirector::HostingResourceDirector;
  std::string substitutedData() const override;
};

class SwigDirector_Xib_Hosting_LicenseAbstract
    : public HostingResourceDirector<Xib::Hosting::License> {
 public:
  using HostingResourceDirector::HostingResourceDirector;
  std::string licenseBits() const override;
  std::string licenseType() const override;
  boost::optional<std::string> licenseActivationData() const override;
  void setLicenseType(const std::string& type) override;
  void setLicenseActivationData(const std::string& data) override;
};

class SwigDirector_Xib_Hosting_EnvironmentAbstract
    : public HostingResourceDirector<Xib::Hosting::Environment> {
 public:
  using HostingResourceDirector::HostingResourceDirector;
  void deployImage(const std::string& archiveURI, const std::string& format) override;
  Xib::Hosting::CodeExecutionResult executeCode(const Xib::Hosting::Code& code) override;
  void putFile(const std::string& path, const std::string& content) override;
  std::string getFile(const std::string& path) override;
  void deleteFiles(Xib::Util::SharedList<std::string> paths) override;
  std::string fileAbsolutePath(const std::string& path) override;
  std::string temporaryFilePath() override;
  boost::optional<Xib::Hosting::URLMapping> urlMapping() const override;
  Xib::Util::SharedList<Xib::Hosting::ScriptingEngine> scriptingEngines() const override;
};

class SwigDirector_Xib_Hosting_MailboxAbstract
    : public HostingResourceDirector<Xib::Hosting::Mailbox> {
 public:
  using HostingResourceDirector::HostingResourceDirector;
  std::string email() const override;
  Xib::Util::SharedList<std::string> aliases() const override;
  std::string user() const override;
  std::string password() const override;
  std::string imapHost() const override;
  std::string imapPort() const override;
  std::string imapSSLPort() const override;
  std::string popHost() const override;
  std::string popPort() const override;
  std::string popSSLPort() const override;
  std::string smtpHost() const override;
  std::string smtpPort() const override;
  std::string smtpSSLPort() const override;
};

class SwigDirector_Xib_Hosting_OutgoingMailAbstract
    : public HostingResourceDirector<Xib::Hosting::OutgoingMail> {
 public:
  using HostingResourceDirector::HostingResourceDirector;
  std::string smtpHost() const override;
  std::string smtpPort() const override;
  std::string smtpSSLPort() const override;
  std::string smtpUser() const override;
  std::string smtpPassword() const override;
};
