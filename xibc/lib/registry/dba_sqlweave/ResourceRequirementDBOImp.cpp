/*
 * Presents a link between two resources as a requirement: the base end supplies the UID and type,
 * the dependent end the UID of the resource that has the requirement, and the link row itself the
 * name and branch. The loads and the search only build a condition for the inherited query
 * helpers, and takeRow copies the fetched buffers into the fields. Setters change the object in
 * memory only, since saving throws; removal is the one write offered here.
 */
#include "registry/dba_sqlweave/ResourceRequirementDBOImp.h"

#include "rdbms/DBVStr.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/ResourceLinkQuery.h"
#include "xib/Controller/GUID.h"
#include "xib/Util/Exception.h"

#include <memory>

namespace Xib {
namespace Registry {

ResourceRequirementDBO::~ResourceRequirementDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "ResourceRequirementDBOImp";

// Shared by save, insertRows and updateRows. Those are declared [[noreturn]], so this has to
// throw: returning from such a function is undefined behaviour.
[[noreturn]] void refuseSave() {
  throw Util::Exception("Registry\\dba_sqlweave\\ResourceRequirementDBOImp", 107,
                        "Function is obsolete.");
}

}  // namespace

ResourceRequirementDBOImp::ResourceRequirementDBOImp(const RdbmsContext& context)
    : LinkRows(context, kClassName) {}

ResourceRequirementDBOImp::~ResourceRequirementDBOImp() = default;

// The text goes through normalGUID, unlike in the other setters, so getUID may return a different
// spelling from the one passed in.
void ResourceRequirementDBOImp::setUID(const std::string& uid) {
  uid_ = normalGUID(uid);
  modified = true;
}

void ResourceRequirementDBOImp::setType(const std::string& type) {
  type_ = type;
  modified = true;
}

void ResourceRequirementDBOImp::setName(const std::string& name) {
  name_ = name;
  modified = true;
}

void ResourceRequirementDBOImp::setBranch(const std::string& branch) {
  branch_ = branch;
  modified = true;
}

void ResourceRequirementDBOImp::save() { refuseSave(); }
void ResourceRequirementDBOImp::insertRows(Controller::RdbmsSession&) { refuseSave(); }
void ResourceRequirementDBOImp::updateRows(Controller::RdbmsSession&) { refuseSave(); }

// id_ is the id of the link, not of a resource: two links to the same base resource give two
// requirements with equal UIDs and different ids. Exchanging baseObject and dependentObject here
// would turn the requirement round.
void ResourceRequirementDBOImp::takeRow(const ResourceLinkQuery& query) {
  id_ = intOf(query.link.values.id);
  uid_ = textOf(query.baseObject.values.uid);
  type_ = textOf(query.base.values.resource_type);
  name_ = textOf(query.link.values.requirement_id);
  branch_ = textOf(query.link.values.branch);
  resourceUid_ = textOf(query.dependentObject.values.uid);
}

// Expects the id of the link row, as getId returns it.
bool ResourceRequirementDBOImp::load(int id) {
  return loadWhere([id](const ResourceLinkQuery& q) { return idEquals(q.link.columns.id, id); });
}

bool ResourceRequirementDBOImp::load(const std::string& uid) {
  // Several links may be satisfied by one resource: the oldest, every time.
  return loadWhere(
      [&uid](const ResourceLinkQuery& q) { return textEquals(q.baseObject.columns.uid, uid); });
}

void ResourceRequirementDBOImp::find(List& requirements,
                                     const ResourceRequirementDBOFilter& filter) {
  // Each requirement is read whole by the select: one statement for the whole list.
  findWhere<ResourceRequirementDBOImp>(requirements, [&filter](const ResourceLinkQuery& q) {
    // Starts out default-constructed and grows by one term for each filter that is set; with none
    // set it is returned as it started.
    rdbms::ASExpression condition;
    if (filter.hasResourceUID()) {
      condition =
          andAlso(condition, textEquals(q.dependentObject.columns.uid, filter.getResourceUID()));
    }
    // Three cases: filter not set, links of both kinds; true, only links with a branch text;
    // false, only links whose branch is NULL or empty. The NULL tests are needed because in SQL a
    // comparison with NULL is not true, so a NULL branch would not match the comparison with empty
    // text.
    if (filter.hasWithBranch()) {
      const rdbms::ASExpression branch(q.link.columns.branch);
      const rdbms::ASExpression empty{rdbms::DBVStr(std::string())};
      condition = andAlso(condition, filter.getWithBranch() ? (!branch.IsNull() && branch != empty)
                                                            : (branch.IsNull() || branch == empty));
    }
    if (filter.hasResourceType()) {
      condition =
          andAlso(condition, textEquals(q.base.columns.resource_type, filter.getResourceType()));
    }
    return condition;
  });
}

void ResourceRequirementDBOImp::remove() {
  // Like every other removal: durable at once outside a transaction, and the transaction's
  // commit inside one.
  removeRow();
}

std::shared_ptr<ResourceRequirementDBO> makeResourceRequirementDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceRequirementDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
