#include "ConfigState.h"

ConfigState& ConfigState::instance() {
  static ConfigState* state = new ConfigState;
  return *state;
}
