#include "registry/dba_sqlweave/ResourceLinkDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBStr.h"
#include "rdbms/DBVStr.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/ResourceLinkQuery.h"
#include "registry/dba_sqlweave/ResourceReferenceLinks.h"
#include "xib/Registry/ResourceDBO.h"
#include "xib/Registry/ResourceReference.h"
#include "xib/Util/Exception.h"

#include <memory>

namespace Xib {
namespace Registry {

ResourceLinkDBO::~ResourceLinkDBO() = default;

namespace DBAccess {

const char kResourceLinkTable[] = "xib_resource_adjacency_list";

namespace {

const char kResourceTable[] = "xib_resource";
const char kObjectTable[] = "xib_registry_object";
const char kClassName[] = "ResourceLinkDBOImp";

// Widths of the link's text columns.
const unsigned kTextWidth = 255u;
const unsigned kUidWidth = 36u;
const unsigned kTypeWidth = 256u;

rdbms::ASExpression intValue(int value) {
  return rdbms::ASExpression(rdbms::Buffer_t<int, int>(value));
}

rdbms::Join joinOf(const rdbms::ASDomain& link, const rdbms::ASDomain& base,
                   const rdbms::ASDomain& baseObject, const rdbms::ASDomain& dependent,
                   const rdbms::ASDomain& dependentObject, bool withDependent) {
  rdbms::Join join = link.innerJoin(base).on(base["id"] == link["base_resource_id"]);
  join = join.innerJoin(baseObject).on(baseObject["id"] == base["registry_object_id"]);
  if (withDependent) {
    join = join.innerJoin(dependent).on(dependent["id"] == link["dependent_resource_id"]);
    join = join.innerJoin(dependentObject)
               .on(dependentObject["id"] == dependent["registry_object_id"]);
  }
  return join;
}

// Stored letters: "p" parent, "e" unique reference, anything else a plain reference.
int relationOf(const std::string& letter) {
  if (letter == "p") return ResourceLinkDBO::PARENT;
  if (letter == "e") return ResourceLinkDBO::UNIQUE_REFERENCE;
  return ResourceLinkDBO::REFERENCE;
}

}  // namespace

ResourceLinkQuery::ResourceLinkQuery(Controller::RdbmsSession& session, bool withDependent)
    : link(session.domain(kResourceLinkTable)),
      base(session.domain(kResourceTable)),
      baseObject(session.domain(kObjectTable)),
      dependent(base.clone()),
      dependentObject(baseObject.clone()),
      from(joinOf(link, base, baseObject, dependent, dependentObject, withDependent)) {}

std::vector<int> ResourceLinkQuery::linkIds(Controller::RdbmsSession& session,
                                            const rdbms::ASExpression& condition) {
  rdbms::Buffer_t<int, int> id;
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(link["id"]).bind(id);
  cursor.Project().from(from);
  cursor.Project().where(condition);
  cursor.Project().orderBy(link["id"], rdbms::OrderByExpression::ASC);
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  return DBOPattern::fetchKeys(cursor, [&id]() -> int { return id.value(); });
}

ResourceLinkDBOImp::ResourceLinkDBOImp(const RdbmsContext& context) : context_(context) {}

ResourceLinkDBOImp::ResourceLinkDBOImp(const RdbmsContext& context, const resource_info_t& base,
                                       const resource_info_t& dependent)
    : context_(context), base_(base), dependent_(dependent) {}

ResourceLinkDBOImp::ResourceLinkDBOImp(const RdbmsContext& context, std::int32_t baseId,
                                       const resource_info_t& dependent)
    : context_(context), dependent_(dependent) {
  base_.id = baseId;
}

ResourceLinkDBOImp::ResourceLinkDBOImp(const ResourceLinkDBOImp& other) = default;
ResourceLinkDBOImp& ResourceLinkDBOImp::operator=(const ResourceLinkDBOImp& other) = default;
ResourceLinkDBOImp::~ResourceLinkDBOImp() = default;

int ResourceLinkDBOImp::insert(Controller::RdbmsSession& session) {
  const char* letter = nullptr;
  switch (relation_) {
    case PARENT:
      letter = "p";
      break;
    case UNIQUE_REFERENCE:
      letter = "e";
      break;
    case REFERENCE:
      letter = "o";
      break;
    default:
      throw Util::Exception("Registry\\dba_sqlweave\\ResourceLinkDBOImp", 437,
                            "Unknown relation type for resource reference.");
  }
  rdbms::ASDomain table = session.domain(kResourceLinkTable);
  rdbms::Buffer_t<int, int> id, baseId(base_.id), dependentId(dependent_.id);
  rdbms::DBStr relation(1u);
  rdbms::DBVStr scope(kTextWidth), branch(kTextWidth), requirement(kTextWidth);
  id.SetNull();
  relation = letter;
  if (relation_ == UNIQUE_REFERENCE) {
    scope = uniquenessScope_;
  } else {
    scope.SetNull();
  }
  if (branch_.empty()) {
    branch.SetNull();
  } else {
    branch = branch_;
  }
  requirement = requirementId_;
  rdbms::ASInserter inserter = table.inserter();
  inserter << table["id"].bind(id) << table["base_resource_id"].bind(baseId)
           << table["dependent_resource_id"].bind(dependentId) << table["relation"].bind(relation)
           << table["uniqueness_scope"].bind(scope) << table["branch"].bind(branch)
           << table["requirement_id"].bind(requirement);
  session.execute(inserter);
  id_ = id.value();
  return id_;
}

bool ResourceLinkDBOImp::loadRow(Controller::RdbmsSession& session, int id) {
  ResourceLinkQuery query(session, true);
  rdbms::Buffer_t<int, int> linkId, baseId, dependentId;
  rdbms::DBStr relation(1u);
  rdbms::DBVStr requirement(kTextWidth), scope(kTextWidth), branch(kTextWidth);
  rdbms::DBVStr baseUid(kUidWidth), baseType(kTypeWidth), dependentUid(kUidWidth),
      dependentType(kTypeWidth);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(query.link["id"]).bind(linkId)
                   << rdbms::ASExpression(query.link["relation"]).bind(relation)
                   << rdbms::ASExpression(query.link["requirement_id"]).bind(requirement)
                   << rdbms::ASExpression(query.link["uniqueness_scope"]).bind(scope)
                   << rdbms::ASExpression(query.link["branch"]).bind(branch)
                   << rdbms::ASExpression(query.base["id"]).bind(baseId)
                   << rdbms::ASExpression(query.baseObject["uid"]).bind(baseUid)
                   << rdbms::ASExpression(query.base["resource_type"]).bind(baseType)
                   << rdbms::ASExpression(query.dependent["id"]).bind(dependentId)
                   << rdbms::ASExpression(query.dependentObject["uid"]).bind(dependentUid)
                   << rdbms::ASExpression(query.dependent["resource_type"]).bind(dependentType);
  cursor.Project().from(query.from);
  if (!fetchFirst(cursor, query.link["id"] == intValue(id))) return false;
  id_ = linkId.value();
  relation_ = relationOf(relation.IsNull() ? std::string() : relation.value());
  requirementId_ = textOf(requirement);
  uniquenessScope_ = textOf(scope);
  branch_ = textOf(branch);
  base_ = resource_info_t{baseId.value(), textOf(baseUid), textOf(baseType)};
  dependent_ = resource_info_t{dependentId.value(), textOf(dependentUid), textOf(dependentType)};
  return true;
}

int ResourceLinkDBOImp::update(Controller::RdbmsSession& session) {
  rdbms::ASDomain table = session.domain(kResourceLinkTable);
  rdbms::ASUpdater updater = table.updater();
  updater << table["requirement_id"].assign(rdbms::DBVStr(requirementId_))
          << table["branch"].assign(rdbms::DBVStr(branch_));
  updater.where(table["id"] == intValue(id_));
  session.execute(updater);
  return id_;
}

void ResourceLinkDBOImp::deleteRow(Controller::RdbmsSession& session) {
  rdbms::ASDomain table = session.domain(kResourceLinkTable);
  deleteRows(session, table, table["id"] == intValue(id_));
}

std::vector<ResourceLinkDBOImp> ResourceLinkDBOImp::loadByDependentResource(
    Controller::RdbmsSession& session, int dependentId) {
  std::vector<int> ids;
  {
    rdbms::ASDomain table = session.domain(kResourceLinkTable);
    rdbms::Buffer_t<int, int> id;
    rdbms::ASCursor cursor = session.cursor();
    cursor.Project() << rdbms::ASExpression(table["id"]).bind(id);
    cursor.Project().where(table["dependent_resource_id"] == intValue(dependentId));
    cursor.Project().orderBy(table["id"], rdbms::OrderByExpression::ASC);
    cursor.execute(rdbms::ASCursor::FETCH_ALL);
    while (cursor.Fetch() == 1) ids.push_back(id.value());
  }
  std::vector<ResourceLinkDBOImp> links;
  links.reserve(ids.size());
  for (int id : ids) {
    ResourceLinkDBOImp link(context_);
    link.loadRow(session, id);
    links.push_back(link);
  }
  return links;
}

void ResourceLinkDBOImp::removeByDependentResource(Controller::RdbmsSession& session,
                                                   int dependentId) {
  rdbms::ASDomain table = session.domain(kResourceLinkTable);
  deleteRows(session, table, table["dependent_resource_id"] == intValue(dependentId));
}

bool ResourceLinkDBOImp::load(int id) {
  checkNotRemoved();
  Controller::RdbmsSession session = context_.getSession();
  const bool found = loadRow(session, id);
  if (found) persistent = true;
  return found;
}

void ResourceLinkDBOImp::find(List& links, const ResourceLinkDBOFilter& filter) {
  Controller::RdbmsSession session = context_.getSession();
  std::vector<int> ids;
  {
    ResourceLinkQuery query(session, true);
    rdbms::ASExpression condition;
    if (filter.hasBaseResourceUID()) {
      condition =
          andAlso(condition, textEquals(query.baseObject["uid"], filter.getBaseResourceUID()));
    }
    if (filter.hasDependentResourceUID()) {
      condition = andAlso(
          condition, textEquals(query.dependentObject["uid"], filter.getDependentResourceUID()));
    }
    ids = query.linkIds(session, condition);
  }
  // Each link is read on this same session: one connection for the whole list.
  DBOPattern::loadEach<ResourceLinkDBOImp>(context_, ids, links,
                                           [&session](ResourceLinkDBOImp& link, int linkId) {
                                             if (link.loadRow(session, linkId)) {
                                               link.persistent = true;
                                             }
                                           });
}

int ResourceLinkDBOImp::save() {
  DBOPattern::save(
      *this, context_, kClassName, id_ < 1, [this](Controller::RdbmsSession& s) { insert(s); },
      [this](Controller::RdbmsSession& s) { update(s); });
  return id_;
}

void ResourceLinkDBOImp::remove() {
  DBOPattern::remove(*this, context_, kClassName,
                     [this](Controller::RdbmsSession& s) { deleteRow(s); });
}

bool ResourceLinkDBOImp::addReference(const std::string& dependentUID,
                                      const ResourceReference& reference) {
  const Controller::Registry::StorageDescriptor& storage = context_.getStorageDescriptor();
  // The placeholder of a base resource and the link go together or not at all.
  std::unique_ptr<Controller::Transaction> own;
  if (!Controller::getTransactionContext(storage).transactionInProgress()) {
    own = std::make_unique<Controller::Transaction>(storage);
  }
  bool added = false;
  {
    Controller::RdbmsSession session = context_.getSession();
    runGuarded(context_, session, kClassName, "addReference", [&](Controller::RdbmsSession& s) {
      added = addReferenceLink(s, context_, dependentUID, ReferenceLink::of(reference),
                               [this](Controller::RdbmsSession&, const ReferenceLink& link) {
                                 // Saved as any new resource is, on the same transaction.
                                 const std::shared_ptr<ResourceDBO> base =
                                     makeResourceDBO(context_);
                                 base->setUID(link.uid);
                                 base->setResourceType(link.type);
                                 const std::int32_t id = base->save();
                                 return resource_info_t{id, base->getUID(), link.type};
                               });
    });
    session.commit();
  }
  if (own) own->commit();
  return added;
}

std::shared_ptr<ResourceLinkDBO> makeResourceLinkDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceLinkDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
