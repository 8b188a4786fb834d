# Lock types, the per-resource multi-lock, the shared container and the request rewriting.
set(LM_NONBLOCK_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(LM_NONBLOCK_TESTS_DIR "${CMAKE_CURRENT_LIST_DIR}/../../../tests")

list(APPEND LM_NONBLOCK_SOURCES
  ${LM_NONBLOCK_DIR}/MultiLockTypes.cpp
  ${LM_NONBLOCK_DIR}/LockManagerResult.cpp
  ${LM_NONBLOCK_DIR}/LockCounters.cpp
  ${LM_NONBLOCK_DIR}/shared/LockRequestSet.cpp
)

list(APPEND LM_NONBLOCK_TEST_SOURCES
  ${LM_NONBLOCK_TESTS_DIR}/MultiLockTypes_test.cpp
  ${LM_NONBLOCK_TESTS_DIR}/MultiLock_test.cpp
  ${LM_NONBLOCK_TESTS_DIR}/LockRequestSet_test.cpp
)
