/*
 * Connects registry property sets and database sessions to the matching code, so that an
 * expression can be tested against properties in memory, supply their default values or be turned
 * into a join.
 */
#include "xib/Matching/RegistryMatching.h"

#include "xib/Matching/Matching.h"

namespace Xib {
namespace Matching {

PropertySetSource::PropertySetSource(const Registry::PropertySet& properties)
    : properties_(properties) {}

bool PropertySetSource::lookup(const std::string& name, std::vector<std::string>& values) const {
  const Registry::Property* property = properties_.get(name);
  // Clearing first keeps a reused vector from carrying old values. An absent property returns
  // false; one without values returns true and an empty list.
  values.clear();
  if (property == nullptr) return false;
  for (unsigned i = 0; i < property->size(); ++i) values.push_back(property->getValue(i));
  return true;
}

SessionDomainSource::SessionDomainSource(const Controller::RdbmsSession& session)
    : session_(session) {}

rdbms::ASDomain SessionDomainSource::domain(const std::string& table) {
  return session_.domain(table);
}

MatchingContext::MatchingContext(const Meta::Node& expression_,
                                 const Controller::RdbmsSession& session_,
                                 const rdbms::ASDomain& table_)
    : expression(expression_), session(session_), table(table_) {}

bool matchProperties(const Registry::PropertySet& properties, const Meta::Node& expression) {
  // The visitor only reads the set.
  return matchResource(PropertySetSource(properties), expression);
}

Registry::PropertySet applyDefaultValues(const Registry::PropertySet& properties,
                                         const Meta::Node& expression) {
  Registry::PropertySet result;
  for (const Registry::Property& property : properties) {
    // Works on a clone so that setValue does not reach the caller's property. Existing values win
    // over defaults, and a name missing from the input is not added.
    Registry::Property clone = property.clone();
    if (clone.size() == 0) {
      if (boost::optional<std::string> value = defaultValueOf(expression, clone.getName())) {
        clone.setValue(*value);
      }
    }
    result.insert(clone);
  }
  return result;
}

rdbms::Join buildMatchingJoin(rdbms::Join& join, const MatchingContext& context) {
  SessionDomainSource session(context.session);
  // A local copy is passed on, so the context's own table stays as it was.
  rdbms::ASDomain table = context.table;
  return buildResourceJoin(join, context.expression, session, table);
}

}  // namespace Matching
}  // namespace Xib
