#include "latchd/LockManagerException.h"
