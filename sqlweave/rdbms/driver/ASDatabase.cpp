#include "rdbms/ASDatabase.h"

#include "rdbms/ASDomain.h"

namespace rdbms {

ASDatabase::ASDatabase(ASDatabaseImp& body) : ref_(body) {}

ASDomain ASDatabase::domain(const std::string& table) { return ref_->domain(table); }

}  // namespace rdbms
