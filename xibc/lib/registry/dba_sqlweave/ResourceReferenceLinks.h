// The links a resource holds: the link to its parent and one link per reference (a resource
// that satisfies one of its requirements). The resource's database object calls these on the
// session of its own save or remove:
//   - insert: insertLinks, after the resource row got its id;
//   - update: updateReferenceLinks, when its references were replaced or added to;
//   - remove: removeReferenceLinks, before its row goes;
//   - reading its references: loadReferenceLinks, each link then becomes a ResourceReference.
#pragma once

#include "registry/dba_sqlweave/ResourceLinkDBOImp.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/DBAccess/RdbmsContext.h"
#include "xib/Registry/ResourceLinkDBO.h"
#include "xib/xib_export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Xib {
namespace Registry {
namespace DBAccess {

// What a reference says about its link.
struct ReferenceLink {
  std::string uid;   // the referenced (base) resource
  std::string type;  // its resource type, for a placeholder made when no resource has the uid
  std::string requirementId;
  std::string branch;
  bool unique = false;
  std::string uniquenessScope;

  // From a resource reference (getUID, getType, getRequirementID, getBranch, isUnique,
  // getUniquenessScope).
  template <typename Reference>
  static ReferenceLink of(const Reference& reference) {
    ReferenceLink link;
    link.uid = reference.getUID();
    link.type = reference.getType();
    link.requirementId = reference.getRequirementID();
    link.branch = reference.getBranch();
    link.unique = reference.isUnique();
    if (link.unique) link.uniquenessScope = reference.getUniquenessScope();
    return link;
  }
  template <typename References>
  static std::vector<ReferenceLink> allOf(const References& references) {
    std::vector<ReferenceLink> links;
    for (const auto& reference : references) links.push_back(of(reference));
    return links;
  }
};

using ResourceInfo = ResourceLinkDBOImp::resource_info_t;

// The resource a reference names, as the base end of its link. The resource's database object
// supplies it: the stored resource with the reference's UID, else a placeholder resource with
// that UID and the reference's type, inserted on `session` first.
using ReferenceBaseResolver =
    std::function<ResourceInfo(Controller::RdbmsSession& session, const ReferenceLink& link)>;

// The stored resource with this UID (id 0 and empty texts when there is none).
ResourceInfo findResource(Controller::RdbmsSession& session, const std::string& uid);

// Appends every link whose dependent resource has `dependentUid`, the parent link included,
// by ascending link id.
void loadReferenceLinks(const RdbmsContext& context, const std::string& dependentUid,
                        ResourceLinkDBO::List& links);

// The links of a newly inserted resource `self`: the parent link when `parentId` is not 0,
// then one link per reference, in list order.
void insertLinks(Controller::RdbmsSession& session, const RdbmsContext& context,
                 std::int32_t parentId, const ResourceInfo& self,
                 const std::vector<ReferenceLink>& references,
                 const ReferenceBaseResolver& resolve);

// One reference link of `self`: relation 2 with the scope when unique, else relation 3.
void insertReferenceLink(Controller::RdbmsSession& session, const RdbmsContext& context,
                         const ResourceInfo& self, const ReferenceLink& reference,
                         const ReferenceBaseResolver& resolve);

// What one read finds for a new reference link of the resource `dependentUid`: that resource
// and the base resource (id 0 when there is none), and whether the one already holds a link
// to the other for the reference's requirement id (the parent link counts).
struct ReferenceLinkState {
  ResourceInfo dependent;
  ResourceInfo base;
  bool linked = false;
};
ReferenceLinkState findReferenceLink(Controller::RdbmsSession& session,
                                     const std::string& dependentUid,
                                     const ReferenceLink& reference);

// Adds the reference link of the resource `dependentUid` unless findReferenceLink finds it
// linked already; `resolve` is called only for a base resource that is not stored. True when
// a link was added; raises when no resource has `dependentUid`. Nothing else of the resource
// is read or written.
bool addReferenceLink(Controller::RdbmsSession& session, const RdbmsContext& context,
                      const std::string& dependentUid, const ReferenceLink& reference,
                      const ReferenceBaseResolver& resolve);

// Leaves `self` linked to exactly the listed references, plus its parent link.
// Stored links are matched to references by (base UID, requirement id) first, then, for a
// reference left over, by base UID alone among the reference links left over (a changed
// requirement id updates its link in place); each stored link serves one reference, so two
// references to one resource keep two links. Matched links get the reference's requirement id
// and branch; references without a link get a new one; reference links that serve no reference
// are deleted. The parent link is never deleted.
void updateReferenceLinks(Controller::RdbmsSession& session, const RdbmsContext& context,
                          const ResourceInfo& self, const std::vector<ReferenceLink>& references,
                          const ReferenceBaseResolver& resolve);

// Deletes every link held by the resource, the parent link included.
void removeReferenceLinks(Controller::RdbmsSession& session, const RdbmsContext& context,
                          std::int32_t dependentId);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
