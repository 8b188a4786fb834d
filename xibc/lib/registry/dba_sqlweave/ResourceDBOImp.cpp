#include "registry/dba_sqlweave/ResourceDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASDomain.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Join.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/RegistrySessions.h"
#include "registry/dba_sqlweave/ResourceReferenceLinks.h"
#include "registry/dba_sqlweave/SettingsEncrypter.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Controller/SettingMeta.h"
#include "xib/Meta/PackageInfo.h"
#include "xib/Meta/ServiceInfo.h"
#include "xib/Util/Exception.h"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

const char kClassName[] = "ResourceDBOImp";
const char kResourceType[] = "xib.resource";
const char kLinkTable[] = "xib_resource_adjacency_list";

// The relation letter of a parent link.
const char kParentLink[] = "p";

rdbms::ASExpression text(const std::string& value) {
  return rdbms::ASExpression(rdbms::DBVStr(value));
}

std::int64_t countRows(Controller::RdbmsSession& session, const char* table, const char* column,
                       std::int32_t value, const char* exceptRelation = nullptr) {
  rdbms::ASDomain domain = session.domain(table);
  rdbms::Buffer_t<int, int> count;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << domain[column].Count().bind(count);
  rdbms::ASExpression condition = idEquals(domain[column], value);
  if (exceptRelation != nullptr) {
    condition = condition && domain["relation"] != std::string(exceptRelation);
  }
  return fetchFirst(cursor, condition) ? intOf(count) : 0;
}

}  // namespace

ResourceDBOImp::ResourceDBOImp(const RdbmsContext& context)
    : RegistryObjectRows(context, kResourceType, kClassName), part_(context, kResourceType) {}

ResourceDBOImp::~ResourceDBOImp() = default;

void ResourceDBOImp::setUID(const std::string& uid) { part_.setUID(uid); }

// ---- properties

PropertySet ResourceDBOImp::encryptProperties(const PropertySet& clear) const {
  PropertySet stored;
  if (applicationUID_.empty()) {
    for (const Property& property : clear) stored.insert(property.clone());
    return stored;
  }
  // Read even without properties, so a resource whose package cannot be read is never stored.
  const std::shared_ptr<const SettingsEncrypter> encrypter =
      SettingsEncrypter::forDescriptor(packageMetafileURI_);
  for (const Property& property : clear) {
    stored.insert(encrypter->encryptServiceProperty(serviceID_, property));
  }
  return stored;
}

std::vector<Property> ResourceDBOImp::revealProperties(const PropertySet& stored) const {
  std::vector<Property> clear;
  if (applicationUID_.empty()) {
    for (const Property& property : stored) clear.push_back(property.clone());
  } else {
    const std::shared_ptr<const SettingsEncrypter> encrypter =
        SettingsEncrypter::forDescriptor(packageMetafileURI_);
    for (const Property& property : stored) {
      clear.push_back(encrypter->decryptServiceProperty(serviceID_, property));
    }
  }
  return clear;
}

void ResourceDBOImp::decryptProperties(const PropertySet& stored) {
  // Converted first, so a failure leaves the collection as it was.
  for (const Property& property : revealProperties(stored)) properties_.add(property);
}

PropertySet ResourceDBOImp::lockStoredProperties() {
  checkPersistent();
  PropertySet clear;
  for (Property& property :
       revealProperties(lockRegistryObjectRow(context_.getStorageDescriptor(), getUID()))) {
    clear.insert(std::move(property));
  }
  return clear;
}

const PropertySet& ResourceDBOImp::getProperties() {
  checkPersistent();
  if (!properties_.isLoaded()) decryptProperties(part_.getProperties());
  return properties_.get();
}

// ---- typed configuration

namespace {

enum class ValueForm { kText, kInteger, kBoolean, kFloat };

ValueForm formOf(const std::string& type) {
  using Controller::SettingMeta;
  if (type == SettingMeta::SETTING_VALUE_TYPE_INT) return ValueForm::kInteger;
  if (type == SettingMeta::SETTING_VALUE_TYPE_BOOL) return ValueForm::kBoolean;
  if (type == SettingMeta::SETTING_VALUE_TYPE_FLOAT) return ValueForm::kFloat;
  return ValueForm::kText;
}

// The value in its type's form; none when the text does not have that form.
std::optional<std::string> typedValue(ValueForm form, const std::string& text) {
  switch (form) {
    case ValueForm::kInteger: {
      long long value = 0;
      if (!boost::conversion::try_lexical_convert(text, value)) return std::nullopt;
      return std::to_string(value);
    }
    case ValueForm::kBoolean:
      if (text == "true" || text == "1") return std::string("1");
      if (text == "false" || text == "0") return std::string("0");
      return std::nullopt;
    case ValueForm::kFloat: {
      double value = 0;
      if (!boost::conversion::try_lexical_convert(text, value) || !std::isfinite(value)) {
        return std::nullopt;
      }
      char printed[40];
      std::snprintf(printed, sizeof printed, "%.17g", value);
      return std::string(printed);
    }
    case ValueForm::kText:
      break;
  }
  return text;
}

}  // namespace

