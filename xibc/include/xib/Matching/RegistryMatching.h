// Resource-matching expressions applied to registry data: a registry property set tested
// against an expression, filled with the expression's defaults, and a registry query narrowed
// to the registry objects whose configuration (the view "xib_v_resource_configuration") passes
// the expression. The matching itself is that of Matching.h and SQLExpressionVisitor.h.
#pragma once

#include "xib/Controller/Transaction.h"
#include "xib/Matching/PropertySource.h"
#include "xib/Matching/SQLExpressionVisitor.h"
#include "xib/Meta/Node.h"
#include "xib/Registry/Property.h"
#include "xib/xib_export.h"

#include <rdbms/ASDomain.h>
#include <rdbms/Join.h>

#include <string>
#include <vector>

namespace Xib {
namespace Matching {

// A registry property set as the matching visitors read it (borrowed).
class XIB_EXPORT PropertySetSource : public PropertySource {
 public:
  explicit PropertySetSource(const Registry::PropertySet& properties);
  bool lookup(const std::string& name, std::vector<std::string>& values) const override;

 private:
  const Registry::PropertySet& properties_;
};

// New table instances from a registry session.
class XIB_EXPORT SessionDomainSource : public DomainSource {
 public:
  explicit SessionDomainSource(const Controller::RdbmsSession& session);
  rdbms::ASDomain domain(const std::string& table) override;

 private:
  Controller::RdbmsSession session_;
};

// What a matching join is built from: the expression (borrowed), the session whose table
// instances it joins, and the table instance whose "id" column is the registry object's id.
struct XIB_EXPORT MatchingContext {
  MatchingContext(const Meta::Node& expression, const Controller::RdbmsSession& session,
                  const rdbms::ASDomain& table);

  const Meta::Node& expression;
  Controller::RdbmsSession session;
  rdbms::ASDomain table;
};

// Whether the properties satisfy the expression (true when the walk tests nothing).
XIB_EXPORT bool matchProperties(const Registry::PropertySet& properties,
                                const Meta::Node& expression);

// Independent copies of the properties, in name order; each property without values takes
// the value of the last "|=" comparison of its exact name that has one. `properties` is not
// changed.
XIB_EXPORT Registry::PropertySet applyDefaultValues(const Registry::PropertySet& properties,
                                                    const Meta::Node& expression);

// Extends `join` in place with one inner join of the view per comparison outside a group and
// per group, and returns a copy of it. The conditions' values are bound, never written into
// the statement.
XIB_EXPORT rdbms::Join buildMatchingJoin(rdbms::Join& join, const MatchingContext& context);

}  // namespace Matching
}  // namespace Xib
