#include "xib/Registry/PasswordSettings.h"

#include "xib/Util/SymmetricEncryption.h"

namespace Xib {
namespace Registry {
namespace DBAccess {

namespace se = Velmora::SymmetricEncryption;

namespace {

const char kProtectedPrefix[] = "$AES-128-CBC$";

template <typename Convert>
Property convertProperty(const Property& property, Convert convert) {
  // The UUID ties the values to the setting the user chose; dropping it would make the
  // stored property a different one.
  Property converted(property.getName());
  converted.setUUID(property.getUUID());
  for (unsigned i = 0; i < property.size(); ++i)
    converted.appendValue(convert(property.getValue(i)));
  return converted;
}

}  // namespace

std::string protectPasswordValue(const std::string& value) {
  // The encryption itself logs the clear-value warning when no key is installed.
  return se::toString(se::encrypt(value, se::currentKey()));
}

std::string revealPasswordValue(const std::string& stored) {
  return se::decrypt(stored, se::currentKey());
}

bool isProtectedPasswordValue(const std::string& stored) {
  return stored.compare(0, sizeof(kProtectedPrefix) - 1, kProtectedPrefix) == 0;
}

Property encryptPasswordProperty(const Property& property) {
  return convertProperty(property, protectPasswordValue);
}

Property decryptPasswordProperty(const Property& property) {
  return convertProperty(property, revealPasswordValue);
}

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
