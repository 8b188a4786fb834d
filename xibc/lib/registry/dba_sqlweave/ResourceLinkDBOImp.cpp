/*
 * Reads and writes resource links, the rows that tie a base resource to a dependent one, and
 * defines the five-table join they are read through. On a read, ResourceLinkQuery fetches one row
 * into its buffers and takeRow copies them into a link object before the next fetch overwrites
 * them. The row writes touch the link table alone and store just the ids of both ends; UIDs and
 * resource types come back through the join. insertRows, updateRows and deleteRow leave the commit
 * to their caller, while addReference commits its own work.
 */
#include "registry/dba_sqlweave/ResourceLinkDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASSetter.h"
#include "rdbms/DBVStr.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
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

namespace {

const char kClassName[] = "ResourceLinkDBOImp";

// Stored letters: "p" parent, "e" unique reference, anything else a plain reference.
int relationOf(const std::string& letter) {
  // Reading is lenient: an unknown letter, or the empty text that takeRow passes for a NULL,
  // becomes a plain reference instead of an error.
  if (letter == "p") return ResourceLinkDBO::PARENT;
  if (letter == "e") return ResourceLinkDBO::UNIQUE_REFERENCE;
  return ResourceLinkDBO::REFERENCE;
}

// The stored letter of a relation that can be written.
const char* letterOf(int relation) {
  // Writing is strict: a value outside these three throws. The letters must stay in step with
  // relationOf; "o" has no test there and comes back as REFERENCE through its fallback.
  switch (relation) {
    case ResourceLinkDBO::PARENT:
      return "p";
    case ResourceLinkDBO::UNIQUE_REFERENCE:
      return "e";
    case ResourceLinkDBO::REFERENCE:
      return "o";
    default:
      throw Util::Exception("Registry\\dba_sqlweave\\ResourceLinkDBOImp", 437,
                            "Unknown relation type for resource reference.");
  }
}

}  // namespace

// The tables of the dependent end are built from those of the base end, so that the same two
// tables can stand in the join a second time. Members are initialised in the order the struct
// declares them, so base and baseObject must stay declared before dependent and dependentObject,
// and the join after all five.
ResourceLinkQuery::ResourceLinkQuery(Controller::RdbmsSession& session)
    : link(session),
      base(session),
      baseObject(session),
      dependent(base.table),
      dependentObject(baseObject.table),
      from(link.table.innerJoin(base.table)
               .on(base.columns.id == link.columns.base_resource_id)
               .innerJoin(baseObject.table)
               .on(baseObject.columns.id == base.columns.registry_object_id)
               .innerJoin(dependent.table)
               .on(dependent.columns.id == link.columns.dependent_resource_id)
               .innerJoin(dependentObject.table)
               .on(dependentObject.columns.id == dependent.columns.registry_object_id)) {}

// An empty condition adds no where clause, so every joined link is read. The order by link id is
// what makes "the first link" of a firstOnly select a definite one: the lowest id.
void ResourceLinkQuery::projectLinkWithEnds(rdbms::ASCursor& cursor,
                                            const rdbms::ASExpression& condition) const {
  link.projectColumns(cursor);
  cursor.Project() << base.columns.id << baseObject.columns.uid << base.columns.resource_type
                   << dependent.columns.id << dependentObject.columns.uid
                   << dependent.columns.resource_type;
  cursor.Project().from(from);
  if (!condition.isEmpty()) cursor.Project().where(condition);
  cursor.Project().orderBy(link.columns.id, rdbms::OrderByExpression::ASC);
}

ResourceLinkDBOImp::ResourceLinkDBOImp(const RdbmsContext& context)
    : LinkRows(context, kClassName) {}

// The relation is not a parameter: relation_ keeps its initial -1 until setRelation is called,
// which has to happen before the link is inserted.
ResourceLinkDBOImp::ResourceLinkDBOImp(const RdbmsContext& context, const resource_info_t& base,
                                       const resource_info_t& dependent)
    : LinkRows(context, kClassName), base_(base), dependent_(dependent) {}

ResourceLinkDBOImp::ResourceLinkDBOImp(const RdbmsContext& context, std::int32_t baseId,
                                       const resource_info_t& dependent)
    : LinkRows(context, kClassName), dependent_(dependent) {
  // The base's UID and resource type stay empty; the insert needs only the id.
  base_.id = baseId;
}

ResourceLinkDBOImp::ResourceLinkDBOImp(const ResourceLinkDBOImp& other) = default;
ResourceLinkDBOImp::~ResourceLinkDBOImp() = default;

void ResourceLinkDBOImp::insertRows(Controller::RdbmsSession& session) {
  // Translated first, so that a relation without a letter throws before any row is prepared.
  const char* letter = letterOf(relation_);
  ResourceLinkTable row(session);
  row.values.base_resource_id = base_.id;
  row.values.dependent_resource_id = dependent_.id;
  row.values.relation = std::string(letter);
  // Only a unique reference has a scope (an empty one stays the empty text); an empty branch
  // is stored as NULL.
  row.values.uniqueness_scope.SetNull();
  if (relation_ == UNIQUE_REFERENCE) row.values.uniqueness_scope = uniquenessScope_;
  row.values.branch.SetNull();
  if (!branch_.empty()) row.values.branch = branch_;
  row.values.requirement_id = requirementId_;
  // The columns listed here are the ones the insert writes, so a new value needs both its
  // assignment above and its column in this list. The id of the new row becomes the link's id.
  id_ = insertRow(session, row, row.columns.base_resource_id, row.columns.dependent_resource_id,
                  row.columns.relation, row.columns.uniqueness_scope, row.columns.branch,
                  row.columns.requirement_id);
}

