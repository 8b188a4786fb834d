/*
 * Checks the expression tree and the value types used for matching. Trees are built from raw
 * pointers that the composite and group nodes take over, then walked by a Recorder, printed with
 * toString(), or copied while Counted tracks how many leaves are alive. The text form doubles as a
 * compact picture of a tree, so the walk and copy tests compare it too. The last two tests cover
 * how boolean and version values are read from text and compared.
 */
#include "xib/Matching/BoolValue.h"
#include "xib/Matching/VersionValue.h"
#include "xib/Meta/CompositeNode.h"
#include "xib/Meta/ExpressionNode.h"
#include "xib/Meta/GroupNode.h"
#include "xib/Meta/NodeVisitor.h"
#include "xib/Util/Exception.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Xib::Meta::CompositeNode;
using Xib::Meta::ExpressionNode;
using Xib::Meta::GroupNode;
using Xib::Meta::Node;

// The caller gets an owning raw pointer and must hand it to a composite or group. The defaults
// print as name, operator code and value, so test("A") reads "A41"; a null value means unset and
// prints as "ANY".
ExpressionNode* test(const std::string& name, int32_t op = ExpressionNode::EQUAL,
                     const char* value = "1") {
  return new ExpressionNode("integer", op, name,
                            value ? boost::optional<std::string>(value) : boost::none);
}

// Writes down every visit; answers false at the visit numbered `stopAt` (or to enterGroup when
// `refuseGroups`).
class Recorder : public Xib::Meta::NodeVisitor {
 public:
  // The note comes first in the condition, so a refused group is still written down.
  bool enterGroup(const GroupNode& node) override {
    return note("enter " + node.toString()) && !refuseGroups;
  }
  bool leaveGroup(const GroupNode& node) override { return note("leave " + node.toString()); }
  bool visitComposite(const CompositeNode& node) override {
    return note("composite " + std::to_string(node.logicalOperator()));
  }
  bool visitExpression(const ExpressionNode& node) override {
    return note("expression " + node.attributeName());
  }

  std::vector<std::string> calls;
  // Visits are numbered from 0, so -1 matches none of them and the walk runs to its end.
  int stopAt = -1;
  bool refuseGroups = false;

 private:
  bool note(const std::string& call) {
    calls.push_back(call);
    return static_cast<int>(calls.size()) - 1 != stopAt;
  }
};

// (A AND (NOT B OR C))
std::unique_ptr<Node> sampleTree() {
  // NOT takes a single operand. A composite prints its left side, the operator code, a space and
  // its right side, so NOT B gives "2 B41", OR with C gives "2 B411 C41", and AND with A gives
  // "A410 (2 B411 C41)" inside the outer group.
  Node* notB = new CompositeNode(CompositeNode::NOT, test("B"));
  Node* inner = new GroupNode(new CompositeNode(CompositeNode::OR, notB, test("C")));
  return std::unique_ptr<Node>(
      new GroupNode(new CompositeNode(CompositeNode::AND, test("A"), inner)));
}

TEST(ExpressionModelTest, WalkVisitsInOrder) {
  std::unique_ptr<Node> tree = sampleTree();
  Recorder recorder;
  EXPECT_TRUE(tree->accept(recorder));
  // A composite is visited between its operands. NOT has no left operand, so "composite 2" comes
  // directly before B.
  const std::vector<std::string> expected = {"enter (A410 (2 B411 C41))",
                                             "expression A",
                                             "composite 0",
                                             "enter (2 B411 C41)",
                                             "composite 2",
                                             "expression B",
                                             "composite 1",
                                             "expression C",
                                             "leave (2 B411 C41)",
                                             "leave (A410 (2 B411 C41))"};
  EXPECT_EQ(expected, recorder.calls);
}

