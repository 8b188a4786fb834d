# The controller foundation: exception, shared containers, copied records, logging bridges,
# constants of the standard and the library's ordered load and unload.
list(APPEND XIB_SOURCES
  lib/utils/Exception.cpp
  lib/utils/SharedInstances.cpp)
list(APPEND XIB_TEST_SOURCES
  tests/Exception_test.cpp)
