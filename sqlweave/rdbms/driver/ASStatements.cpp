// The statement-builder handles and the dialect-independent state of their bodies.
#include "rdbms/ASInserter.h"
#include "rdbms/ASSetter.h"
#include "rdbms/Errors.h"
#include "rdbms/driver/ASStatementImp.h"

namespace rdbms {

ASInserterImp::ASInserterImp(const ASDomain& table) : domain_(table) {}

// With a select as its source the inserter refuses addRow, and an identity column among its
// attributes makes it an identity insert even when that column's binding is NULL.
ASInserterImp::ASInserterImp(const ASDomain& table, const ASProject& select)
    : domain_(table), selectSource(select) {}

ASInserterImp::~ASInserterImp() = default;

// Columns are appended in call order, and addRow stores its values in that same order. For an
// identity column the binding is remembered too: identityWasNull keeps its state at this moment,
// while isIdentityInsert asks the binding again on each call.
void ASInserterImp::addAttribute(const ASAttribute& column) {
  if (column.isIdentity()) {
    base_buffer binding = column.getBinding();
    identityWasNull = binding.IsNull();
    identityBinding = binding;
  }
  attributes.push_back(column);
  changed = true;
}

void ASInserterImp::addRow() {
  if (!selectSource.isEmpty()) {
    reportError(kErrorGeneric, "[Error]: INSERT ... SELECT takes no rows of values.");
  }
  // Decided once for the whole row. With columns id (identity), name and age, a NULL id gives a
  // row of two values, name and age; an id of 7 gives a row of three.
  const bool explicitIdentity = isIdentityInsert();
  std::vector<base_buffer> row;
  row.reserve(attributes.size());
  for (const ASAttribute& column : attributes) {
    if (column.isIdentity() && !explicitIdentity) continue;
    // The row needs its own copy of each value, since the caller fills the same bindings again for
    // the next row.
    row.push_back(column.getBinding().clone());
  }
  rows.push_back(std::move(row));
  changed = true;
}

// False without an identity column. Otherwise true when its binding holds a value, or when the
// rows come from a select, where the binding's own value does not matter.
bool ASInserterImp::isIdentityInsert() const {
  if (!identityBinding) return false;
  return !identityBinding->IsNull() || !selectSource.isEmpty();
}

ASUpdaterImp::ASUpdaterImp(const ASDomain& table) : domain(table) {}
ASUpdaterImp::~ASUpdaterImp() = default;

ASDeleterImp::ASDeleterImp(const ASDomain& table) : domain(table) {}
ASDeleterImp::~ASDeleterImp() = default;

ASInserter::ASInserter(ASInserterImp& body) : ref_(body) {}

ASInserter& ASInserter::operator<<(const ASAttribute& column) {
  ref_->addAttribute(column);
  return *this;
}

// Appends the table's columns after those already added; streaming the same table twice would list
// its columns twice.
ASInserter& ASInserter::operator<<(const ASDomain& table) {
  const unsigned count = table.size();
  for (unsigned i = 0; i < count; ++i) ref_->addAttribute(table[i]);
  return *this;
}

ASInserter& ASInserter::addRow() {
  ref_->addRow();
  return *this;
}

// Counts only rows stored by addRow, so it is 0 for an inserter that was given columns alone.
std::size_t ASInserter::rowCount() const { return ref_->rows.size(); }

unsigned ASInserter::execute(ASSession& session) { return ref_->execute(session); }
ASDomain ASInserter::domain() const { return ref_->domain(); }

ASUpdater::ASUpdater(ASUpdaterImp& body) : ref_(body) {}

// The two lists run in parallel: the value at an index belongs to the attribute at that index, so
// both must grow together.
ASUpdater& ASUpdater::operator<<(const ASSetter& setter) {
  ref_->attributes.push_back(setter.attrubute());
  ref_->values.push_back(setter.expression());
  ref_->changed = true;
  return *this;
}

// Replaces an earlier condition and does not join the two; a caller who wants both must combine
// them into one expression first.
ASUpdater& ASUpdater::where(const ASExpression& condition) {
  ref_->where = condition;
  ref_->changed = true;
  return *this;
}

ASExpression ASUpdater::where() const { return ref_->where; }
unsigned ASUpdater::Execute(ASSession& session) { return ref_->execute(session); }

ASDeleter::ASDeleter(ASDeleterImp& body) : ref_(body) {}

// As with the updater, the last condition given is the one that counts.
ASDeleter& ASDeleter::where(const ASExpression& condition) {
  ref_->where = condition;
  ref_->changed = true;
  return *this;
}

ASExpression ASDeleter::where() const { return ref_->where; }
unsigned ASDeleter::Execute(ASSession& session) { return ref_->execute(session); }

ASInserter::ASInserter(const ASInserter& other) = default;
ASInserter::ASInserter(ASInserter&& other) noexcept = default;
ASInserter& ASInserter::operator=(const ASInserter& other) = default;
ASInserter& ASInserter::operator=(ASInserter&& other) noexcept = default;
ASInserter::~ASInserter() = default;

ASUpdater::ASUpdater(const ASUpdater& other) = default;
ASUpdater::ASUpdater(ASUpdater&& other) noexcept = default;
ASUpdater& ASUpdater::operator=(const ASUpdater& other) = default;
ASUpdater& ASUpdater::operator=(ASUpdater&& other) noexcept = default;
ASUpdater::~ASUpdater() = default;

ASDeleter::ASDeleter(const ASDeleter& other) = default;
ASDeleter::ASDeleter(ASDeleter&& other) noexcept = default;
ASDeleter& ASDeleter::operator=(const ASDeleter& other) = default;
ASDeleter& ASDeleter::operator=(ASDeleter&& other) noexcept = default;
ASDeleter::~ASDeleter() = default;

}  // namespace rdbms
