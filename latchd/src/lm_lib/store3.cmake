# Tokens, the authorizer with client liveness, and the deadlock detector.
set(LM_STORE3_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(LM_STORE3_TESTS_DIR "${CMAKE_CURRENT_LIST_DIR}/../../tests")

list(APPEND LM_STORE3_SOURCES
  ${LM_STORE3_DIR}/authorizer/ProcessLiveness.cpp
  ${LM_STORE3_DIR}/authorizer/Authorizer.cpp
  ${LM_STORE3_DIR}/deadlock_detector/DeadlockDetector.cpp
  ${LM_STORE3_DIR}/deadlock_detector/ContainerDetectorPort.cpp
)

list(APPEND LM_STORE3_TEST_SOURCES
  ${LM_STORE3_TESTS_DIR}/Authorizer_test.cpp
  ${LM_STORE3_TESTS_DIR}/DeadlockDetector_test.cpp
)

# The multi-process tests start this helper; the test target is made after this file is read.
if(KORVEL_TESTS)
  add_executable(latchd_store3_helper ${LM_STORE3_TESTS_DIR}/Store3_helper.cpp)
  target_link_libraries(latchd_store3_helper PRIVATE lm_lib)
  function(lm_store3_wire_tests)
    if(TARGET lm_lib_test)
      add_dependencies(lm_lib_test latchd_store3_helper)
      target_compile_definitions(lm_lib_test PRIVATE
        LATCHD_STORE3_HELPER="$<TARGET_FILE:latchd_store3_helper>")
      target_link_libraries(lm_lib_test PRIVATE log4cplus::log4cplus)
    endif()
  endfunction()
  cmake_language(DEFER CALL lm_store3_wire_tests)
endif()
