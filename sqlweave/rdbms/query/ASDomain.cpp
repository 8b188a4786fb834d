/*
 * Gives queries a handle on a table instance whose state lives in a counted ASDomainImp. Copying
 * the handle shares the alias and the column values, while clone() makes a separate instance.
 * Indexing yields attributes tied to this table, the inserter, updater and deleter come from its
 * database, and the join methods start a join with this table on the left.
 */
#include "rdbms/ASDomain.h"

#include "rdbms/ASInserter.h"
#include "rdbms/Join.h"
#include "rdbms/driver/ExpressionImp.h"
#include "rdbms/query/ASDomainImp.h"

namespace rdbms {

ASDomain::ASDomain(ASDomainImp& body) : ref_(body) {}
ASDomain::ASDomain(const ASDomain& other) = default;
ASDomain::ASDomain(ASDomain&& other) noexcept = default;
ASDomain& ASDomain::operator=(const ASDomain& other) = default;
ASDomain& ASDomain::operator=(ASDomain&& other) noexcept = default;
ASDomain::~ASDomain() = default;

const std::string& ASDomain::Name() const { return ref_->name(); }
const std::string& ASDomain::Label() const { return ref_->label(); }
const std::string& ASDomain::Alias() const { return ref_->alias(); }
// Renames the instance for every copy of this handle, since the alias is kept in the shared body.
void ASDomain::Alias(const std::string& alias) { ref_->alias(alias); }
ASDomainMeta ASDomain::getMeta() const { return ref_->meta(); }
ASDatabase ASDomain::database() const { return ref_->database(); }
unsigned int ASDomain::size() const { return ref_->meta().attributesAmount(); }
ASInserter ASDomain::inserter() const { return database().inserter(*this); }
ASInserter ASDomain::inserter(const ASProject& select) const {
  return database().inserter(*this, select);
}
ASUpdater ASDomain::updater() const { return database().updater(*this); }
ASDeleter ASDomain::deleter() const { return database().deleter(*this); }
ASDomain ASDomain::clone() const { return ref_->clone(); }
void ASDomain::SetNull() { ref_->SetNull(); }

// Passes the body's own buffer to the attribute instead of having a new one created. An unknown
// name raises in column(), as does an index out of range in the overload below.
ASAttribute ASDomain::operator[](const std::string& name) const {
  ASDomainImp::Column column = ref_->column(name);
  return ASAttribute(column.first, *this, column.second);
}

ASAttribute ASDomain::operator[](unsigned int index) const {
  ASDomainImp::Column column = ref_->column(index);
  return ASAttribute(column.first, *this, column.second);
}

bool ASDomain::operator<(const ASDomain& other) const { return ref_->less(*other.ref_); }

ASExpression ASDomain::Count() const {
  return ASExpression(*new AggregateFunctionExpression1Imp("COUNT(", ASExpression(*this)));
}

// Yields only a JoinHelper; the caller supplies the condition through on() to get the Join. The
// left, right and full variants work alike.
JoinHelper ASDomain::innerJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::INNER_JOIN);
}
JoinHelper ASDomain::leftJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::LEFT_JOIN);
}
JoinHelper ASDomain::rightJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::RIGHT_JOIN);
}
JoinHelper ASDomain::fullJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::FULL_JOIN);
}
// A cross join has no condition, so on() is called at once with an empty expression and the caller
// receives a finished Join.
Join ASDomain::crossJoin(const JoinedTable& right) const {
  return JoinHelper(*this, right, JoinHelper::CROSS_JOIN).on(ASExpression());
}

}  // namespace rdbms
