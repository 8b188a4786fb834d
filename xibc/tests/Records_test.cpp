// The copied records: defaults, field-by-field copies, and their list instances.
#include "xib/Controller/Validation/SettingValidationResult.h"
#include "xib/Hosting/Issue.h"
#include "xib/Provision/Issue.h"
#include "xib/Provision/ReferencedResourceId.h"
#include "xib/Provision/ResourcesProvisionOrderConstraint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Xib::Controller::Validation::SettingValidationResult;
using Xib::Controller::Validation::ValidationResult;

TEST(SettingValidationResultTest, Constructors) {
  // A default result counts as a success: code 0, with empty texts.
  SettingValidationResult none;
  EXPECT_EQ(0, none.getResultCode());
  EXPECT_TRUE(none.successful());
  EXPECT_EQ("", none.getMessage());
  EXPECT_EQ("", none.getSettingID());

  // Giving just the setting ID also means success; a failure needs a code and a message.
  SettingValidationResult ok("admin_name");
  EXPECT_TRUE(ok.successful());
  EXPECT_EQ("admin_name", ok.getSettingID());

  SettingValidationResult bad("admin_email", 3, "not an e-mail address");
  EXPECT_FALSE(bad.successful());
  EXPECT_EQ(3, bad.getResultCode());
  EXPECT_EQ("not an e-mail address", bad.getMessage());
}

TEST(SettingValidationResultTest, CopiesAndDeletesThroughTheInterface) {
  // A negative code is a failure too, so success has to be a test for 0 and not for a value below
  // some limit.
  SettingValidationResult bad("s", -2, "m");
  // The copy is held and deleted through the interface, which is well defined only with a virtual
  // destructor in ValidationResult.
  std::unique_ptr<ValidationResult> copy = std::make_unique<SettingValidationResult>(bad);
  EXPECT_EQ(-2, copy->getResultCode());
  EXPECT_EQ("m", copy->getMessage());
  EXPECT_FALSE(copy->successful());

  SettingValidationResult target("t");
  target = bad;
  EXPECT_EQ("s", target.getSettingID());
  // Self-assignment through a reference must keep both texts.
  SettingValidationResult& self = target;
  target = self;
  EXPECT_EQ("s", target.getSettingID());
  EXPECT_EQ("m", target.getMessage());
}

TEST(IssueTest, DefaultsAreInitialised) {
  // Numbers and flags in a plain record have no value of their own unless the record sets one, so
  // a missing initialiser would leave them indeterminate.
  Xib::Hosting::Issue hosting;
  EXPECT_EQ(0, hosting.issueCode);
  EXPECT_EQ("", hosting.issueMessage);
  EXPECT_EQ("", hosting.repairMessage);

  Xib::Provision::Issue provision;
  EXPECT_EQ(0, provision.issueCode);
  EXPECT_FALSE(provision.isHostingIssue);
  // Absent, which is different from present but empty.
  EXPECT_FALSE(provision.resourceType);

  Xib::Provision::ReferencedResourceId id;
  EXPECT_EQ("", id.resourceId);
  EXPECT_EQ("", id.resourceType);
  Xib::Provision::ResourcesProvisionOrderConstraint order;
  EXPECT_EQ("", order.precedingResourceType);
  EXPECT_EQ("", order.succeedingResourceType);
}

TEST(IssueTest, CopyKeepsThePresenceOfTheResourceType) {
  Xib::Provision::Issue absent;
  absent.issueCode = 5;
  absent.issueMessage = "quota";
  // Copied before the type is set, so the two records differ just in whether resourceType is
  // present.
  Xib::Provision::Issue present = absent;
  present.resourceType = std::string("xib.database");

  Xib::Provision::Issue copyOfAbsent(absent);
  EXPECT_FALSE(copyOfAbsent.resourceType);
  EXPECT_EQ(5, copyOfAbsent.issueCode);
  EXPECT_EQ("quota", copyOfAbsent.issueMessage);

  Xib::Provision::Issue copyOfPresent;
  copyOfPresent = present;
  ASSERT_TRUE(copyOfPresent.resourceType);
  EXPECT_EQ("xib.database", *copyOfPresent.resourceType);
  // Assigning an absent value over a present one has to clear it; copying the value only when
  // there is one would leave the old type behind.
  copyOfPresent = absent;
  EXPECT_FALSE(copyOfPresent.resourceType);
}

TEST(IssueTest, ListsOfRecordsShareStorage) {
  Xib::Util::SharedModifiableList<Xib::Provision::Issue> issues;
  // The read-only view is taken while the list is empty. It still sees the later push_back, so the
  // conversion shares the storage instead of copying the elements.
  Xib::Util::SharedList<Xib::Provision::Issue> view = issues;
  Xib::Provision::Issue issue;
  issue.isHostingIssue = true;
  issues.push_back(issue);
  ASSERT_EQ(1u, view.size());
  EXPECT_TRUE(view.begin()->isHostingIssue);

  Xib::Util::SharedModifiableList<Xib::Provision::ResourcesProvisionOrderConstraint> order;
  // The braces fill the fields in declaration order, preceding type first; swapping the two
  // declarations would silently reverse such constraints.
  order.push_back({"xib.database", "xib.webspace"});
  EXPECT_EQ("xib.webspace", order.begin()->succeedingResourceType);
}

}  // namespace
