/*
 * Turns a database requirement element into a read-only view of its settings. MetadataHelper
 * allocates an imp, whose constructor checks and stores the scalar values, and wraps it in a
 * RequirementInfo. The accessors reach that imp through imp() and return what was stored. The
 * feature list takes another path: features() hands a filler to the imp's list, and the filler
 * goes back to the XML node and has MetadataHelper build one RequirementFeature per privilege
 * element.
 */
#include "xib/Meta/DatabaseRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

#include <cstring>

XIB_INSTANTIATE_SHARED_LIST(Xib::Meta::Database::RequirementFeature);

namespace Xib {
namespace Meta {
namespace Database {

namespace {

const char* const kCanUseTablesPrefix = "can-use-tables-prefix";
const char* const kServerType = "server-type";
const char* const kServerMinVersion = "server-min-version";
const char* const kId = "id";
const char* const kDefaultName = "default-name";
const char* const kFeatures = "features";
const char* const kPrivilege = "privilege";
const char* const kDisabled = "disabled";
// The MySQL-specific elements of a database requirement; not exported.
const char* const kMysqlNSPath = "/db/mysql";

// A constant table: nothing to build at run time.
const struct {
  const char* text;
  ServerType type;
} kServerTypes[] = {
    {"mysql", DBTYPE_MYSQL},
    {"microsoft:sqlserver", DBTYPE_MSSQL},
    {"postgresql", DBTYPE_POSTGRESQL},
};

// The comparison is exact and case-sensitive: "mysql" gives DBTYPE_MYSQL, while "MySQL" matches no
// row and throws. Supporting another server takes a new row in kServerTypes.
ServerType serverTypeOf(const std::string& text) {
  for (const auto& entry : kServerTypes) {
    if (text == entry.text) return entry.type;
  }
  XIB_THROW("Unsupported database aspect server type: \"" + text + "\"");
}

std::string mysqlNS() { return std::string(kStandardNamespaceURI) + kMysqlNSPath; }

}  // namespace

// Stores the address of the imp, not a copy of its contents, so the imp must outlive this call;
// createRequirementFeature passes one made with new.
RequirementFeature::RequirementFeature(RequirementFeatureImp& imp) : imp_(&imp) {}
RequirementFeature::RequirementFeature(const RequirementFeature& other) = default;
RequirementFeature& RequirementFeature::operator=(const RequirementFeature& other) = default;
RequirementFeature::~RequirementFeature() = default;

const std::string& RequirementFeature::id() const { return imp_->id; }
const std::string& RequirementFeature::value() const { return imp_->value; }
bool RequirementFeature::disabled() const { return imp_->disabled; }

// canUseTablesPrefix is true only when the text equals TRUE_TEXT exactly; other text gives false,
// not an error. An unknown server type, by contrast, throws.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* db, const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, db, Hosting::DATABASE_RESOURCE_TYPE,
                                                aspect) {
  // Read in this order, so the first missing element is the one reported.
  canUseTablesPrefix = Controller::getRequiredChildText(db, kCanUseTablesPrefix, databaseNS) ==
                       Controller::MetadataHelper::TRUE_TEXT;
  serverType = serverTypeOf(Controller::getRequiredChildText(db, kServerType, databaseNS));
  serverMinVersion = Controller::getRequiredChildText(db, kServerMinVersion, databaseNS);
  id = Controller::getRequiredChildText(db, kId, databaseNS);
  // The default name may be missing, which leaves defaultName as none and lets callers tell that
  // from a name that was given.
  if (xmlNode* defaultNameElement = firstChildNS(db, kDefaultName, databaseNS)) {
    defaultName = Controller::MetadataHelper::nodetext(defaultNameElement);
  }
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, databaseNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// The accessors below need the database fields, which the base view does not offer, so each goes
// through this conversion, made with the same namespace the converting constructor passes to its
// base.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, databaseNS);
}

const boost::optional<std::string>& RequirementInfo::defaultName() const {
  return imp().defaultName;
}
bool RequirementInfo::canUseTablesPrefix() const { return imp().canUseTablesPrefix; }
ServerType RequirementInfo::serverType() const { return imp().serverType; }
const std::string& RequirementInfo::serverMinVersion() const { return imp().serverMinVersion; }

// Two namespaces are involved: the features groups are looked up in the database namespace, the
// privileges inside them in the MySQL one. A privilege written in the database namespace is
// therefore skipped without an error. Several groups end up in one list.
Util::SharedList<RequirementFeature> RequirementInfo::features() const {
  RequirementInfoImp& db = imp();
  return db.features.get([&db](Util::SharedModifiableList<RequirementFeature>& features) {
    const std::string mysql = mysqlNS();
    for (xmlNode* group : Controller::getChildElementsNS(db.node, kFeatures, databaseNS)) {
      for (xmlNode* privilege : Controller::getChildElementsNS(group, kPrivilege, mysql)) {
        features.push_back(db.metadata.createRequirementFeature(privilege));
      }
    }
  });
}

}  // namespace Database
}  // namespace Meta

namespace Controller {

Meta::Database::RequirementInfo MetadataHelper::createDatabaseRequirementInfo(_xmlNode* db) const {
  return Meta::Database::RequirementInfo(
      *new Meta::Database::RequirementInfo::RequirementInfoImp(*this, db));
}

// The id is the element's own name and the value its text, so entries that come from features()
// share the id "privilege" and differ by value. A disabled attribute with text other than
// TRUE_TEXT leaves the feature enabled.
Meta::Database::RequirementFeature MetadataHelper::createRequirementFeature(
    _xmlNode* privilege) const {
  return Meta::Database::RequirementFeature(
      *new Meta::Database::RequirementFeature::RequirementFeatureImp(
          getXmlNodeName(privilege), nodetext(privilege),
          nodeattr(privilege, Meta::Database::kDisabled, false) == TRUE_TEXT));
}

}  // namespace Controller
}  // namespace Xib
