#include "authorizer/ProcessLiveness.h"

#include <sstream>

namespace latchd {

int32_t pidFromClientId(const std::string& clientId) {
  std::istringstream in(clientId.substr(0, clientId.find('_')));
  int32_t pid = 0;
  in >> pid;
  return pid;
}

}  // namespace latchd
