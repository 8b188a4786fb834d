# Lock types, the per-resource multi-lock, the shared container and the request rewriting.
set(LM_NONBLOCK_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(LM_NONBLOCK_TESTS_DIR "${CMAKE_CURRENT_LIST_DIR}/../../../tests")

list(APPEND LM_NONBLOCK_SOURCES
  ${LM_NONBLOCK_DIR}/MultiLockTypes.cpp
  ${LM_NONBLOCK_DIR}/LockManagerResult.cpp
  ${LM_NONBLOCK_DIR}/LockCounters.cpp
  ${LM_NONBLOCK_DIR}/shared/LockRequestSet.cpp
  ${LM_NONBLOCK_DIR}/shared/SharedMultiLockContainer.cpp
)

list(APPEND LM_NONBLOCK_TEST_SOURCES
  ${LM_NONBLOCK_TESTS_DIR}/MultiLockTypes_test.cpp
  ${LM_NONBLOCK_TESTS_DIR}/MultiLock_test.cpp
  ${LM_NONBLOCK_TESTS_DIR}/LockRequestSet_test.cpp
  ${LM_NONBLOCK_TESTS_DIR}/SharedMultiLockContainer_test.cpp
)

# The multi-process tests start this helper; the test target is made after this file is read.
if(KORVEL_TESTS)
  add_executable(latchd_container_helper ${LM_NONBLOCK_TESTS_DIR}/SharedMultiLockContainer_helper.cpp)
  target_link_libraries(latchd_container_helper PRIVATE lm_lib)
  function(lm_nonblock_wire_tests)
    if(TARGET lm_lib_test)
      add_dependencies(lm_lib_test latchd_container_helper)
      target_compile_definitions(lm_lib_test PRIVATE
        LATCHD_CONTAINER_HELPER="$<TARGET_FILE:latchd_container_helper>")
      target_link_libraries(lm_lib_test PRIVATE log4cplus::log4cplus)
    endif()
  endfunction()
  cmake_language(DEFER CALL lm_nonblock_wire_tests)
endif()
