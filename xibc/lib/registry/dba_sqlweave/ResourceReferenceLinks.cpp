/*
 * Reads and maintains the links by which one resource references others, working on the caller's
 * session except where a link is loaded by UID through the context. Adding one reference first
 * asks in a single statement whether both ends and the link exist, then inserts only what is
 * lacking. Updating a whole list pairs the wanted references with the stored rows, deletes the
 * rows left over, then rewrites the pairs and inserts the rest. Both ways end in the same
 * insertion routine, which gets the base resource from a resolver supplied by the caller.
 */
#include "registry/dba_sqlweave/ResourceReferenceLinks.h"

#include "rdbms/ASCursor.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "registry/dba_sqlweave/ResourceLinkQuery.h"
#include "registry/dba_sqlweave/TableRows.h"
#include "xib/Controller/GUID.h"
#include "xib/Util/Exception.h"

#include <cstddef>

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace {

// Marks a reference without a stored row; index 0 is a valid match, so it cannot serve.
const std::size_t kNone = static_cast<std::size_t>(-1);

}  // namespace

// When no row has this UID the result is a default ResourceInfo rather than an error, so the
// caller has to check it before using the id.
ResourceInfo findResource(Controller::RdbmsSession& session, const std::string& uid) {
  rdbms::ASDomain resource = session.domain("xib_resource");
  rdbms::ASDomain object = session.domain("xib_registry_object");
  rdbms::Buffer_t<int, int> id;
  rdbms::DBVStr type(256u);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(resource["id"]).bind(id)
                   << rdbms::ASExpression(resource["resource_type"]).bind(type);
  cursor.Project().from(
      resource.innerJoin(object).on(object["id"] == resource["registry_object_id"]));
  cursor.Project().where(textEquals(object["uid"], uid));
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  ResourceInfo info;
  if (cursor.Fetch() == 1) {
    info.id = id.value();
    info.uid = uid;
    info.resourceType = type.IsNull() ? std::string() : type.value();
  }
  return info;
}

void loadReferenceLinks(const RdbmsContext& context, const std::string& dependentUid,
                        ResourceLinkDBO::List& links) {
  ResourceLinkDBOImp finder(context);
  finder.find(links, ResourceLinkDBOFilter().dependentResourceUID(dependentUid));
}

// The base is resolved before the row is written, so a resolver that throws leaves nothing
// inserted for this reference. The uniqueness scope is passed on only for unique references.
void insertReferenceLink(Controller::RdbmsSession& session, const RdbmsContext& context,
                         const ResourceInfo& self, const ReferenceLink& reference,
                         const ReferenceBaseResolver& resolve) {
  ResourceLinkDBOImp link(context, resolve(session, reference), self);
  link.setBranch(reference.branch);
  link.setRequirementID(reference.requirementId);
  if (reference.unique) {
    link.setRelation(ResourceLinkDBO::UNIQUE_REFERENCE);
    link.setUniquenessScope(reference.uniquenessScope);
  } else {
    link.setRelation(ResourceLinkDBO::REFERENCE);
  }
  link.insertRows(session);
}

// The dependent is joined inner and the base by left joins: no row means the dependent is missing,
// while a missing base still yields a row with NULL base columns. MIN folds duplicate links into
// one value, and NULL there means not linked.
ReferenceLinkState findReferenceLink(Controller::RdbmsSession& session,
                                     const std::string& dependentUid,
                                     const ReferenceLink& reference) {
  // One text for every call: prepared once per connection. A stored requirement id of NULL
  // reads as the empty one.
  const std::string baseUid = normalGUID(reference.uid);
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(
      "SELECT d.id, d.resource_type, b.id, b.resource_type,"
      " (SELECT MIN(l.id) FROM xib_resource_adjacency_list l WHERE l.dependent_resource_id = d.id"
      " AND l.base_resource_id = b.id AND COALESCE(l.requirement_id, '') = ?)"
      " FROM xib_resource d INNER JOIN xib_registry_object o ON o.id = d.registry_object_id"
      " LEFT JOIN xib_registry_object bo ON bo.uid = ?"
      " LEFT JOIN xib_resource b ON b.registry_object_id = bo.id"
      " WHERE o.uid = ?",
      {rows::Wide(reference.requirementId), rows::Wide(baseUid),
       rows::Wide(normalGUID(dependentUid))});
  ReferenceLinkState state;
  if (cursor.Fetch() != 1) return state;
  auto idOf = [](const rows::Int& id) { return id.IsNull() ? 0 : id.value(); };
  state.dependent =
      ResourceInfo{idOf(rows::Int(cursor[0])), dependentUid, textOf(rows::Wide(cursor[1]))};
  const std::int32_t baseId = idOf(rows::Int(cursor[2]));
  // Id 0 stands for the NULL of an unmatched left join, so the base keeps its default and
  // addReferenceLink knows to resolve it.
  if (baseId != 0) state.base = ResourceInfo{baseId, baseUid, textOf(rows::Wide(cursor[3]))};
  state.linked = idOf(rows::Int(cursor[4])) != 0;
  return state;
}

