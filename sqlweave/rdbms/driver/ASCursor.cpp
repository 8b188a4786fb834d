/*
 * Passes query building, execution and fetching through ref_ to an ASCursorImp, usually obtained
 * from a session's cursor(). The body's project gathers conditions and ordering, its unionProject
 * gathers the unions, and its outputs are what columns() and operator[] read.
 */
#include "rdbms/ASCursor.h"

#include "rdbms/ASExpression.h"
#include "rdbms/ASSession.h"
#include "rdbms/Errors.h"
#include "rdbms/driver/ASCursorImp.h"

namespace rdbms {

// Members are initialised in declaration order, so the class must keep project declared ahead of
// unionProject, which is built from it.
ASCursorImp::ASCursorImp(const ASSession& owner)
    : session(owner), project(), unionProject(project) {}

ASCursorImp::~ASCursorImp() = default;

ASCursor::ASCursor(ASSession session) : ASCursor(session.cursor()) {}
// The pointer is dereferenced at once, so it must not be null.
ASCursor::ASCursor(ASSession* session) : ASCursor(session->cursor()) {}
ASCursor::ASCursor(ASCursorImp& body) : ref_(body) {}

ASProject& ASCursor::Project() { return ref_->project; }
const ASProject& ASCursor::Project() const { return ref_->project; }
// Changes the cursor's own project and returns that same object, so a later Project() also gives
// the one distinct() was applied to.
ASProject& ASCursor::DistinctProject() {
  ref_->project.distinct();
  return ref_->project;
}
ASCursor& ASCursor::Set(const ASExpression& condition) {
  ref_->project.where(condition);
  return *this;
}
ASCursor& ASCursor::Having(const ASExpression& condition) {
  ref_->project.having(condition);
  return *this;
}
ASCursor& ASCursor::Order(const ASOrder& order) {
  ref_->project.orderBy(order);
  return *this;
}
// Goes to unionProject, whereas Set, Having and Order act on project.
ASCursor& ASCursor::Union(const ASProject& select) {
  ref_->unionProject.Union(select);
  return *this;
}
ASCursor& ASCursor::UnionAll(const ASProject& select) {
  ref_->unionProject.UnionAll(select);
  return *this;
}
void ASCursor::execute(FetchType type) { ref_->execute(type); }
int ASCursor::Fetch() { return ref_->Fetch(); }
void ASCursor::close() { ref_->close(); }
unsigned ASCursor::columns() const { return static_cast<unsigned>(ref_->outputs.size()); }

// Indexes start at 0: with three outputs, 2 is the last accepted and 3 is reported as
// kErrorGeneric; with no outputs even 0 is refused.
base_buffer ASCursor::operator[](unsigned index) const {
  if (index >= ref_->outputs.size()) {
    reportError(kErrorGeneric, "Cursor output buffer index is out of range.");
  }
  return ref_->outputs[index];
}

void ASCursor::sqlColumns(const std::string& catalog, const std::string& schema,
                          const std::string& table, const std::string& column) {
  ref_->sqlColumns(catalog, schema, table, column);
}

void ASCursor::sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                              const std::string& table) {
  ref_->sqlPrimaryKeys(catalog, schema, table);
}

ASCursor::ASCursor(const ASCursor& other) = default;
ASCursor::ASCursor(ASCursor&& other) noexcept = default;
ASCursor& ASCursor::operator=(const ASCursor& other) = default;
ASCursor& ASCursor::operator=(ASCursor&& other) noexcept = default;
ASCursor::~ASCursor() = default;

}  // namespace rdbms
