// Resource links against the harness's server: the stored form of each relation, save and
// remove with their guards and log lines, find by either end, and the links a resource keeps
// for its parent and its references (two references to one resource stay two links).
#include "ResourceLinkFixture.h"
#include "registry/dba_sqlweave/ResourceLinkDBOImp.h"
#include "registry/dba_sqlweave/ResourceReferenceLinks.h"
#include "xib/Controller/Transaction.h"
#include "xib/Registry/ResourceDBO.h"
#include "xib/Registry/ResourceLinkDBO.h"
#include "xib/Registry/ResourceReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Registry::ResourceLinkDBO;
using Xib::Registry::ResourceLinkDBOFilter;
using Xib::Registry::DBAccess::ReferenceLink;
using Xib::Registry::DBAccess::ResourceInfo;
using Xib::Registry::DBAccess::ResourceLinkDBOImp;
using xibtest::LogCapture;
using xibtest::Rows;
using xibtest::xibMessageOf;
namespace dba = Xib::Registry::DBAccess;

const char kTransient[] = "Operation not allowed for object in transient state.";
const char kRemoved[] = "Operation not allowed for instance of object marked for removal.";
// How the helper connection shows NULL.
const std::string& kNull() { return xibtest::ScratchRegistry::kNull(); }

class ResourceLinkTest : public xibtest::ResourceLinkFixture {
 protected:
  void SetUp() override {
    parent = addResource("env");
    self = addResource("site", parent.id);
    x = addResource("db");
    y = addResource("mail");
  }

  // The stored resource with the reference's UID, else a placeholder made on the session.
  dba::ReferenceBaseResolver resolver() {
    return [](Xib::Controller::RdbmsSession& session, const ReferenceLink& link) {
      ResourceInfo found = dba::findResource(session, link.uid);
      if (found.id == 0) {
        rdbms::ASSession raw = session.asSession();
        raw.Execute("INSERT INTO xib_registry_object (uid, type) VALUES ('" + link.uid +
                    "', 'xib.resource')");
        raw.Execute("INSERT INTO xib_resource (registry_object_id, resource_type) SELECT id, '" +
                    link.type + "' FROM xib_registry_object WHERE uid = '" + link.uid + "'");
        found = dba::findResource(session, link.uid);
      }
      return found;
    };
  }

  static ReferenceLink reference(const Resource& base, const std::string& requirement,
                                 const std::string& branch = "") {
    ReferenceLink link;
    link.uid = base.uid;
    link.type = base.type;
    link.requirementId = requirement;
    link.branch = branch;
    return link;
  }

  // Writes the links of `self` as its insert does: the parent link, then the references.
  void insertLinks(const std::vector<ReferenceLink>& references) {
    Xib::Controller::RdbmsSession session = context.getSession();
    dba::insertLinks(session, context, parent.id, self.info(), references, resolver());
    session.commit();
  }
  void updateLinks(const std::vector<ReferenceLink>& references) {
    Xib::Controller::RdbmsSession session = context.getSession();
    dba::updateReferenceLinks(session, context, self.info(), references, resolver());
    session.commit();
  }

  // The references of `self` as its database object reads them back.
  std::vector<ReferenceLink> loadedReferences() {
    ResourceLinkDBO::List links;
    dba::loadReferenceLinks(context, self.uid, links);
    std::vector<ReferenceLink> references;
    for (const auto& link : links) {
      ReferenceLink reference;
      reference.uid = link->getBaseResourceUID();
      reference.type = link->getBaseResourceType();
      reference.requirementId = link->getRequirementID();
      reference.branch = link->getBranch();
      reference.unique = link->getRelation() == ResourceLinkDBO::UNIQUE_REFERENCE;
      if (reference.unique) reference.uniquenessScope = link->getUniquenessScope();
      references.push_back(reference);
    }
    return references;
  }

  Resource parent, self, x, y;
};