const PropertySet& ResourceDBOImp::getTypedConfiguration() {
  checkPersistent();
  if (typedConfigurationRead_) return *typedConfiguration_;
  const PropertySet& clear = getProperties();
  // The value types the resource's service declares, by setting id.
  std::map<std::string, std::string> types;
  if (!applicationUID_.empty() && !clear.empty()) {
    const Meta::PackageInfo package = Meta::getPackageInfo(packageMetafileURI_);
    for (const Meta::ServiceInfo& service : package.servicesRecursive()) {
      if (service.id() != serviceID_) continue;
      for (const auto& entry : service.settingSetMetaRecursive()) {
        types[entry.second.id()] = entry.second.type();
      }
    }
  }
  PropertySet typed;
  for (const Property& property : clear) {
    const auto declared = types.find(property.getName());
    const ValueForm form = declared == types.end() ? ValueForm::kText : formOf(declared->second);
    Property converted(property.getName());
    converted.setUUID(property.getUUID());
    for (unsigned i = 0; i < property.size(); ++i) {
      const std::optional<std::string> value = typedValue(form, property.getValue(i));
      if (!value) {
        // Never the value itself: it may be a secret.
        XIB_THROW("The setting \"" + property.getName() + "\" of the resource \"" + getUID() +
                  "\" does not hold a valid " + declared->second + " value.");
      }
      converted.appendValue(*value);
    }
    typed.insert(converted);
  }
  // Made on first use (most objects never read it) and kept at one address after.
  if (!typedConfiguration_) typedConfiguration_ = std::make_unique<PropertySet>();
  *typedConfiguration_ = typed;
  typedConfigurationRead_ = !typed.empty();
  // Nothing found: the next read asks the database again, unless the caller set properties.
  if (typed.empty() && !properties_.isModified()) {
    properties_.reset();
    part_.forgetStoredProperties();
  }
  return *typedConfiguration_;
}

void ResourceDBOImp::addProperty(const Property& property) {
  typedConfigurationRead_ = false;
  properties_.add(property.clone());
  modified = true;
}

void ResourceDBOImp::setProperties(const PropertySet& properties) {
  typedConfigurationRead_ = false;
  properties_.clear();
  for (const Property& property : properties) properties_.add(property.clone());
  modified = true;
}

void ResourceDBOImp::clearProperties() {
  typedConfigurationRead_ = false;
  part_.clearProperties();
  properties_.clear();
  modified = true;
}

// ---- scalar fields

const std::string& ResourceDBOImp::getServiceID() const { return serviceID_; }

void ResourceDBOImp::setServiceID(const std::string& serviceID) {
  serviceID_ = serviceID;
  // The type is found again from the package at the save.
  resourceType_.reset();
  rowCurrent_ = false;
  modified = true;
}

std::string ResourceDBOImp::getResourceType() {
  if (!resourceType_ && !applicationUID_.empty() && !serviceID_.empty()) {
    Controller::RdbmsSession session = context_.getSession();
    resourceType_ = findResourceType(session, applicationUID_, serviceID_);
  }
  return resourceType_.value_or(std::string());
}

void ResourceDBOImp::setResourceType(const std::string& resourceType) {
  if (resourceType != resourceType_.value_or(std::string())) rowCurrent_ = false;
  resourceType_ = resourceType;
  modified = true;
}

const std::string& ResourceDBOImp::getParentUID() const { return parentUID_; }

void ResourceDBOImp::setParentUID(const std::string& parentUID) {
  parentUID_ = parentUID;
  modified = true;
}

const std::string& ResourceDBOImp::getApplicationUID() const { return applicationUID_; }

void ResourceDBOImp::setApplicationUID(const std::string& applicationUID) {
  // Only a different application moves the row (the same text again changes nothing).
  if (applicationUID != applicationUID_.str()) applicationChanged_ = true;
  applicationUID_ = applicationUID;
  resourceType_.reset();
  rowCurrent_ = false;
  modified = true;
}

