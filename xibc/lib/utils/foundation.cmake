# The controller foundation: exception, shared containers, copied records, logging bridges,
# constants of the standard and the library's ordered load and unload.
list(APPEND XIB_SOURCES
  lib/utils/BackendBridge.cpp
  lib/utils/Exception.cpp
  lib/utils/LibraryInit.cpp
  lib/utils/SharedInstances.cpp)
list(APPEND XIB_TEST_SOURCES
  tests/Exception_test.cpp
  tests/SharedList_test.cpp
  tests/SharedMap_test.cpp)