TEST_F(ResourceLinkTest, EachRelationHasItsStoredForm) {
  const struct {
    int relation;
    const char* scope;
    const char* branch;
    const char* requirement;
    Rows stored;  // relation, uniqueness_scope, branch, requirement_id
    const char* loadedScope;
  } cases[] = {
      {ResourceLinkDBO::UNIQUE_REFERENCE, "", "", "r", {{"e", "", kNull(), "r"}}, ""},
      {ResourceLinkDBO::UNIQUE_REFERENCE, "scope", "b", "r", {{"e", "scope", "b", "r"}}, "scope"},
      {ResourceLinkDBO::REFERENCE, "scope", "b", "", {{"o", kNull(), "b", ""}}, ""},
      {ResourceLinkDBO::PARENT, "scope", "", "", {{"p", kNull(), kNull(), ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relation);
    registry.execute("DELETE FROM xib_resource_adjacency_list");
    ResourceLinkDBOImp link(context, x.info(), self.info());
    link.setRelation(c.relation);
    link.setUniquenessScope(c.scope);
    link.setBranch(c.branch);
    link.setRequirementID(c.requirement);
    const int id = link.save();
    EXPECT_GT(id, 0);
    EXPECT_EQ(id, link.getId());
    EXPECT_EQ(c.stored, registry.queryRows("SELECT relation, uniqueness_scope, branch, "
                                           "requirement_id FROM xib_resource_adjacency_list"));
    ResourceLinkDBOImp loaded(context);
    ASSERT_TRUE(loaded.load(id));
    EXPECT_TRUE(loaded.persistent);
    EXPECT_EQ(c.relation, loaded.getRelation());
    EXPECT_EQ(c.loadedScope, loaded.getUniquenessScope());
    EXPECT_EQ(c.branch, loaded.getBranch());
    EXPECT_EQ(c.requirement, loaded.getRequirementID());
    EXPECT_EQ(x.uid, loaded.getBaseResourceUID());
    EXPECT_EQ("db", loaded.getBaseResourceType());
    EXPECT_EQ(self.uid, loaded.getDependentResourceUID());
    EXPECT_EQ("site", loaded.getDependentResourceType());
  }
}

TEST_F(ResourceLinkTest, StoredLettersReadAsRelations) {
  const struct {
    const char* letter;
    int relation;
  } cases[] = {{"p", 1}, {"e", 2}, {"o", 3}, {"x", 3}, {"P", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    registry.execute("DELETE FROM xib_resource_adjacency_list");
    const int id = addLink(x, self, c.letter, "r", "NULL", "'kept'");
    ResourceLinkDBOImp link(context);
    ASSERT_TRUE(link.load(id));
    EXPECT_EQ(c.relation, link.getRelation());
    // The scope is read whatever the relation.
    EXPECT_EQ("kept", link.getUniquenessScope());
  }
}

TEST_F(ResourceLinkTest, UpdateRewritesOnlyRequirementAndBranch) {
  ResourceLinkDBOImp link(context, x.info(), self.info());
  link.setRelation(ResourceLinkDBO::UNIQUE_REFERENCE);
  link.setUniquenessScope("s");
  link.setBranch("b");
  link.setRequirementID("r");
  const int id = link.save();
  link.setBranch("");
  link.setRequirementID("r2");
  link.setRelation(ResourceLinkDBO::REFERENCE);
  link.setUniquenessScope("other");
  EXPECT_EQ(id, link.save());
  // An empty branch is written as an empty text by an update.
  EXPECT_EQ(Rows({{"e", "s", "", "r2"}}),
            registry.queryRows("SELECT relation, uniqueness_scope, branch, requirement_id FROM "
                               "xib_resource_adjacency_list"));
  ResourceLinkDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(id));
  EXPECT_EQ("", loaded.getBranch());
}

TEST_F(ResourceLinkTest, ParentLinkFromAnIdKnowsNoBaseUntilLoaded) {
  ResourceLinkDBOImp link(context, parent.id, self.info());
  EXPECT_EQ("", link.getBaseResourceUID());
  EXPECT_EQ("", link.getBaseResourceType());
  link.setRelation(ResourceLinkDBO::PARENT);
  const int id = link.save();
  ResourceLinkDBOImp loaded(context);
  ASSERT_TRUE(loaded.load(id));
  EXPECT_EQ(parent.uid, loaded.getBaseResourceUID());
  EXPECT_EQ("env", loaded.getBaseResourceType());
}

TEST_F(ResourceLinkTest, AnUnknownRelationIsRefusedAndNothingIsWritten) {
  for (int relation : {-1, 0, 4}) {
    ResourceLinkDBOImp link(context, x.info(), self.info());
    link.setRelation(relation);
    LogCapture log;
    try {
      link.save();
      ADD_FAILURE() << relation;
    } catch (const Xib::Util::Exception& e) {
      EXPECT_STREQ("Unknown relation type for resource reference.", e.what());
      EXPECT_STREQ("[Registry\\dba_sqlweave\\ResourceLinkDBOImp:437]", e.debug_info());
    }
    EXPECT_EQ((std::vector<std::string>{"ResourceLinkDBOImp::save catch Xib Controller "
                                        "exception:Unknown relation type for resource reference.",
                                        "Session rollback"}),
              log.lines());
    EXPECT_FALSE(link.persistent);
  }
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list"));
}

TEST_F(ResourceLinkTest, GuardsOfSaveLoadAndRemove) {
  ResourceLinkDBOImp transient(context, x.info(), self.info());
  {
    // Removing a link that was never stored fails before anything is logged.
    LogCapture log;
    EXPECT_EQ(kTransient, xibMessageOf([&] { transient.remove(); }));
    EXPECT_TRUE(log.lines().empty());
  }
  transient.setRelation(ResourceLinkDBO::REFERENCE);
  transient.setRequirementID("r");
  const int id = transient.save();
  transient.remove();
  EXPECT_TRUE(transient.removed);
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list"));
  EXPECT_EQ(kRemoved, xibMessageOf([&] { transient.load(id); }));
  LogCapture log;
  EXPECT_EQ(kTransient, xibMessageOf([&] { transient.save(); }));
  EXPECT_EQ(
      (std::vector<std::string>{
          std::string("ResourceLinkDBOImp::save catch Xib Controller exception:") + kTransient,
          "Session rollback"}),
      log.lines());
  EXPECT_EQ(kTransient, xibMessageOf([&] { transient.remove(); }));

  // No row: false, and the object is left as it was.
  ResourceLinkDBOImp missing(context);
  EXPECT_FALSE(missing.load(id));
  EXPECT_FALSE(missing.persistent);
  EXPECT_EQ(-1, missing.getRelation());
  EXPECT_EQ(0, missing.getId());
}

TEST_F(ResourceLinkTest, ADuplicateLinkFailsWithTheDatabaseErrorAndIsRolledBack) {
  addLink(x, self, "o", "r");
  ResourceLinkDBOImp twin(context, x.info(), self.info());
  twin.setRelation(ResourceLinkDBO::REFERENCE);
  twin.setRequirementID("r");
  LogCapture log;
  EXPECT_THROW(twin.save(), std::exception);
  EXPECT_EQ((std::vector<std::string>{"ResourceLinkDBOImp::save catch uknown exception",
                                      "Session rollback"}),
            log.lines());
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list"));
}

TEST_F(ResourceLinkTest, FindByEitherEndAppendsToTheList) {
  const Resource other = addResource("site");
  const int a = addLink(parent, self, "p", "");
  const int b = addLink(x, self, "o", "db");
  const int c = addLink(x, other, "e", "db", "'main'", "'s'");
  const struct {
    ResourceLinkDBOFilter filter;
    std::vector<int> ids;
  } cases[] = {
      {ResourceLinkDBOFilter(), {a, b, c}},
      {ResourceLinkDBOFilter().dependentResourceUID(self.uid), {a, b}},
      {ResourceLinkDBOFilter().baseResourceUID(x.uid), {b, c}},
      {ResourceLinkDBOFilter().baseResourceUID(x.uid).dependentResourceUID(other.uid), {c}},
      {ResourceLinkDBOFilter().baseResourceUID(self.uid), {}},
      {ResourceLinkDBOFilter().baseResourceUID("' OR '1'='1"), {}},
      {ResourceLinkDBOFilter().dependentResourceUID(self.uid + std::string(1, '\0') + "x"), {}},
  };
  for (const auto& c : cases) {
    // A link already in the list stays first.
    ResourceLinkDBO::List links{factory.newResourceLinkDBO()};
    factory.newResourceLinkDBO()->find(links, c.filter);
    ASSERT_EQ(c.ids.size() + 1, links.size());
    EXPECT_EQ(0, links.front()->getId());
    std::vector<int> ids;
    for (std::size_t i = 1; i < links.size(); ++i) {
      ids.push_back(links[i]->getId());
      EXPECT_TRUE(std::dynamic_pointer_cast<ResourceLinkDBOImp>(links[i])->persistent);
    }
    EXPECT_EQ(c.ids, ids);
  }
  ResourceLinkDBO::List links;
  factory.newResourceLinkDBO()->find(links, ResourceLinkDBOFilter().baseResourceUID(x.uid));
  ASSERT_EQ(2u, links.size());
  EXPECT_EQ("main", links[1]->getBranch());
  EXPECT_EQ("s", links[1]->getUniquenessScope());
  EXPECT_EQ(other.uid, links[1]->getDependentResourceUID());
}

TEST_F(ResourceLinkTest, LinksOfADependentResourceByIdAndTheirRemoval) {
  const Resource child = addResource("sub", self.id);
  const int childLink = addLink(self, child, "p", "");
  const int b = addLink(x, self, "o", "db");
  const int a = addLink(parent, self, "p", "");
  ResourceLinkDBOImp links(context);
  Xib::Controller::RdbmsSession session = context.getSession();
  const auto stored = links.loadByDependentResource(session, self.id);
  ASSERT_EQ(2u, stored.size());
  EXPECT_EQ(b, stored[0].getId());
  EXPECT_EQ(a, stored[1].getId());
  EXPECT_EQ(ResourceLinkDBO::PARENT, stored[1].getRelation());
  EXPECT_FALSE(stored[0].persistent);
  EXPECT_TRUE(links.loadByDependentResource(session, y.id).empty());

  links.removeByDependentResource(session, y.id);
  links.removeByDependentResource(session, self.id);
  session.commit();
  // The links of the resources that depend on it stay.
  EXPECT_EQ(Rows({{std::to_string(childLink)}}),
            registry.queryRows("SELECT id FROM xib_resource_adjacency_list"));
}

TEST_F(ResourceLinkTest, TwoReferencesToOneResourceStayTwoLinks) {
  insertLinks({reference(x, "db"), reference(x, "db-replica", "b")});
  EXPECT_EQ(Rows({{parent.uid, "p", "", kNull(), kNull()},
                  {x.uid, "o", "db", kNull(), kNull()},
                  {x.uid, "o", "db-replica", "b", kNull()}}),
            linksOf(self));
  const auto ids = linkIdsOf(self);

  // The same list read back and written again changes nothing, parent link included.
  auto references = loadedReferences();
  ASSERT_EQ(3u, references.size());
  EXPECT_EQ(parent.uid, references[0].uid);
  updateLinks(references);
  EXPECT_EQ(ids, linkIdsOf(self));
  // Matched links are rewritten: an empty branch now as an empty text.
  EXPECT_EQ(Rows({{parent.uid, "p", "", "", kNull()},
                  {x.uid, "o", "db", "", kNull()},
                  {x.uid, "o", "db-replica", "b", kNull()}}),
            linksOf(self));

  // Dropping one of the two references drops exactly its link.
  updateLinks({reference(x, "db-replica", "b")});
  EXPECT_EQ(Rows({{parent.uid, "p", "", "", kNull()}, {x.uid, "o", "db-replica", "b", kNull()}}),
            linksOf(self));
  EXPECT_EQ((std::vector<std::string>{ids[0], ids[2]}), linkIdsOf(self));

  // Adding a second reference to the same resource adds a link.
  updateLinks({reference(x, "db-replica", "b"), reference(x, "db")});
  EXPECT_EQ(3u, linksOf(self).size());
  EXPECT_EQ(ids[2], linkIdsOf(self)[1]);

  // The parent link survives every list, even an empty one.
  updateLinks({});
  EXPECT_EQ(Rows({{parent.uid, "p", "", "", kNull()}}), linksOf(self));
}

TEST_F(ResourceLinkTest, AChangedReferenceUpdatesItsLinkInPlace) {
  ReferenceLink unique = reference(y, "mailbox", "main");
  unique.unique = true;
  unique.uniquenessScope = "domain";
  insertLinks({reference(x, "db"), unique});
  const auto ids = linkIdsOf(self);

  // Requirement id and branch change in place; the unique flag and scope stay as stored.
  ReferenceLink changed = reference(y, "mailbox2", "");
  updateLinks({reference(x, "db", "b2"), changed});
  EXPECT_EQ(ids, linkIdsOf(self));
  EXPECT_EQ(Rows({{parent.uid, "p", "", kNull(), kNull()},
                  {x.uid, "o", "db", "b2", kNull()},
                  {y.uid, "e", "mailbox2", "", "domain"}}),
            linksOf(self));

  // Engine-style: read, replace one requirement's reference by another resource, write.
  auto references = loadedReferences();
  for (auto& r : references) {
    if (r.requirementId == "db") r = reference(y, "db");
  }
  updateLinks(references);
  EXPECT_EQ(Rows({{parent.uid, "p", "", "", kNull()},
                  {y.uid, "e", "mailbox2", "", "domain"},
                  {y.uid, "o", "db", kNull(), kNull()}}),
            linksOf(self));
}

TEST_F(ResourceLinkTest, AReferenceToAnUnknownResourceLinksToAPlaceholder) {
  ReferenceLink unknown;
  unknown.uid = createGUID();
  unknown.type = "dns";
  unknown.requirementId = "zone";
  insertLinks({unknown});
  const Resource other = addResource("site");
  {
    Xib::Controller::RdbmsSession session = context.getSession();
    dba::insertLinks(session, context, 0, other.info(), {unknown}, resolver());
    session.commit();
  }
  EXPECT_EQ(1, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" +
                                 unknown.uid + "'"));
  EXPECT_EQ(Rows({{unknown.uid, "o", "zone", kNull(), kNull()}}), linksOf(other));
  const auto references = loadedReferences();
  ASSERT_EQ(2u, references.size());
  EXPECT_EQ("dns", references[1].type);
}

TEST_F(ResourceLinkTest, AFailedUpdateInsideATransactionLeavesTheLinksAsTheyWere) {
  insertLinks({reference(x, "db")});
  const Rows before = linksOf(self);
  {
    Xib::Controller::Transaction transaction(descriptor);
    Xib::Controller::RdbmsSession session = context.getSession();
    // The same reference twice: the second link collides with the first.
    EXPECT_THROW(
        dba::updateReferenceLinks(session, context, self.info(),
                                  {reference(y, "mail"), reference(y, "mail")}, resolver()),
        std::exception);
    transaction.rollback();
  }
  EXPECT_EQ(before, linksOf(self));
}

TEST_F(ResourceLinkTest, RemovingAResourcesLinksKeepsLinksToIt) {
  insertLinks({reference(x, "db")});
  const Resource child = addResource("sub", self.id);
  {
    Xib::Controller::RdbmsSession session = context.getSession();
    dba::insertLinks(session, context, self.id, child.info(), {reference(self, "site")},
                     resolver());
    dba::removeReferenceLinks(session, context, self.id);
    session.commit();
  }
  EXPECT_TRUE(linksOf(self).empty());
  EXPECT_EQ(
      Rows({{self.uid, "p", "", kNull(), kNull()}, {self.uid, "o", "site", kNull(), kNull()}}),
      linksOf(child));
}

// Through the resource's own database object: the links its save writes and rewrites.
TEST_F(ResourceLinkTest, ASavedResourceKeepsOneLinkPerReference) {
  using Xib::Registry::ResourceDBO;
  using Xib::Registry::ResourceReference;
  auto newResource = [&](const std::string& parentUid) {
    std::shared_ptr<ResourceDBO> resource = factory.newResourceDBO();
    resource->setResourceType("site");
    if (!parentUid.empty()) resource->setParentUID(parentUid);
    return resource;
  };
  auto referenceTo = [](const Resource& base, const std::string& requirement) {
    ResourceReference reference(base.uid, base.type);
    reference.setRequirementID(requirement);
    return reference;
  };
  std::shared_ptr<ResourceDBO> child = newResource(parent.uid);
  child->setResourceReferences({referenceTo(x, "db"), referenceTo(x, "db-replica")});
  child->save();
  Resource saved;
  saved.id = static_cast<std::int32_t>(
      registry.queryInt("SELECT r.id FROM xib_resource r JOIN xib_registry_object o ON o.id = "
                        "r.registry_object_id WHERE o.uid = '" +
                        child->getUID() + "'"));
  // Two references to one resource: two links, besides the parent link.
  EXPECT_EQ(Rows({{parent.uid, "p", "", kNull(), kNull()},
                  {x.uid, "o", "db", kNull(), kNull()},
                  {x.uid, "o", "db-replica", kNull(), kNull()}}),
            linksOf(saved));

  // Read back, the parent is listed first; writing the same list back keeps every link.
  std::shared_ptr<ResourceDBO> loaded = factory.newResourceDBO();
  ASSERT_TRUE(loaded->load(child->getUID()));
  auto references = loaded->getResourceReferences();
  ASSERT_EQ(3u, references.size());
  EXPECT_EQ(parent.uid, references[0].getUID());
  const auto ids = linkIdsOf(saved);
  loaded->setResourceReferences(references);
  loaded->save();
  EXPECT_EQ(ids, linkIdsOf(saved));

  // Replacing the list by one without "db" drops exactly that link; the parent link stays.
  references.erase(references.begin() + 1);
  loaded->setResourceReferences(references);
  loaded->save();
  EXPECT_EQ((std::vector<std::string>{ids[0], ids[2]}), linkIdsOf(saved));
  loaded->setResourceReferences({});
  loaded->save();
  EXPECT_EQ((std::vector<std::string>{ids[0]}), linkIdsOf(saved));
}

// A new reference link alone, through the link's database object: only the link (and a
// placeholder for an unknown resource) is written, never the other links of the resource.
TEST_F(ResourceLinkTest, AddingAReferenceWritesOnlyItsLink) {
  using Xib::Registry::ResourceReference;
  auto referenceTo = [](const std::string& uid, const std::string& type,
                        const std::string& requirement, const std::string& scope = "-") {
    ResourceReference reference(uid, type);
    reference.setRequirementID(requirement);
    if (scope != "-") reference.setUnique(scope);
    return reference;
  };
  // The parent link and one reference written as the resource's insert writes them.
  insertLinks({reference(x, "db")});
  const std::vector<std::string> before = linkIdsOf(self);
  const std::string unknown = createGUID();
  struct Case {
    ResourceReference reference;
    bool added;
    std::vector<std::string> newLink;  // base uid, relation, requirement, branch, scope
  };
  const std::vector<Case> cases = {
      // Held already (the same resource for the same requirement id), also as the parent.
      {referenceTo(x.uid, x.type, "db"), false, {}},
      {referenceTo(parent.uid, parent.type, ""), false, {}},
      // The same resource for another requirement, another resource, a unique one.
      {referenceTo(x.uid, x.type, "db-replica"),
       true,
       {x.uid, "o", "db-replica", kNull(), kNull()}},
      {referenceTo(y.uid, y.type, "mail", "domain"), true, {y.uid, "e", "mail", kNull(), "domain"}},
      // A resource the registry does not hold yet: a placeholder of the reference's type.
      {referenceTo(unknown, "dns", "zone"), true, {unknown, "o", "zone", kNull(), kNull()}},
      {referenceTo(unknown, "dns", "zone"), false, {}},
  };
  std::shared_ptr<ResourceLinkDBO> links = factory.newResourceLinkDBO();
  Rows expected = linksOf(self);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference.getUID() + " " + c.reference.getRequirementID());
    EXPECT_EQ(c.added, links->addReference(self.uid, c.reference));
    if (c.added) expected.push_back(c.newLink);
    EXPECT_EQ(expected, linksOf(self));
  }
  // The links there before are untouched: same ids, same rows (an empty branch stays NULL).
  const std::vector<std::string> after = linkIdsOf(self);
  EXPECT_EQ(before, std::vector<std::string>(after.begin(), after.begin() + before.size()));
  EXPECT_EQ("dns", registry.queryText("SELECT r.resource_type FROM xib_resource r JOIN "
                                      "xib_registry_object o ON o.id = r.registry_object_id "
                                      "WHERE o.uid = '" +
                                      unknown + "'"));
  // Read back as the resource's references, in link order.
  const auto references = loadedReferences();
  ASSERT_EQ(5u, references.size());
  EXPECT_EQ("domain", references[3].uniquenessScope);
  EXPECT_EQ("dns", references[4].type);
}