// ---- lookups

std::int32_t ResourceDBOImp::findApplicationId(Controller::RdbmsSession& session,
                                               const std::string& applicationUID) {
  if (applicationUID.empty()) return 0;
  return rowIdByObjectUID<ApplicationTable>(session, normalGUID(applicationUID));
}

std::string ResourceDBOImp::findPackageMetafileURI(Controller::RdbmsSession& session,
                                                   std::int32_t applicationId) {
  ApplicationTable application(session);
  PackageTable package(session);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << package.columns.metafile_uri;
  return fetchFirst(cursor, package.columns.id == application.columns.package_id &&
                                idEquals(application.columns.id, applicationId))
             ? textOf(package.values.metafile_uri)
             : std::string();
}

std::int32_t ResourceDBOImp::findResourceId(Controller::RdbmsSession& session,
                                            const std::string& resourceUID) {
  if (resourceUID.empty()) return 0;
  return rowIdByObjectUID<ResourceTable>(session, normalGUID(resourceUID));
}

std::optional<ResourceDBOImp::ApplicationFacts> ResourceDBOImp::findApplicationFacts(
    Controller::RdbmsSession& session, const std::string& applicationUID,
    const std::string& serviceID) {
  // One text for every call: prepared once per connection.
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(
      "SELECT a.id, p.metafile_uri, s.resource_type FROM xib_application a"
      " INNER JOIN xib_registry_object o ON o.id = a.registry_object_id"
      " INNER JOIN xib_package p ON p.id = a.package_id"
      " INNER JOIN xib_package_service s ON s.package_id = p.id"
      " WHERE o.uid = ? AND s.service_id = ?",
      {rows::Wide(normalGUID(applicationUID)), rows::Wide(serviceID)});
  if (cursor.Fetch() != 1) return std::nullopt;
  ApplicationFacts facts;
  facts.applicationId = intOf(rows::Int(cursor[0]));
  facts.metafileURI = textOf(rows::Wide(cursor[1]));
  const rows::Wide type(cursor[2]);
  if (!type.IsNull()) facts.resourceType = type.value();
  return facts;
}

std::optional<std::string> ResourceDBOImp::findResourceType(Controller::RdbmsSession& session,
                                                            const std::string& applicationUID,
                                                            const std::string& serviceID) {
  const std::int32_t applicationId = findApplicationId(session, applicationUID);
  if (applicationId == 0) return std::nullopt;
  ApplicationTable application(session);
  PackageTable package(session);
  rdbms::ASDomain service = session.domain("xib_package_service");
  rows::Wide type(256u);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(service["resource_type"]).bind(type);
  if (!fetchFirst(cursor, package.columns.id == application.columns.package_id &&
                              service["package_id"] == package.columns.id &&
                              idEquals(application.columns.id, applicationId) &&
                              service["service_id"] == text(serviceID)) ||
      type.IsNull()) {
    return std::nullopt;
  }
  return type.value();
}

// ---- load, save, remove

bool ResourceDBOImp::loadRow(Controller::RdbmsSession& session, const std::string& uid) {
  ApplicationTable application(session);
  RegistryObjectTable applicationObject(session);
  PackageTable package(session);
  ResourceTable parent(session);
  RegistryObjectTable parentObject(session);
  return loadObjectRow(
      session, uid,
      [&](ResourceTable& resource, rdbms::ASCursor& cursor, rdbms::Join& from) {
        cursor.Project() << resource.columns.id << resource.columns.resource_type
                         << resource.columns.parent_resource_id << applicationObject.columns.uid
                         << resource.columns.service_id << package.columns.metafile_uri
                         << parentObject.columns.uid;
        // The registry-object row of an application always exists, so joining it to the left
        // as well gives the rows an inner join inside the application's left join would; the
        // same for the parent.
        from =
            joinReferencedObject(joinReferencedObject(from, resource.columns.app_id, application,
                                                      applicationObject, false)
                                     .leftJoin(package.table)
                                     .on(package.columns.id == application.columns.package_id),
                                 resource.columns.parent_resource_id, parent, parentObject, false);
      },
      [&](ResourceTable& resource) {
        resourceType_ = textOf(resource.values.resource_type);
        parentId_ = intOf(resource.values.parent_resource_id);
        applicationUID_ = textOf(applicationObject.values.uid);
        serviceID_ = textOf(resource.values.service_id);
        packageMetafileURI_ = textOf(package.values.metafile_uri);
        parentUID_ = parentId_ != 0 ? textOf(parentObject.values.uid) : std::string();
        // Nothing of a resource loaded earlier into this object is kept.
        applicationChanged_ = false;
        rowCurrent_ = true;
        properties_.reset();
        typedConfigurationRead_ = false;
        references_.reset();
      });
}

