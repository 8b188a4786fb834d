#include "registry/dba_sqlweave/ResourceRequirementDBOImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASInserter.h"
#include "rdbms/Buffer_t.h"
#include "rdbms/DBVStr.h"
#include "rdbms/OrderByExpression.h"
#include "registry/dba_sqlweave/DBOMakers.h"
#include "registry/dba_sqlweave/DBOPattern.h"
#include "registry/dba_sqlweave/ObjectRows.h"
#include "registry/dba_sqlweave/ResourceLinkQuery.h"
#include "xib/Controller/GUID.h"
#include "xib/Util/Exception.h"

#include <vector>

namespace Xib {
namespace Registry {

ResourceRequirementDBO::~ResourceRequirementDBO() = default;

namespace DBAccess {

namespace {

const char kClassName[] = "ResourceRequirementDBOImp";

rdbms::ASExpression intValue(int value) {
  return rdbms::ASExpression(rdbms::Buffer_t<int, int>(value));
}

}  // namespace

ResourceRequirementDBOImp::ResourceRequirementDBOImp(const RdbmsContext& context)
    : context_(context) {}

ResourceRequirementDBOImp::~ResourceRequirementDBOImp() = default;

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

void ResourceRequirementDBOImp::save() {
  // Links are written by the resource that holds the reference, never from this side.
  throw Util::Exception("Registry\\dba_sqlweave\\ResourceRequirementDBOImp", 107,
                        "Function is obsolete.");
}

bool ResourceRequirementDBOImp::loadRow(Controller::RdbmsSession& session, bool byId, int id,
                                        const std::string& uid) {
  ResourceLinkQuery query(session, true);
  rdbms::Buffer_t<int, int> linkId;
  rdbms::DBVStr baseUid(36u), baseType(256u), requirement(255u), branch(255u), dependentUid(36u);
  rdbms::ASCursor cursor = session.cursor();
  cursor.Project() << rdbms::ASExpression(query.link["id"]).bind(linkId)
                   << rdbms::ASExpression(query.baseObject["uid"]).bind(baseUid)
                   << rdbms::ASExpression(query.base["resource_type"]).bind(baseType)
                   << rdbms::ASExpression(query.link["requirement_id"]).bind(requirement)
                   << rdbms::ASExpression(query.link["branch"]).bind(branch)
                   << rdbms::ASExpression(query.dependentObject["uid"]).bind(dependentUid);
  cursor.Project().from(query.from);
  if (byId) {
    cursor.Project().where(query.link["id"] == intValue(id));
  } else {
    cursor.Project().where(textEquals(query.baseObject["uid"], uid));
    // Several links may be satisfied by one resource: take the oldest, every time.
    cursor.Project().orderBy(query.link["id"], rdbms::OrderByExpression::ASC);
    cursor.Project().limit(0, 1);
  }
  cursor.execute(rdbms::ASCursor::FETCH_ALL);
  if (cursor.Fetch() != 1) return false;
  id_ = linkId.value();
  uid_ = textOf(baseUid);
  type_ = textOf(baseType);
  name_ = textOf(requirement);
  branch_ = textOf(branch);
  resourceUid_ = textOf(dependentUid);
  persistent = true;
  return true;
}

bool ResourceRequirementDBOImp::load(int id) {
  Controller::RdbmsSession session = context_.getSession();
  return loadRow(session, true, id, std::string());
}

bool ResourceRequirementDBOImp::load(const std::string& uid) {
  Controller::RdbmsSession session = context_.getSession();
  return loadRow(session, false, 0, uid);
}

void ResourceRequirementDBOImp::find(List& requirements,
                                     const ResourceRequirementDBOFilter& filter) {
  Controller::RdbmsSession session = context_.getSession();
  std::vector<int> ids;
  {
    ResourceLinkQuery query(session, filter.hasResourceUID());
    rdbms::ASExpression condition;
    if (filter.hasResourceUID()) {
      condition =
          andAlso(condition, textEquals(query.dependentObject["uid"], filter.getResourceUID()));
    }
    if (filter.hasWithBranch()) {
      const rdbms::ASExpression branch(query.link["branch"]);
      const rdbms::ASExpression empty{rdbms::DBVStr(std::string())};
      condition = andAlso(condition, filter.getWithBranch() ? (!branch.IsNull() && branch != empty)
                                                            : (branch.IsNull() || branch == empty));
    }
    if (filter.hasResourceType()) {
      condition =
          andAlso(condition, textEquals(query.base["resource_type"], filter.getResourceType()));
    }
    ids = query.linkIds(session, condition);
  }
  // Each requirement is read on this same session: one connection for the whole list.
  DBOPattern::loadEach<ResourceRequirementDBOImp>(
      context_, ids, requirements,
      [&session](ResourceRequirementDBOImp& requirement, int requirementId) {
        requirement.loadRow(session, true, requirementId, std::string());
      });
}

void ResourceRequirementDBOImp::remove() {
  // Like every other removal: durable at once outside a transaction, and the transaction's
  // commit inside one.
  DBOPattern::remove(*this, context_, kClassName, [this](Controller::RdbmsSession& s) {
    rdbms::ASDomain table = s.domain(kResourceLinkTable);
    deleteRows(s, table, table["id"] == intValue(id_));
  });
}

std::shared_ptr<ResourceRequirementDBO> makeResourceRequirementDBO(const RdbmsContext& context) {
  return std::make_shared<ResourceRequirementDBOImp>(context);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