// Only the requirement id and the branch can change once a link is stored. Both ends, the relation
// and the uniqueness scope stay as inserted, whatever the setters have put into the object.
void ResourceLinkDBOImp::updateRows(Controller::RdbmsSession& session) {
  ResourceLinkTable row(session);
  updateRow(session, row, id_, row.columns.requirement_id.assign(rdbms::DBVStr(requirementId_)),
            row.columns.branch.assign(rdbms::DBVStr(branch_)));
}

// Must run while the buffers still hold the wanted row, that is inside the take callback of
// select. It replaces every stored value of the link and both ends, so nothing of an earlier state
// remains.
void ResourceLinkDBOImp::takeRow(const ResourceLinkQuery& query) {
  const ResourceLinkTable::Values& row = query.link.values;
  id_ = intOf(row.id);
  relation_ = relationOf(row.relation.IsNull() ? std::string() : row.relation.value());
  requirementId_ = textOf(row.requirement_id);
  uniquenessScope_ = textOf(row.uniqueness_scope);
  branch_ = textOf(row.branch);
  base_ = resource_info_t{intOf(query.base.values.id), textOf(query.baseObject.values.uid),
                          textOf(query.base.values.resource_type)};
  dependent_ =
      resource_info_t{intOf(query.dependent.values.id), textOf(query.dependentObject.values.uid),
                      textOf(query.dependent.values.resource_type)};
}

void ResourceLinkDBOImp::deleteRow(Controller::RdbmsSession& session) {
  ResourceLinkTable row(session);
  deleteRows(session, row.table, idEquals(row.columns.id, id_));
}

std::vector<ResourceLinkDBOImp> ResourceLinkDBOImp::loadByDependentResource(
    Controller::RdbmsSession& session, int dependentId) {
  std::vector<ResourceLinkDBOImp> links;
  ResourceLinkQuery query(session);
  query.select(session, idEquals(query.link.columns.dependent_resource_id, dependentId), false,
               [&] {
                 // The object is created in the vector first and then filled in place from the
                 // current row. No matching row leaves the vector empty.
                 links.emplace_back(context_);
                 links.back().takeRow(query);
               });
  return links;
}

// Deletes in one statement by the dependent end, so the parent link goes together with the
// references.
void ResourceLinkDBOImp::removeByDependentResource(Controller::RdbmsSession& session,
                                                   int dependentId) {
  ResourceLinkTable row(session);
  deleteRows(session, row.table, idEquals(row.columns.dependent_resource_id, dependentId));
}

bool ResourceLinkDBOImp::load(int id) {
  checkNotRemoved();
  // At most one row can match an id; without a match the result is false and the object keeps its
  // values.
  return loadWhere([id](const ResourceLinkQuery& q) { return idEquals(q.link.columns.id, id); });
}

void ResourceLinkDBOImp::find(List& links, const ResourceLinkDBOFilter& filter) {
  // Each link is read whole by the select: one statement for the whole list.
  findWhere<ResourceLinkDBOImp>(links, [&filter](const ResourceLinkQuery& q) {
    // Starts empty and grows by one "and" term per UID the filter has. With neither UID it stays
    // empty and every link is listed; with both, only links between those two resources are.
    rdbms::ASExpression condition;
    if (filter.hasBaseResourceUID()) {
      condition =
          andAlso(condition, textEquals(q.baseObject.columns.uid, filter.getBaseResourceUID()));
    }
    if (filter.hasDependentResourceUID()) {
      condition = andAlso(
          condition, textEquals(q.dependentObject.columns.uid, filter.getDependentResourceUID()));
    }
    return condition;
  });
}

int ResourceLinkDBOImp::save() { return saveRows(); }

void ResourceLinkDBOImp::remove() { removeRow(); }

// Adds the link described by `reference` to the dependent resource and returns what
// addReferenceLink reports. The callback is its means of creating a base resource: it saves a new
// one with the link's UID and type and hands back the id to link to.
bool ResourceLinkDBOImp::addReference(const std::string& dependentUID,
                                      const ResourceReference& reference) {
  const Controller::Registry::StorageDescriptor& storage = context_.getStorageDescriptor();
  // The placeholder of a base resource and the link go together or not at all.
  std::unique_ptr<Controller::Transaction> own;
  // A transaction already in progress is joined, and its owner decides on the commit. Otherwise
  // `own` spans both the resource and the link, and an exception on the way leaves it without its
  // commit.
  if (!Controller::getTransactionContext(storage).transactionInProgress()) {
    own = std::make_unique<Controller::Transaction>(storage);
  }
  bool added = false;
  {
    // The session lives in its own block so that it is committed and gone before the surrounding
    // transaction commits.
    Controller::RdbmsSession session = context_.getSession();
    runGuarded(context_, session, kClassName, "addReference", [&](Controller::RdbmsSession& s) {
      added = addReferenceLink(s, context_, dependentUID, ReferenceLink::of(reference),
                               [this](Controller::RdbmsSession&, const ReferenceLink& link) {
                                 // Saved as any new resource is, on the same transaction.
                                 const std::shared_ptr<ResourceDBO> base =
                                     makeResourceDBO(context_);
                                 // UID and type have to be set before the save, which yields the
                                 // id that the link row will store.
                                 base->setUID(link.uid);
                                 base->setResourceType(link.type);
                                 const std::int32_t id = base->save();
                                 return resource_info_t{id, base->getUID(), link.type};
                               });
    });
    session.commit();
  }
  // Null when the caller's transaction was joined; there is then nothing to commit here.
  if (own) own->commit();
  return added;
}

std::shared_ptr<ResourceLinkDBO> makeResourceLinkDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceLinkDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