TEST(ExpressionModelTest, WalkStopsButClosesGroups) {
  std::unique_ptr<Node> tree = sampleTree();
  Recorder stopAtB;
  // Visit 5 is "expression B". The later "composite 1" and C are skipped, but both groups already
  // entered are still left, innermost first, so a visitor can rely on paired calls.
  stopAtB.stopAt = 5;
  EXPECT_FALSE(tree->accept(stopAtB));
  const std::vector<std::string> expected = {"enter (A410 (2 B411 C41))",
                                             "expression A",
                                             "composite 0",
                                             "enter (2 B411 C41)",
                                             "composite 2",
                                             "expression B",
                                             "leave (2 B411 C41)",
                                             "leave (A410 (2 B411 C41))"};
  EXPECT_EQ(expected, stopAtB.calls);

  Recorder refusing;
  // A group whose enterGroup answers false gets no leaveGroup, unlike a group stopped from inside.
  refusing.refuseGroups = true;
  EXPECT_FALSE(tree->accept(refusing));
  EXPECT_EQ(std::vector<std::string>{"enter (A410 (2 B411 C41))"}, refusing.calls);

  // A stopping composite visit skips its right operand.
  Recorder atComposite;
  atComposite.stopAt = 2;
  EXPECT_FALSE(tree->accept(atComposite));
  EXPECT_EQ("leave (A410 (2 B411 C41))", atComposite.calls.back());
  EXPECT_EQ(4u, atComposite.calls.size());
}

TEST(ExpressionModelTest, TextForms) {
  EXPECT_EQ("os.type4linux",
            ExpressionNode("string", 4, "os.type", std::string("linux")).toString());
  EXPECT_EQ("os.type4ANY", ExpressionNode("string", 4, "os.type", boost::none).toString());
  // An operator code outside the enum is kept and printed as a number.
  EXPECT_EQ("a99x", ExpressionNode("string", 99, "a", std::string("x")).toString());
  EXPECT_EQ("A411 B42", CompositeNode(CompositeNode::OR, test("A"), test("B", 4, "2")).toString());
  EXPECT_EQ("2 A41", CompositeNode(CompositeNode::NOT, test("A")).toString());
  EXPECT_EQ("(A41)", GroupNode(test("A")).toString());

  EXPECT_EQ("x AND", std::string("x ") + CompositeNode::AND);
  EXPECT_EQ("NOT", std::string() + CompositeNode::NOT);
  EXPECT_EQ("???", std::string() + static_cast<CompositeNode::LogicalOperator>(7));
  const char* const comparisons[] = {"<", "<=", ">", ">=", "==", "!=", "|=", "???"};
  for (int code = 0; code < 8; ++code) {
    EXPECT_EQ(comparisons[code],
              std::string() + static_cast<ExpressionNode::ComparisonOperator>(code));
  }
}

// Counts the comparisons alive, to see every node destroyed exactly once.
struct Counted : ExpressionNode {
  static int alive;
  Counted() : ExpressionNode("string", 4, "c", boost::none) { ++alive; }
  // Node can be named here because it is a virtual base. The most derived class initializes it, so
  // without Node(other) the copy would not take over the Node part.
  Counted(const Counted& other) : Node(other), ExpressionNode(other) { ++alive; }
  ~Counted() override { --alive; }
  // Copying a tree clones its operands through this override; otherwise the copies would be plain
  // ExpressionNode objects and escape the count.
  Counted* clone() const override { return new Counted(*this); }
};
int Counted::alive = 0;

