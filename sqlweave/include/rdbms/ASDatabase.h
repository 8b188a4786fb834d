// The database handle: opened from a configuration over the driver plug-in it names
// ("DriverLibrary"), it hands out sessions, table instances and statement builders.
//
// A handle (Reference.h): copies share the body, and every session, table instance and
// builder made by it keeps the body alive. Thread safety as for ASDatabaseImp.
#pragma once

#include "rdbms/Config.h"
#include "rdbms/DBType.h"
#include "rdbms/Encrypter_t.h"
#include "rdbms/Reference.h"
#include "rdbms/VornColumnMeta.h"
#include "rdbms/sqlweave_export.h"

#include <map>
#include <string>

namespace rdbms {

class ASDatabaseImp;
class ASDomain;
class ASProject;
class ASSession;
class PlainSQLSession;
class ASInserter;
class ASUpdater;
class ASDeleter;

class SQLWEAVE_EXPORT ASDatabase {
 public:
  // Loads the driver named by "DriverLibrary" and takes the body its factory makes. A bare
  // name is looked for in the library's plug-in folder ("sqlweave/drivers" beside the
  // library), then by the loader's own search; a name with a "/" goes to the loader as it
  // stands. The driver stays loaded for the life of the process.
  ASDatabase(const Config& config, const Encrypter_t* encrypter);
  ASDatabase(const std::map<std::string, std::string>& parameters, const Encrypter_t* encrypter);
  // Takes a share of a body made with `new` (by a driver factory, or a driver's own body
  // handing out its database).
  explicit ASDatabase(ASDatabaseImp& body);
  ASDatabase(const ASDatabase& other);
  ASDatabase(ASDatabase&& other) noexcept;
  ASDatabase& operator=(const ASDatabase& other);
  ASDatabase& operator=(ASDatabase&& other) noexcept;
  ~ASDatabase();

  const Config& config() const;
  const Config::Data& getParameters() const;
  const Encrypter_t* encrypter() const;
  bool forcePrepareOnExec() const;
  std::string DBMSName() const;
  void addMeta(const std::string& table, const VornColumnMeta* records);
  ASSession session();
  PlainSQLSession plainSQLSession();
  ASDomain domain(const std::string& table);
  ASDomain domain(const std::string& table, const ASSession& session);
  ASDeleter deleter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table);
  ASInserter inserter(const ASDomain& table, const ASProject& select);
  ASUpdater updater(const ASDomain& table);
  DBTypePair getDBTypePair(DBType type) const;
  DBTypePair getDBTypePair(int sqlType, int columnSize, int decimalDigits) const;
  StrBinding_t getStringsBindingType() const;
  void reseedTableIdentity(ASSession& session, const std::string& table, unsigned value);

  ASDatabaseImp* body() const { return ref_.get(); }

 private:
  CountedRef<ASDatabaseImp> ref_;
};

}  // namespace rdbms
