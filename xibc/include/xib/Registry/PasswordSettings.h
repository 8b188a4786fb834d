// Password values on their way into and out of the registry database.
//
// A password value is stored as the protected-value text of xib/Util/SymmetricEncryption.h,
// made with the process-wide current key. While no key is installed a password value is not
// stored at all: saving it is refused with a message that names the fix (the key file that
// xib-registry-setup creates, which the registry installs when the caller set no key).
//
// Usage, in a database object that writes or reads password settings:
//
//   Property stored = encryptPasswordProperty(property);   // before the row is written
//   Property clear = decryptPasswordProperty(stored);      // after the row is read
//   std::string text = protectPasswordValue(value);        // one value
//   std::string value = revealPasswordValue(text);
//
// Which properties are passwords is the caller's business (SettingsEncrypter.h answers it
// from a package descriptor). A converted property keeps its name and its UUID.
//
// Failures are Velmora::SymmetricEncryption exceptions (not Xib::Util::Exception):
// EncryptionFailed, and on the way out BadFormat for a malformed protected text,
// NoCurrentKey for a protected text while no key is installed, DecryptionFailed for a wrong
// key or damaged data. Every function may run on any thread.
#pragma once

#include "xib/Registry/Property.h"
#include "xib/xib_export.h"

#include <cstddef>
#include <string>

namespace Xib {
namespace Registry {
namespace DBAccess {

// The protected text of `value` under the current key. While no key is installed a non-empty
// value is refused (Velmora::SymmetricEncryption::Exception naming the fix): a secret is never
// stored in the clear; an empty value stays empty.
XIB_EXPORT std::string protectPasswordValue(const std::string& value);
// The length in characters of protectPasswordValue(value), without encrypting it.
XIB_EXPORT std::size_t protectedPasswordLength(const std::string& value);
// The clear value of a stored text; a text without the protected prefix is returned as is.
XIB_EXPORT std::string revealPasswordValue(const std::string& stored);
// True when `stored` carries the protected-value prefix.
XIB_EXPORT bool isProtectedPasswordValue(const std::string& stored);

// A new property with the same name and UUID whose values are the converted values, in order.
// Nothing of `property` changes, also when a conversion fails.
XIB_EXPORT Property encryptPasswordProperty(const Property& property);
XIB_EXPORT Property decryptPasswordProperty(const Property& property);

}  // namespace DBAccess
}  // namespace Registry
}  // namespace Xib
