# Helpers for the project's target kinds: shared library, plug-in, test, benchmark.

# korvel_library(NAME <target> [SHARED|STATIC] SOURCES ... [INCLUDE_DIR <dir>]
#                [EXPORT_HEADER <path-under-binary-include>] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Builds a library with hidden visibility and an export header <target>_export.h
# (macro <TARGET>_EXPORT) generated into the build tree. A shared library is installed with its
# public headers and the export header beside them; a static one is not installed.
function(korvel_library)
  cmake_parse_arguments(A "STATIC" "NAME;INCLUDE_DIR;EXPORT_HEADER;OUTPUT_NAME" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_STATIC)
    add_library(${A_NAME} STATIC ${A_SOURCES})
  else()
    add_library(${A_NAME} SHARED ${A_SOURCES})
    set_target_properties(${A_NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  if(NOT A_EXPORT_HEADER)
    set(A_EXPORT_HEADER "${A_NAME}_export.h")
  endif()
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/generated")
  generate_export_header(${A_NAME} EXPORT_FILE_NAME "${gen}/${A_EXPORT_HEADER}")
  target_include_directories(${A_NAME} PUBLIC $<BUILD_INTERFACE:${gen}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(A_INCLUDE_DIR)
    target_include_directories(${A_NAME} PUBLIC $<BUILD_INTERFACE:${A_INCLUDE_DIR}>)
  endif()
  target_link_libraries(${A_NAME} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  # Static libraries are linked into our own modules and never installed, nor are their headers.
  if(NOT A_STATIC)
    if(A_INCLUDE_DIR)
      install(DIRECTORY "${A_INCLUDE_DIR}/" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    endif()
    get_filename_component(hdr_dir "${A_EXPORT_HEADER}" DIRECTORY)
    install(FILES "${gen}/${A_EXPORT_HEADER}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${hdr_dir}")
    install(TARGETS ${A_NAME} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endfunction()

# korvel_test(NAME <target> LABEL <deliverable> SOURCES ... [DEPS ...] [FIXTURES ...] [ENVIRONMENT ...])
# A GoogleTest program whose cases are discovered one by one and labelled with the deliverable.
# FIXTURES names ctest fixtures the cases require (for example "mariadb").
function(korvel_test)
  cmake_parse_arguments(A "" "NAME;LABEL" "SOURCES;DEPS;FIXTURES;ENVIRONMENT" ${ARGN})
  if(NOT KORVEL_TESTS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  list(APPEND A_ENVIRONMENT "KORVEL_TEST_DB_ENV=${KORVEL_TEST_DB_ENV}" "ODBCSYSINI=${KORVEL_TEST_ODBCSYSINI}")
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60 TEST_LIST ${A_NAME}_TESTS
    PROPERTIES LABELS "${A_LABEL}")
  # gtest_discover_tests (CMake 3.25) splits list values given in PROPERTIES, which would keep
  # only the first variable or fixture: ctest sets the list-valued properties from this file,
  # read after the discovered tests.
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_properties.cmake")
  file(WRITE "${props_file}"
    "foreach(t IN LISTS ${A_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT [==[${A_ENVIRONMENT}]==])\n")
  if(A_FIXTURES)
    file(APPEND "${props_file}"
      "  set_tests_properties(\"\${t}\" PROPERTIES FIXTURES_REQUIRED [==[${A_FIXTURES}]==])\n")
  endif()
  file(APPEND "${props_file}" "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# korvel_ctest(NAME <test> LABEL <deliverable> COMMAND ... [FIXTURES ...] [ENVIRONMENT ...])
# A plain command (script, .phpt run) registered with ctest under the deliverable's label.
function(korvel_ctest)
  cmake_parse_arguments(A "" "NAME;LABEL;WORKING_DIRECTORY" "COMMAND;FIXTURES;ENVIRONMENT" ${ARGN})
  if(NOT KORVEL_TESTS)
    return()
  endif()
  add_test(NAME ${A_NAME} COMMAND ${A_COMMAND})
  if(A_WORKING_DIRECTORY)
    set_tests_properties(${A_NAME} PROPERTIES WORKING_DIRECTORY "${A_WORKING_DIRECTORY}")
  endif()
  list(APPEND A_ENVIRONMENT "KORVEL_TEST_DB_ENV=${KORVEL_TEST_DB_ENV}" "ODBCSYSINI=${KORVEL_TEST_ODBCSYSINI}")
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABEL}" ENVIRONMENT "${A_ENVIRONMENT}")
  if(A_FIXTURES)
    set_tests_properties(${A_NAME} PROPERTIES FIXTURES_REQUIRED "${A_FIXTURES}")
  endif()
endfunction()

# korvel_benchmark(NAME <target> SOURCES ... [DEPS ...])
# A Google Benchmark program; also registered with ctest (label "bench") to run once, briefly.
function(korvel_benchmark)
  cmake_parse_arguments(A "" "NAME;LABEL" "SOURCES;DEPS;ARGS" ${ARGN})
  if(NOT KORVEL_BENCHMARKS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  if(KORVEL_TESTS)
    add_test(NAME ${A_NAME} COMMAND ${A_NAME} --benchmark_min_time=0.01 ${A_ARGS})
    set_tests_properties(${A_NAME} PROPERTIES LABELS "bench;${A_LABEL}"
      ENVIRONMENT "KORVEL_TEST_DB_ENV=${KORVEL_TEST_DB_ENV};ODBCSYSINI=${KORVEL_TEST_ODBCSYSINI}")
  endif()
endfunction()
