/*
 * Finds which given settings are already stored for other registry objects, by UUID and value,
 * within one of four scopes. The overloads taking a list do the search: they hand collect the
 * joins and conditions of their scope, and collect adds the matching condition and turns rows back
 * into clones of the given settings. The overloads taking a map flatten it, call the list overload
 * and reduce the answer to one clone per id. Placeholders are positional, so parameters must
 * follow the SQL text: joins, matching condition, extra condition.
 */
#include "xib/Registry/DBAccess/SettingsDuplicateFinderImp.h"

#include "rdbms/ASCursor.h"
#include "rdbms/ASSession.h"
#include "rdbms/DBVStr.h"

#include <list>
#include <set>
#include <sstream>

namespace Xib {
namespace Registry {

SettingsDuplicateFinder::~SettingsDuplicateFinder() = default;

namespace DBAccess {

namespace {

using Controller::Setting;
using SettingList = Util::SharedList<Setting>;

// The text of a fetched column; NULL reads as empty.
std::string textOf(const rdbms::base_buffer& buffer) {
  if (buffer.IsNull()) return std::string();
  return rdbms::DBVStr(buffer).value();
}

// The common condition: a stored UUID, equal to one given setting's UUID, and, when that
// setting has values, a stored value equal to one of them. Values go as parameters.
std::string matchCondition(const SettingList& settings, std::list<rdbms::base_buffer>& params) {
  // The list must not be empty, or the text would end in "AND ()"; callers return before that. A
  // setting with UUID u1 and values a and b yields (S.uuid = ? AND S.value IN (?, ?)) and appends
  // u1, a, b in that order.
  std::ostringstream out;
  out << "S.uuid IS NOT NULL AND S.uuid <> '' AND (";
  bool first = true;
  for (const Setting& setting : settings) {
    if (!first) out << " OR ";
    first = false;
    out << "(S.uuid = ?";
    params.push_back(rdbms::DBVStr(setting.getMeta().uuid()));
    // Without values the UUID alone decides, since an empty IN list would not be valid SQL.
    if (setting.size() > 0) {
      out << " AND S.value IN (";
      for (unsigned i = 0; i < setting.size(); ++i) {
        out << (i == 0 ? "?" : ", ?");
        params.push_back(rdbms::DBVStr(setting[i]));
      }
      out << ")";
    }
    out << ")";
  }
  out << ")";
  return out.str();
}

// Runs one search and appends, for each run of rows with one UUID, a clone of the first given
// setting with that UUID.
void collect(Controller::RdbmsSession& session, const std::string& joins,
             std::list<rdbms::base_buffer> params, const std::string& extra,
             const std::list<rdbms::base_buffer>& extraParams, const SettingList& settings,
             Util::SharedModifiableList<Setting>& result) {
  // params is a copy that already holds the values for the joins, so matchCondition appends its
  // own right behind them, as the text does.
  std::string sql = "SELECT S.name, S.value, S.uuid FROM xib_registry_object_setting S " + joins +
                    " WHERE " + matchCondition(settings, params);
  if (!extra.empty()) sql += " AND " + extra;
  params.insert(params.end(), extraParams.begin(), extraParams.end());
  // The order decides what forms a run: (a, u1), (a, u1), (b, u1) gives one clone, but (a, u1),
  // (a, u2), (b, u1) gives u1, u2, u1. A setting can therefore appear more than once in the
  // result.
  sql += " ORDER BY S.name ASC, S.uuid ASC";
  rdbms::ASCursor cursor = session.asSession().toPlain().cursor(sql, params);
  std::string previous;
  bool any = false;
  while (cursor.Fetch() == 1) {
    const std::string uuid = textOf(cursor[2]);
    if (any && uuid == previous) continue;
    any = true;
    previous = uuid;
    // The caller's setting is returned, not the stored row. A row whose UUID equals none of the
    // given ones exactly, which a looser database comparison may let through, adds nothing.
    for (const Setting& setting : settings) {
      if (setting.getMeta().uuid() == uuid) {
        result.push_back(setting.clone());
        break;
      }
    }
  }
}

// The placeholder takes the UID of the object left out and comes before those of the matching
// condition. The inner joins drop settings that do not belong to a resource.
const char* const kResourceJoins =
    "INNER JOIN xib_registry_object RO ON S.registry_object_id = RO.id AND RO.uid <> ? "
    "INNER JOIN xib_resource R ON RO.id = R.registry_object_id";

// The search among the resources of one application (those of `excludedUID` left out): the
// application A is joined by `scopeJoin`, which names it by `scopeUID`.
SettingList findInApplication(const RdbmsContext& context, const SettingList& settings,
                              const char* scopeJoin, const std::string& scopeUID,
                              const std::string& excludedUID) {
  Util::SharedModifiableList<Setting> result;
  if (settings.empty()) return result;
  Controller::RdbmsSession session = context.getSession();
  // The excluded UID fills the placeholder in kResourceJoins, the scope UID the later one in
  // scopeJoin. Both are strings, so swapping them would raise no type error and would search the
  // wrong scope.
  collect(
      session,
      std::string(kResourceJoins) + " INNER JOIN xib_application A ON R.app_id = A.id" + scopeJoin,
      {rdbms::DBVStr(excludedUID), rdbms::DBVStr(scopeUID)}, "", {}, settings, result);
  return result;
}

SettingList toList(const Controller::SettingMap& settings) {
  Util::SharedModifiableList<Setting> list;
  for (const auto& entry : settings) list.push_back(entry.second);
  return list;
}

// One clone per setting id, in the map's (id) order.
SettingList perId(const Controller::SettingMap& settings, const SettingList& found) {
  // A search may return one setting several times, so its ids are gathered in a set first; the
  // clones returned are then made from the map's own entries.
  std::set<std::string> ids;
  for (const Setting& setting : found) ids.insert(setting.getMeta().id());
  Util::SharedModifiableList<Setting> result;
  for (const auto& entry : settings) {
    if (ids.count(entry.second.getMeta().id()) != 0) result.push_back(entry.second.clone());
  }
  return result;
}

}  // namespace

SettingsDuplicateFinderImp::SettingsDuplicateFinderImp(const RdbmsContext& context)
    : context_(context) {}

SettingsDuplicateFinderImp::~SettingsDuplicateFinderImp() = default;

SettingList SettingsDuplicateFinderImp::findGlobalScopeSettingDuplicates(
    const SettingList& settings, const std::string& excludedUID) {
  Util::SharedModifiableList<Setting> result;
  if (settings.empty()) return result;
  Controller::RdbmsSession session = context_.getSession();
  // Both searches append to one list, so a setting matched by a resource and by an application
  // comes back from each.
  collect(session, kResourceJoins, {rdbms::DBVStr(excludedUID)}, "", {}, settings, result);
  // Applications' own values count too, but never those of the object left out.
  collect(session,
          "INNER JOIN xib_application A ON S.registry_object_id = A.registry_object_id "
          "INNER JOIN xib_registry_object RO ON S.registry_object_id = RO.id AND RO.uid <> ?",
          {rdbms::DBVStr(excludedUID)}, "", {}, settings, result);
  return result;
}

SettingList SettingsDuplicateFinderImp::findApplicationScopeSettingDuplicates(
    const SettingList& settings, const std::string& packageConfigurationUID,
    const std::string& excludedUID) {
  return findInApplication(context_, settings,
                           " INNER JOIN xib_package_configuration PC ON"
                           " PC.id = A.package_config_id AND PC.uid = ?",
                           packageConfigurationUID, excludedUID);
}

SettingList SettingsDuplicateFinderImp::findResourceScopeSettingDuplicates(
    const SettingList& settings, const std::string& applicationUID,
    const std::string& excludedUID) {
  // The alias is RO2 because RO already names the resource's own object in kResourceJoins.
  return findInApplication(context_, settings,
                           " INNER JOIN xib_registry_object RO2 ON"
                           " RO2.id = A.registry_object_id AND RO2.uid = ?",
                           applicationUID, excludedUID);
}

SettingList SettingsDuplicateFinderImp::findOwnerScopeSettingDuplicates(
    const SettingList& settings, const std::string& excludedUID, const std::string& owner) {
  Util::SharedModifiableList<Setting> result;
  if (settings.empty()) return result;
  Controller::RdbmsSession session = context_.getSession();
  // The owner's placeholder stands after the matching condition, so its value goes in extraParams,
  // apart from the excluded UID. Testing with IN instead of a join keeps several matching tag rows
  // from repeating a setting row.
  collect(session, kResourceJoins, {rdbms::DBVStr(excludedUID)},
          std::string("R.app_id IN (SELECT A.id FROM xib_application A"
                      " INNER JOIN xib_registry_object RO2 ON A.registry_object_id = RO2.id"
                      " INNER JOIN xib_registry_object_tag T ON RO2.id = T.registry_object_id"
                      " AND T.name = 'owner' AND T.value = ?)"),
          {rdbms::DBVStr(owner)}, settings, result);
  return result;
}

SettingList SettingsDuplicateFinderImp::findGlobalScopeSettingDuplicates(
    const Controller::SettingMap& settings, const std::string& resourceUID) {
  return perId(settings, findGlobalScopeSettingDuplicates(toList(settings), resourceUID));
}

SettingList SettingsDuplicateFinderImp::findApplicationScopeSettingDuplicates(
    const Controller::SettingMap& settings, const std::string& packageConfigurationUID,
    const std::string& resourceUID) {
  return perId(settings, findApplicationScopeSettingDuplicates(
                             toList(settings), packageConfigurationUID, resourceUID));
}

SettingList SettingsDuplicateFinderImp::findOwnerScopeSettingDuplicates(
    const Controller::SettingMap& settings, const std::string& resourceUID,
    const std::string& owner) {
  return perId(settings, findOwnerScopeSettingDuplicates(toList(settings), resourceUID, owner));
}

SettingList SettingsDuplicateFinderImp::findResourceScopeSettingDuplicates(
    const Controller::SettingMap& settings, const std::string& applicationUID,
    const std::string& resourceUID) {
  return perId(settings,
               findResourceScopeSettingDuplicates(toList(settings), applicationUID, resourceUID));
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