void ResourceDBOImp::insertRows(Controller::RdbmsSession& session) {
  // The application, its package's descriptor and the service's type in one statement when
  // the service is declared; one by one otherwise.
  std::int32_t applicationId = 0;
  std::optional<std::string> foundType;
  if (!applicationUID_.empty()) {
    if (std::optional<ApplicationFacts> facts =
            findApplicationFacts(session, applicationUID_, serviceID_)) {
      applicationId = facts->applicationId;
      packageMetafileURI_ = facts->metafileURI;
      foundType = std::move(facts->resourceType);
    } else {
      applicationId = findApplicationId(session, applicationUID_);
      if (applicationId != 0) packageMetafileURI_ = findPackageMetafileURI(session, applicationId);
    }
  }
  // A reference to a record that does not exist is refused before anything is written: the
  // row would otherwise lose its application or parent for good.
  if (!applicationUID_.empty() && applicationId == 0) {
    XIB_THROW("Application '" + applicationUID_.str() + "' of the resource does not exist.");
  }
  const std::int32_t parentId = findResourceId(session, parentUID_);
  if (!parentUID_.empty() && parentId == 0) {
    XIB_THROW("Parent resource '" + parentUID_ + "' does not exist.");
  }
  part_.setProperties(encryptProperties(properties_.get()));
  const std::int32_t objectId = part_.insert(session);
  parentId_ = parentId;
  if (!resourceType_ && foundType) resourceType_ = std::move(foundType);

  ResourceTable row(session);
  row.values.registry_object_id = objectId;
  if (parentId_ == 0) {
    row.values.parent_resource_id.SetNull();
  } else {
    row.values.parent_resource_id = parentId_;
  }
  // A type that no package service gives is stored as the empty text getResourceType reports.
  row.values.resource_type = resourceType_.value_or(std::string());
  row.values.service_id = serviceID_;
  if (applicationId == 0) {
    row.values.app_id.SetNull();
  } else {
    row.values.app_id = applicationId;
  }
  id_ = insertRow(session, row, row.columns.registry_object_id, row.columns.parent_resource_id,
                  row.columns.resource_type, row.columns.service_id, row.columns.app_id);
  applicationChanged_ = false;
  rowCurrent_ = true;
  insertLinks(session);
}

void ResourceDBOImp::updateRows(Controller::RdbmsSession& session) {
  // A changed application moves the row: looked up before anything is written, so an unknown
  // one changes nothing.
  std::optional<std::int32_t> movedTo;
  if (applicationChanged_) {
    // Without an application its password settings would be stored in clear.
    if (applicationUID_.empty()) {
      XIB_THROW("Resource '" + getUID() + "' cannot leave its application.");
    }
    const std::int32_t applicationId = findApplicationId(session, applicationUID_);
    if (applicationId == 0) {
      XIB_THROW("Application '" + applicationUID_.str() + "' of the resource does not exist.");
    }
    const std::string metafileURI = findPackageMetafileURI(session, applicationId);
    // The settings are read in clear under the package the resource leaves and written again
    // under the one it joins, whose passwords may be other settings.
    const PropertySet clear = getProperties();
    properties_.clear();
    for (const Property& property : clear) properties_.add(property);
    typedConfigurationRead_ = false;
    packageMetafileURI_ = metafileURI;
    movedTo = applicationId;
  }
  if (properties_.isModified()) part_.setProperties(encryptProperties(properties_.get()));
  part_.update(session);
  if (!resourceType_) {
    std::optional<std::string> found = findResourceType(session, applicationUID_, serviceID_);
    if (found) {
      resourceType_ = std::move(found);
      rowCurrent_ = false;
    }
  }
  // The row is written only when one of its columns may differ from what this object holds: a
  // save of the settings alone (as provisioning saves them) sends no UPDATE of it.
  if (!rowCurrent_ || movedTo) {
    ResourceTable row(session);
    const rdbms::DBVStr type(resourceType_.value_or(std::string()));
    const rdbms::DBVStr service(serviceID_);
    if (movedTo) {
      updateRow(session, row, id_, row.columns.resource_type.assign(type),
                row.columns.service_id.assign(service),
                row.columns.app_id.assign(rdbms::Buffer_t<int, int>(*movedTo)));
    } else {
      updateRow(session, row, id_, row.columns.resource_type.assign(type),
                row.columns.service_id.assign(service));
    }
  }
  updateReferences(session);
  applicationChanged_ = false;
}