TEST(ExpressionModelTest, CopiesOwnTheirOperands) {
  {
    CompositeNode negation(CompositeNode::NOT, new Counted);
    std::unique_ptr<CompositeNode> clone(negation.clone());
    EXPECT_EQ(nullptr, clone->left());
    EXPECT_EQ("2 c4ANY", clone->toString());
    CompositeNode both(CompositeNode::AND, new Counted, new GroupNode(new Counted));
    CompositeNode copy(both);
    // The count is one for negation, one for its clone, two for both and two for copy. The
    // assignment below destroys the two operands of copy and clones one, leaving 5.
    EXPECT_EQ(6, Counted::alive);
    copy = negation;
    EXPECT_EQ(nullptr, copy.left());
    EXPECT_EQ(5, Counted::alive);
    // Self-assignment must not release the operands before they have been cloned.
    copy = copy;
    EXPECT_EQ("2 c4ANY", copy.toString());
    // The temporary group and its leaf die at the end of this statement, so only the cloned leaf
    // is added: 5 becomes 6.
    std::unique_ptr<GroupNode> group(GroupNode(new Counted).clone());
    EXPECT_EQ(6, Counted::alive);
  }
  EXPECT_EQ(0, Counted::alive);
  // The constructor rejects a missing right operand, yet must still destroy the left one it was
  // given, or the count would stay at 1.
  EXPECT_THROW(CompositeNode(CompositeNode::AND, new Counted, nullptr), Xib::Util::Exception);
  EXPECT_EQ(0, Counted::alive);
}

TEST(ExpressionModelTest, BoolValues) {
  using Xib::Matching::BoolValue;
  EXPECT_TRUE(BoolValue().any());
  EXPECT_FALSE(BoolValue().value());
  EXPECT_TRUE(BoolValue(std::string("yes")).value());
  EXPECT_TRUE(BoolValue(std::string("true")).value());
  // Matching is case-sensitive and "1" is not a true word. Such text is false but still set, so
  // any() is false as well.
  EXPECT_FALSE(BoolValue(std::string("True")).value());
  EXPECT_FALSE(BoolValue(std::string("1")).value());
  EXPECT_FALSE(BoolValue(std::string("1")).any());
  EXPECT_TRUE(BoolValue(int32_t(-3)).value());
  EXPECT_FALSE(BoolValue(int32_t(0)).value());
  EXPECT_TRUE(BoolValue(true).value());
}

TEST(ExpressionModelTest, VersionValues) {
  using Xib::Matching::VersionValue;
  EXPECT_TRUE(VersionValue(std::string()).any());
  EXPECT_EQ("7.0.0.0", VersionValue(std::string("7")).toString());
  EXPECT_EQ("5.3.0.0", VersionValue(std::string("5.3")).toString());
  EXPECT_EQ("1.2.3.4", VersionValue(std::string("1.2.3.4.5")).toString());
  // Each part is converted as a signed integer, so both signs are accepted and the plus sign is
  // lost in the output.
  EXPECT_EQ("-1.2.0.0", VersionValue(std::string("-1.+2")).toString());
  for (const char* bad : {"1.x", "1..2", ".", "1.2 ", "99999999999", "1.2.3.x"}) {
    EXPECT_THROW(VersionValue{std::string(bad)}, boost::bad_lexical_cast) << bad;
  }
  // Parts beyond the fourth are not read at all.
  EXPECT_EQ("1.2.3.4", VersionValue(std::string("1.2.3.4.x")).toString());

  const VersionValue v12(std::string("1.2"));
  EXPECT_TRUE(v12 == VersionValue(1, 2, 0, 0));
  // Parts compare as numbers: 10 is greater than 9, although "1.10" sorts before "1.9" as text.
  EXPECT_TRUE(VersionValue(std::string("1.10")) > VersionValue(std::string("1.9")));
  EXPECT_TRUE(v12 <= v12);
  EXPECT_FALSE(v12 < v12);
  EXPECT_TRUE(v12 >= v12);
  EXPECT_TRUE(v12 != VersionValue(1, 2, 0, 1));
  EXPECT_TRUE(VersionValue(1, 2, 0, 1) > v12);
  EXPECT_TRUE(v12.equalOrUnset(VersionValue(std::string())));
  EXPECT_FALSE(v12.equalOrUnset(VersionValue(1, 3, 0, 0)));
  EXPECT_TRUE(v12.equalOrUnset(VersionValue(1, 2, 0, 0)));
}

}  // namespace