TEST_F(ResourceLinkTest, AReferenceOfAnUnknownResourceIsRefusedAndNothingIsWritten) {
  std::shared_ptr<ResourceLinkDBO> links = factory.newResourceLinkDBO();
  const std::string unknown = createGUID();
  Xib::Registry::ResourceReference reference(unknown, "dns");
  EXPECT_THROW(links->addReference(createGUID(), reference), std::exception);
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_resource_adjacency_list"));
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" +
                                 unknown + "'"));
}

// Inside the caller's transaction the placeholder and the link go with its rollback.
TEST_F(ResourceLinkTest, AnAddedReferenceGoesWithTheCallersRollback) {
  std::shared_ptr<ResourceLinkDBO> links = factory.newResourceLinkDBO();
  const std::string unknown = createGUID();
  {
    Xib::Controller::Transaction transaction(descriptor);
    EXPECT_TRUE(links->addReference(self.uid, Xib::Registry::ResourceReference(unknown, "dns")));
    transaction.rollback();
  }
  EXPECT_TRUE(linksOf(self).empty());
  EXPECT_EQ(0, registry.queryInt("SELECT COUNT(*) FROM xib_registry_object WHERE uid = '" +
                                 unknown + "'"));
  // Again without one: committed on its own.
  EXPECT_TRUE(links->addReference(self.uid, Xib::Registry::ResourceReference(unknown, "dns")));
  EXPECT_EQ(Rows({{unknown, "o", "", kNull(), kNull()}}), linksOf(self));
}

}  // namespace