int ResourceDBOImp::save() {
  // A failed save moves the row nowhere: the next one moves it again.
  const bool applicationWasChanged = applicationChanged_;
  return saveRows([this, applicationWasChanged] { applicationChanged_ = applicationWasChanged; });
}

void ResourceDBOImp::checkRemovable(Controller::RdbmsSession& session) {
  if (countRows(session, ResourceTable::TABLE, "parent_resource_id", id_) > 0) {
    XIB_THROW("Resource '" + getUID() + "' still has child resources and cannot be removed.");
  }
  if (countRows(session, kLinkTable, "base_resource_id", id_, kParentLink) > 0) {
    XIB_THROW("Resource '" + getUID() +
              "' is still referenced by other resources and cannot be removed.");
  }
}

void ResourceDBOImp::remove() {
  // Its usage report and log entries go with the row (the database cascades them).
  removeRowAndObject([this](Controller::RdbmsSession& s) {
    checkRemovable(s);
    removeReferences(s);
    // Parent links that children whose rows are gone left behind: no child row was found.
    rdbms::ASDomain links = s.domain(kLinkTable);
    deleteRows(s, links,
               idEquals(links["base_resource_id"], id_) && links["relation"] == kParentLink);
  });
}

void ResourceDBOImp::removeAll() {
  removeAllRowsAndObjects([](Controller::RdbmsSession& session) {
    rdbms::ASDomain links = session.domain(kLinkTable);
    deleteRows(session, links);
    // Children refer to their parents' rows: the references go first, or deleting the table in
    // one statement is refused whenever a parent row comes before its child.
    ResourceTable resources(session);
    rdbms::ASUpdater detach = resources.table.updater();
    rdbms::Buffer_t<int, int> none;
    none.SetNull();
    detach << resources.columns.parent_resource_id.assign(none);
    detach.where(resources.columns.parent_resource_id.IsNotNull());
    session.execute(detach);
  });
}

// ---- references

ResourceReferences ResourceDBOImp::getResourceReferences() {
  checkPersistent();
  if (!references_.isLoaded()) loadReferences();
  return references_.get();
}

void ResourceDBOImp::addResourceReference(const ResourceReference& reference) {
  checkPersistent();
  if (!references_.isLoaded()) loadReferences();
  references_.add(reference);
}

void ResourceDBOImp::setResourceReferences(const ResourceReferences& references) {
  references_.clear();
  for (const ResourceReference& reference : references) references_.add(reference);
  modified = true;
}

void ResourceDBOImp::loadReferences() {
  ResourceLinkDBO::List links;
  loadReferenceLinks(context_, getUID(), links);
  ResourceReferences loaded;
  for (const std::shared_ptr<ResourceLinkDBO>& link : links) loaded.emplace_back(link);
  references_.setLoaded(std::move(loaded));
}

ResourceInfo ResourceDBOImp::linkInfo() const {
  return ResourceInfo{id_, getUID(), resourceType_.value_or(std::string())};
}

ResourceInfo ResourceDBOImp::referencedResource(Controller::RdbmsSession& session,
                                                const std::string& uid,
                                                const std::string& type) const {
  ResourceDBOImp base(context_);
  if (!base.loadRow(session, uid)) {
    // A placeholder for a resource not provisioned yet, found again by its UID later.
    base.setUID(uid);
    base.setResourceType(type);
    base.insertRows(session);
  }
  return base.linkInfo();
}

ReferenceBaseResolver ResourceDBOImp::resolver() const {
  return [this](Controller::RdbmsSession& session, const ReferenceLink& link) {
    return referencedResource(session, link.uid, link.type);
  };
}

void ResourceDBOImp::insertLinks(Controller::RdbmsSession& session) {
  const ResourceReferences references = references_.get();
  DBAccess::insertLinks(session, context_, parentId_, linkInfo(), ReferenceLink::allOf(references),
                        resolver());
  // Read back from the links next time.
  if (!references.empty()) references_.reset();
}

void ResourceDBOImp::updateReferences(Controller::RdbmsSession& session) {
  if (!references_.isLoaded() || !references_.isModified()) return;
  updateReferenceLinks(session, context_, linkInfo(), ReferenceLink::allOf(references_.get()),
                       resolver());
}

void ResourceDBOImp::removeReferences(Controller::RdbmsSession& session) {
  removeReferenceLinks(session, context_, id_);
}

std::shared_ptr<ResourceDBO> makeResourceDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
