// The encryption key the provisioning tests install, as the panel does before it provisions
// (passwords are never stored in clear text); the tests and their helper processes share it.
#pragma once

#include "xib/Controller/Registry.h"

namespace xibtest {

inline void installProvisionTestKey() {
  const unsigned char key[16] = {'p', 'r', 'o', 'v', 'i', 's', 'i', 'o',
                                 'n', '-', 't', 'e', 's', 't', '-', 'k'};
  Xib::Controller::setEncryptionKey(key, sizeof key);
}

}  // namespace xibtest
