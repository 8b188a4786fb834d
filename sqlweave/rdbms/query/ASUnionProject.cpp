/*
 * Gathers several selects into one union, with an ordering and an alias of its own. The first
 * select comes from the constructor, and Union() and UnionAll() append further ones in call order
 * to a body that copies of the handle share.
 */
#include "rdbms/ASUnionProject.h"

#include "rdbms/ASAttribute.h"
#include "rdbms/query/uniqueAlias.h"

namespace rdbms {

class ASUnionProjectImp : public Reference {
 public:
  explicit ASUnionProjectImp(const ASProject& first) : alias(uniqueAlias("T")) {
    // The flag tells whether a select is added with UNION ALL. The first select has none before
    // it, so its flag is just false.
    selectors.emplace_back(first, false);
  }

  std::list<OrderByExpression> orderByList;
  std::string alias;
  ASUnionProject::Selectors selectors;
};

ASUnionProject::ASUnionProject(const ASProject& first) : ref_(*new ASUnionProjectImp(first)) {}
ASUnionProject::ASUnionProject(const ASUnionProject& other) = default;
ASUnionProject::ASUnionProject(ASUnionProject&& other) noexcept = default;
ASUnionProject& ASUnionProject::operator=(const ASUnionProject& other) = default;
ASUnionProject& ASUnionProject::operator=(ASUnionProject&& other) noexcept = default;
ASUnionProject::~ASUnionProject() = default;

// The flag belongs to the select being added: starting from A, Union(B) and then UnionAll(C) store
// A false, B false, C true.
ASUnionProject& ASUnionProject::Union(const ASProject& select) {
  ref_->selectors.emplace_back(select, false);
  return *this;
}
ASUnionProject& ASUnionProject::UnionAll(const ASProject& select) {
  ref_->selectors.emplace_back(select, true);
  return *this;
}
ASUnionProject& ASUnionProject::orderBy(const ASAttribute& column,
                                        OrderByExpression::OrderDirection_t direction) {
  ref_->orderByList.emplace_back(ASExpression(column), direction);
  return *this;
}
const std::list<OrderByExpression>& ASUnionProject::getOrderByList() const {
  return ref_->orderByList;
}
ASUnionProject::Selectors& ASUnionProject::getSelectors() { return ref_->selectors; }
const ASUnionProject::Selectors& ASUnionProject::getSelectors() const { return ref_->selectors; }
const std::string& ASUnionProject::Alias() const { return ref_->alias; }

}  // namespace rdbms
