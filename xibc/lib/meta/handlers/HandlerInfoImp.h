// Bodies of HandlerInfo and its four views.
#pragma once

#include "meta/document/CommonImpBase.h"
#include "xib/Meta/AspNetHandler.h"
#include "xib/Meta/CGIHandler.h"
#include "xib/Meta/HandlerInfo.h"
#include "xib/Meta/PHPHandler.h"
#include "xib/Meta/PerlHandler.h"
#include "xib/Util/Exception.h"
#include "xib/Util/SharedList.h"

#include <boost/optional.hpp>
#include <libxml/tree.h>

#include <string>

namespace Xib {
namespace Meta {

// Element and attribute names of the handler part of a URL mapping.
namespace HandlerInfoNames {
inline constexpr char kDisabled[] = "disabled";
inline constexpr char kExtension[] = "extension";
inline constexpr char kWritable[] = "writable";
inline constexpr char kReadable[] = "readable";
inline constexpr char kHandler[] = "handler";
inline constexpr char kPermissions[] = "permissions";
inline constexpr char kHandlerType[] = "handler-type";
inline constexpr char kAllFiles[] = "all-files";
}  // namespace HandlerInfoNames

class XIB_NO_EXPORT HandlerInfo::HandlerInfoImp : public CommonImpBase {
 public:
  // `mapping` is the URL mapping element; `ns` the kind's namespace.
  HandlerInfoImp(const Controller::MetadataHelper& metadata, xmlNode* mapping,
                 const std::string& ns);
  ~HandlerInfoImp() override;

  // Fills the lazily read fields; a throw leaves `loaded` false.
  virtual void load();
  void ensureLoaded() {
    if (!loaded) load();
  }

  const std::string ns;
  AspectInfo aspect;
  Util::SharedModifiableList<std::string> extensions;
  bool loaded = false;
  bool disabled = false;

 protected:
  struct Permissions {
    bool readable = true;
    bool writable = false;
  };
  Permissions readPermissions() const;
  // The first "handler" child of the mapping in the kind's namespace, or null.
  xmlNode* ownHandlerElement() const;
};

// The body of a handler view, or the conversion error when `imp` is of another kind (a
// handle whose base part was assigned another handler).
template <typename Imp>
Imp& handlerViewImp(HandlerInfo::HandlerInfoImp& imp, const std::string& expectedNS) {
  if (Imp* typed = dynamic_cast<Imp*>(&imp)) return *typed;
  checkAspectConversion(imp.aspect, expectedNS);
  XIB_THROW("Incorrect conversion from HandlerInfo aspect " + imp.aspect.ns() + " to aspect " +
            expectedNS);
}

class XIB_NO_EXPORT AspNet::Handler::HandlerImp : public HandlerInfo::HandlerInfoImp {
 public:
  HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping);
  bool writable = false;
};

class XIB_NO_EXPORT PHP::Handler::HandlerImp : public HandlerInfo::HandlerInfoImp {
 public:
  HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping);
  bool readable = true;
  bool writable = false;
};

class XIB_NO_EXPORT Perl::Handler::HandlerImp : public HandlerInfo::HandlerInfoImp {
 public:
  HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping);
};

class XIB_NO_EXPORT CGI::Handler::HandlerImp : public HandlerInfo::HandlerInfoImp {
 public:
  HandlerImp(const Controller::MetadataHelper& metadata, xmlNode* mapping);
  void load() override;

  bool readable = true;
  bool writable = false;
  Util::SharedModifiableMap<std::string, HandlerType> types;
  boost::optional<HandlerType> allFiles;
};

}  // namespace Meta
}  // namespace Xib