// Returns true only when a link was inserted; an existing link gives false and is left as it is,
// and a missing dependent throws before anything is written.
bool addReferenceLink(Controller::RdbmsSession& session, const RdbmsContext& context,
                      const std::string& dependentUid, const ReferenceLink& reference,
                      const ReferenceBaseResolver& resolve) {
  const ReferenceLinkState state = findReferenceLink(session, dependentUid, reference);
  if (state.dependent.id == 0) XIB_THROW("Resource '" + dependentUid + "' does not exist.");
  if (state.linked) return false;
  insertReferenceLink(session, context, state.dependent, reference,
                      [&state, &resolve](Controller::RdbmsSession& s, const ReferenceLink& link) {
                        // The base found by the state query is reused, so the caller's resolver
                        // runs only when that query found none.
                        return state.base.id != 0 ? state.base : resolve(s, link);
                      });
  return true;
}

void insertLinks(Controller::RdbmsSession& session, const RdbmsContext& context,
                 std::int32_t parentId, const ResourceInfo& self,
                 const std::vector<ReferenceLink>& references,
                 const ReferenceBaseResolver& resolve) {
  // A parent id of 0 means the resource has no parent, so no parent link is written.
  if (parentId != 0) {
    ResourceLinkDBOImp parent(context, parentId, self);
    parent.setRelation(ResourceLinkDBO::PARENT);
    parent.insertRows(session);
  }
  for (const ReferenceLink& reference : references) {
    insertReferenceLink(session, context, self, reference, resolve);
  }
}

// Stored rows are reused where possible: a reference whose requirement id changed keeps its row
// and has it rewritten, instead of being deleted and inserted again.
void updateReferenceLinks(Controller::RdbmsSession& session, const RdbmsContext& context,
                          const ResourceInfo& self, const std::vector<ReferenceLink>& references,
                          const ReferenceBaseResolver& resolve) {
  ResourceLinkDBOImp loader(context);
  std::vector<ResourceLinkDBOImp> stored = loader.loadByDependentResource(session, self.id);
  std::vector<std::size_t> match(references.size(), kNone);
  std::vector<bool> used(stored.size(), false);
  // A row whose resources could not be read (id 0) serves nothing.
  auto claim = [&](std::size_t r, bool sameRequirement) {
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const ResourceLinkDBOImp& link = stored[s];
      // A stored row serves at most one reference, so a reference listed twice needs two rows, and
      // the second is inserted if only one exists.
      if (used[s] || link.getId() < 1) continue;
      if (link.base().uid != references[r].uid) continue;
      if (sameRequirement ? link.getRequirementID() != references[r].requirementId
                          : link.getRelation() == ResourceLinkDBO::PARENT) {
        continue;
      }
      used[s] = true;
      match[r] = s;
      return;
    }
  };
  // Exact matches claim first. With one stored row (A, "x") and references (A, "z") and (A, "x"),
  // a single pass would give the row to "z" and insert "x" anew; here "x" keeps its row and "z" is
  // inserted.
  for (std::size_t r = 0; r < references.size(); ++r) claim(r, true);
  for (std::size_t r = 0; r < references.size(); ++r) {
    if (match[r] == kNone) claim(r, false);
  }
  // Stale links go first, so a new link never meets the row it replaces.
  for (std::size_t s = 0; s < stored.size(); ++s) {
    // Parent links are kept here even when unmatched, since the reference list does not describe
    // them.
    if (!used[s] && stored[s].getId() > 0 && stored[s].getRelation() != ResourceLinkDBO::PARENT) {
      stored[s].deleteRow(session);
    }
  }
  for (std::size_t r = 0; r < references.size(); ++r) {
    if (match[r] == kNone) {
      insertReferenceLink(session, context, self, references[r], resolve);
    } else {
      ResourceLinkDBOImp& link = stored[match[r]];
      link.setBranch(references[r].branch);
      link.setRequirementID(references[r].requirementId);
      link.updateRows(session);
    }
  }
}

void removeReferenceLinks(Controller::RdbmsSession& session, const RdbmsContext& context,
                          std::int32_t dependentId) {
  ResourceLinkDBOImp(context).removeByDependentResource(session, dependentId);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
