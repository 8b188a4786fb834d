# Helpers for the project's target kinds: library, plug-in, PHP module, test, benchmark.
set(KORVEL_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")
include(KorvelInstall)

# Replaces each library in the list named `var` that has a private variant by that variant.
function(_korvel_private_variants var)
  set(chosen)
  foreach(dep IN LISTS ${var})
    if(TARGET ${dep}_private)
      list(APPEND chosen ${dep}_private)
    else()
      list(APPEND chosen ${dep})
    endif()
  endforeach()
  set(${var} ${chosen} PARENT_SCOPE)
endfunction()

# Registers `target` (a shared library, plug-in or PHP module) with the test "exports"
# (cmake/check-exports): what it exports is checked against the headers in `dirs` and the public
# headers of those libraries of the tree in `deps` that are defined before it (a plug-in or
# module carries the typeinfo and inline members of their visible types).
function(_korvel_check_exports target dirs deps)
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      get_target_property(dep_dirs ${dep} KORVEL_HEADER_DIRS)
      if(dep_dirs)
        list(APPEND dirs ${dep_dirs})
      endif()
    endif()
  endforeach()
  if(dirs)
    list(REMOVE_DUPLICATES dirs)
  endif()
  list(JOIN dirs "," dirs)
  set_property(GLOBAL APPEND PROPERTY KORVEL_EXPORT_CHECKS "$<TARGET_FILE:${target}>=${dirs}")
endfunction()

# korvel_library(NAME <target> [SHARED|STATIC] [OBJECTS] SOURCES ... [INCLUDE_DIR <dir>]
#                [EXPORT_HEADER <path-under-binary-include>] [EXPORT_MACRO_BASE <base>]
#                [OUTPUT_NAME <name>] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Builds a library with hidden visibility and an export header <target>_export.h
# (macro <TARGET>_EXPORT, or <BASE>_EXPORT with EXPORT_MACRO_BASE) generated into the build tree.
# A shared library is installed with its public headers and the export header beside them, a
# .pc file and a place in the CMake package (cmake/KorvelInstall.cmake); a static one is not
# installed. A shared library exports only what its public headers declare (cmake/check-exports).
# With OBJECTS, a shared library's sources are compiled once, in the OBJECT library
# <target>_objects (options private to the library's own code go there), which feeds both the
# shared library and the static library <target>_private: the tree's tests, helpers and
# benchmarks that use private classes link <target>_private (built only for them), never the
# shared library beside it.
function(korvel_library)
  cmake_parse_arguments(A "STATIC;OBJECTS"
    "NAME;INCLUDE_DIR;EXPORT_HEADER;EXPORT_MACRO_BASE;OUTPUT_NAME"
    "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  set(variants ${A_NAME})
  if(A_STATIC)
    add_library(${A_NAME} STATIC ${A_SOURCES})
  else()
    if(A_OBJECTS)
      add_library(${A_NAME}_objects OBJECT ${A_SOURCES})
      set_target_properties(${A_NAME}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
      add_library(${A_NAME} SHARED $<TARGET_OBJECTS:${A_NAME}_objects>)
      add_library(${A_NAME}_private STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${A_NAME}_objects>)
      list(APPEND variants ${A_NAME}_objects ${A_NAME}_private)
    else()
      add_library(${A_NAME} SHARED ${A_SOURCES})
    endif()
    set_target_properties(${A_NAME} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    # Every symbol resolved at link time: a source dropped from the list fails here.
    target_link_options(${A_NAME} PRIVATE LINKER:-z,defs)
  endif()
  if(A_OUTPUT_NAME)
    set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  if(NOT A_EXPORT_HEADER)
    set(A_EXPORT_HEADER "${A_NAME}_export.h")
  endif()
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/generated")
  if(A_EXPORT_MACRO_BASE)
    # The symbol that marks the library's own build follows the macros' base too.
    set_target_properties(${A_NAME} PROPERTIES DEFINE_SYMBOL ${A_EXPORT_MACRO_BASE}_EXPORTS)
  else()
    set(A_EXPORT_MACRO_BASE ${A_NAME})
  endif()
  if(A_OBJECTS AND NOT A_STATIC)
    # The objects are the shared library's: compiled as its own build, which CMake marks for
    # a SHARED target only.
    target_compile_definitions(${A_NAME}_objects PRIVATE ${A_EXPORT_MACRO_BASE}_EXPORTS)
  endif()
  generate_export_header(${A_NAME} BASE_NAME ${A_EXPORT_MACRO_BASE}
    EXPORT_FILE_NAME "${gen}/${A_EXPORT_HEADER}")
  foreach(variant IN LISTS variants)
    target_include_directories(${variant} PUBLIC $<BUILD_INTERFACE:${gen}>
      $<INSTALL_INTERFACE:${KORVEL_INCLUDE_INSTALL_DIR}>)
    if(A_INCLUDE_DIR)
      target_include_directories(${variant} PUBLIC $<BUILD_INTERFACE:${A_INCLUDE_DIR}>)
    endif()
    set(public_deps ${A_PUBLIC_DEPS})
    set(private_deps ${A_PRIVATE_DEPS})
    # The private variant stands on the private variants of the libraries it builds on: one
    # program never holds a library's objects and loads its shared library too.
    if(variant STREQUAL "${A_NAME}_private")
      _korvel_private_variants(public_deps)
      _korvel_private_variants(private_deps)
    endif()
    target_link_libraries(${variant} PUBLIC ${public_deps} PRIVATE ${private_deps})
  endforeach()
  # Static libraries are linked into our own modules and never installed, nor are their headers.
  if(NOT A_STATIC)
    # What the library exports is checked against its public headers; a library without an
    # include folder of its own (the REST endpoint) declares its API in that of the library of
    # the tree it builds on.
    set(header_dirs ${A_INCLUDE_DIR} "${gen}")
    set_target_properties(${A_NAME} PROPERTIES KORVEL_HEADER_DIRS "${header_dirs}")
    if(A_INCLUDE_DIR)
      _korvel_check_exports(${A_NAME} "${header_dirs}" "")
    else()
      _korvel_check_exports(${A_NAME} "${header_dirs}" "${A_PUBLIC_DEPS}")
    endif()
    if(NOT A_OUTPUT_NAME)
      set(A_OUTPUT_NAME ${A_NAME})
    endif()
    _korvel_install_library(${A_NAME} ${A_OUTPUT_NAME} "${A_INCLUDE_DIR}" "${A_EXPORT_HEADER}"
      "${A_PUBLIC_DEPS}")
  endif()
endfunction()

# A test program's sources are compiled in batches of KORVEL_UNITY_TEST_BATCH, one compiler run
# per batch (a unity build, KORVEL_UNITY_TESTS): GoogleTest's, Boost's and the library's headers
# are then read, and their inline code compiled and optimized, once per batch instead of once per
# file, which keeps the cold sanitizer build of scripts/test within its time on a 2-core machine.
# The sources of a batch share one translation unit, so their file-local names (anonymous
# namespaces, statics, macros) must differ; a source whose names clash with another's is listed
# in korvel_test's UNITY_ALONE and compiled alone. GCC's -Wsubobject-linkage, which spares the
# main file and so every source of a plain build, would flag each test fixture of an anonymous
# namespace once its source is included in a batch: it is off for these programs only.
function(_korvel_unity_test target alone)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  list(LENGTH alone alone_count)
  math(EXPR batched "${count} - ${alone_count}")
  if(NOT KORVEL_UNITY_TESTS OR batched LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${KORVEL_UNITY_TEST_BATCH})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(alone)
    set_source_files_properties(${alone} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# korvel_test(NAME <target> LABEL <deliverable> SOURCES ... [UNITY_ALONE ...] [DEPS ...]
#             [INCLUDE_DIRS ...] [DEFINES ...] [DEPENDS ...] [FIXTURES ...] [ENVIRONMENT ...]
#             [SERIAL_MATCHING <regex>])
# A GoogleTest program whose cases are discovered one by one and labelled with the deliverable.
# Its SOURCES are compiled in batches (_korvel_unity_test above), but for those of SOURCES also
# named in UNITY_ALONE, each compiled on its own.
# DEPS are linked; INCLUDE_DIRS and DEFINES (NAME=VALUE, generator expressions allowed, for
# example a helper's "$<TARGET_FILE:...>") are private to the program; DEPENDS names targets
# built before it that it does not link (helper programs, plug-ins it loads). FIXTURES names
# ctest fixtures the cases require (for example "mariadb"); cases whose name matches
# SERIAL_MATCHING run alone.
function(korvel_test)
  cmake_parse_arguments(A "" "NAME;LABEL;SERIAL_MATCHING"
    "SOURCES;UNITY_ALONE;DEPS;INCLUDE_DIRS;DEFINES;DEPENDS;FIXTURES;ENVIRONMENT" ${ARGN})
  if(NOT KORVEL_TESTS)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  _korvel_unity_test(${A_NAME} "${A_UNITY_ALONE}")
  if(KORVEL_TEST_OPTIMIZE)
    target_compile_options(${A_NAME} PRIVATE
      "$<$<CONFIG:RelWithDebInfo,Release>:${KORVEL_TEST_OPTIMIZE}>")
  endif()
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(A_INCLUDE_DIRS)
    target_include_directories(${A_NAME} PRIVATE ${A_INCLUDE_DIRS})
  endif()
  if(A_DEFINES)
    target_compile_definitions(${A_NAME} PRIVATE ${A_DEFINES})
  endif()
  if(A_DEPENDS)
    add_dependencies(${A_NAME} ${A_DEPENDS})
  endif()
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
  # Tests that count server-wide activity must not share the server with other tests.
  if(A_SERIAL_MATCHING)
    file(APPEND "${props_file}"
      "  if(\"\${t}\" MATCHES [==[${A_SERIAL_MATCHING}]==])\n"
      "    set_tests_properties(\"\${t}\" PROPERTIES RUN_SERIAL TRUE)\n"
      "  endif()\n")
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

# korvel_program(NAME <target> LABEL <deliverable> SOURCES ... [DEPS ...] [OUTPUT_NAME <name>]
#                [MAN <page.1>] [NO_INSTALL])
# A command-line program, installed in the binary folder with its man page unless NO_INSTALL
# (the install test checks that every installed program has one). It is compiled with
# KORVEL_PROGRAM_NAME (its file name) and KORVEL_VERSION (the project's version) defined, so that
# it answers --help and --version from them; the test <target>_answers (label LABEL) checks that
# both exit 0 with text on standard output and nothing on standard error.
function(korvel_program)
  cmake_parse_arguments(A "NO_INSTALL" "NAME;LABEL;OUTPUT_NAME" "SOURCES;DEPS;MAN" ${ARGN})
  if(NOT A_NAME OR NOT A_LABEL OR NOT A_SOURCES)
    message(FATAL_ERROR "korvel_program: NAME, LABEL and SOURCES are required")
  endif()
  if(NOT A_OUTPUT_NAME)
    set(A_OUTPUT_NAME ${A_NAME})
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  target_compile_definitions(${A_NAME} PRIVATE "KORVEL_PROGRAM_NAME=\"${A_OUTPUT_NAME}\""
    "KORVEL_VERSION=\"${PROJECT_VERSION}\"")
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  if(NOT A_NO_INSTALL)
    korvel_install_binary(${A_NAME} COMPONENT programs DESTINATION "${CMAKE_INSTALL_BINDIR}"
      MAN ${A_MAN})
    set_property(GLOBAL APPEND PROPERTY KORVEL_ANSWERING_PROGRAMS ${A_OUTPUT_NAME})
  endif()
  korvel_ctest(NAME ${A_NAME}_answers LABEL "${A_LABEL}"
    COMMAND sh "${KORVEL_CMAKE_DIR}/check-program-answers" $<TARGET_FILE:${A_NAME}>
            "${PROJECT_VERSION}")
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
  # The shared ratio reporter is a header of the test fixtures.
  target_include_directories(${A_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/testing/include")
  if(KORVEL_TESTS)
    add_test(NAME ${A_NAME} COMMAND ${A_NAME} --benchmark_min_time=0.01 ${A_ARGS})
    set_tests_properties(${A_NAME} PROPERTIES LABELS "bench;${A_LABEL}"
      ENVIRONMENT "KORVEL_TEST_DB_ENV=${KORVEL_TEST_DB_ENV};ODBCSYSINI=${KORVEL_TEST_ODBCSYSINI}")
  endif()
endfunction()

# korvel_plugin(NAME <target> PLUGIN_DIR <folder under the library directory> SOURCES ...
#               [OUTPUT_NAME <file name without .so>] [DEPS ...] [NO_INSTALL])
# A plug-in: a MODULE library that a library of ours loads with dlopen, for example a dialect of
# sqlweave (PLUGIN_DIR sqlweave/drivers). It has no soname and no "lib" prefix, is linked with
# -z defs (a dependency missing from DEPS fails the link, not the first dlopen), and exports
# only what its export header <target>_export.h (macro <TARGET>_EXPORT) marks: its entry point.
# In the build tree it lands in ${KORVEL_PLUGIN_BUILD_ROOT}/<PLUGIN_DIR>, installed in
# ${CMAKE_INSTALL_LIBDIR}/<PLUGIN_DIR>; the target property KORVEL_PLUGIN_DIR holds the folder.
set(KORVEL_PLUGIN_BUILD_ROOT "${CMAKE_BINARY_DIR}/plugins" CACHE INTERNAL
  "Build-tree root of the plug-in folders")
function(korvel_plugin)
  cmake_parse_arguments(A "NO_INSTALL" "NAME;PLUGIN_DIR;OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT A_NAME OR NOT A_PLUGIN_DIR OR NOT A_SOURCES)
    message(FATAL_ERROR "korvel_plugin: NAME, PLUGIN_DIR and SOURCES are required")
  endif()
  add_library(${A_NAME} MODULE ${A_SOURCES})
  if(NOT A_OUTPUT_NAME)
    set(A_OUTPUT_NAME ${A_NAME})
  endif()
  set_target_properties(${A_NAME} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${A_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY "${KORVEL_PLUGIN_BUILD_ROOT}/${A_PLUGIN_DIR}"
    KORVEL_PLUGIN_DIR "${A_PLUGIN_DIR}")
  set(gen "${CMAKE_CURRENT_BINARY_DIR}/generated")
  generate_export_header(${A_NAME} EXPORT_FILE_NAME "${gen}/${A_NAME}_export.h")
  target_include_directories(${A_NAME} PRIVATE "${gen}")
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  target_link_options(${A_NAME} PRIVATE LINKER:-z,defs)
  if(NOT A_NO_INSTALL)
    korvel_install_binary(${A_NAME} COMPONENT runtime
      DESTINATION "${CMAKE_INSTALL_LIBDIR}/${A_PLUGIN_DIR}")
    _korvel_check_exports(${A_NAME} "${gen}" "${A_DEPS}")
  endif()
endfunction()

# PHP 8.2, found once through php-config.
function(korvel_find_php)
  if(DEFINED CACHE{KORVEL_PHP_CONFIG_DONE} AND DEFINED CACHE{KORVEL_PHP_GEN_STUB})
    return()
  endif()
  find_program(KORVEL_PHP_CONFIG NAMES php-config8.2 php-config REQUIRED)
  find_program(KORVEL_PHP_EXECUTABLE NAMES php8.2 php REQUIRED)
  foreach(what version includes extension-dir)
    execute_process(COMMAND "${KORVEL_PHP_CONFIG}" --${what}
      OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(MAKE_C_IDENTIFIER "${what}" key)
    set(php_${key} "${out}")
  endforeach()
  if(NOT php_version MATCHES "^8\\.2\\.")
    message(FATAL_ERROR "PHP 8.2 is required; ${KORVEL_PHP_CONFIG} reports ${php_version}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${php_includes}")
  set(dirs)
  foreach(flag IN LISTS flags)
    string(REGEX REPLACE "^-I" "" dir "${flag}")
    list(APPEND dirs "${dir}")
  endforeach()
  set(run_tests "${php_extension_dir}/build/run-tests.php")
  set(gen_stub "${php_extension_dir}/build/gen_stub.php")
  if(NOT EXISTS "${run_tests}")
    message(FATAL_ERROR "PHP's run-tests.php is missing at ${run_tests} (package php8.2-dev)")
  endif()
  find_library(KORVEL_PHP_EMBED_LIBRARY NAMES php8.2 php PATHS /usr/lib NO_DEFAULT_PATH)
  find_library(KORVEL_PHP_EMBED_LIBRARY NAMES php8.2 php)
  # Installed beneath the install prefix, so a staged install (--prefix, DESTDIR) stays inside it;
  # with prefix /usr these are PHP's own extension folder and Debian's /etc/php/8.2/mods-available.
  string(REGEX REPLACE "^/usr/" "" ext_rel "${php_extension_dir}")
  set(KORVEL_PHP_VERSION "${php_version}" CACHE INTERNAL "")
  set(KORVEL_PHP_INCLUDE_DIRS "${dirs}" CACHE INTERNAL "")
  set(KORVEL_PHP_RUN_TESTS "${run_tests}" CACHE INTERNAL "")
  set(KORVEL_PHP_GEN_STUB "${gen_stub}" CACHE INTERNAL "")
  set(KORVEL_PHP_EXTENSION_INSTALL_DIR "${ext_rel}" CACHE STRING
    "Where PHP extensions are installed (relative: beneath the install prefix)")
  set(KORVEL_PHP_CONFIG_DONE ON CACHE INTERNAL "")
endfunction()

# The .ini folder follows the prefix (Debian's /etc/php/8.2/mods-available for /usr, else
# beneath the prefix), also when a configured build changes its prefix; a folder given by hand
# stays.
function(_korvel_php_ini_dir)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(default "/etc/php/8.2/mods-available")
  else()
    set(default "${CMAKE_INSTALL_SYSCONFDIR}/php/8.2/mods-available")
  endif()
  if(NOT DEFINED CACHE{KORVEL_PHP_INI_INSTALL_DIR}
     OR KORVEL_PHP_INI_INSTALL_DIR STREQUAL "${KORVEL_PHP_INI_DEFAULT}")
    set(KORVEL_PHP_INI_INSTALL_DIR "${default}" CACHE STRING
      "Where the extensions' .ini files are installed (PHP's mods-available)" FORCE)
  endif()
  set(KORVEL_PHP_INI_DEFAULT "${default}" CACHE INTERNAL "")
endfunction()

# korvel_php_module(NAME <extension> LABEL <deliverable> SOURCES ... [DEPS ...]
#                   [INI <file.ini>] [STUB <name.stub.php>...] [PHPT_DIR <folder of .phpt files>]
#                   [PHPT_ENVIRONMENT ...] [NO_INSTALL])
# A PHP 8.2 extension <extension>.so built against php-config's headers (compile definition
# COMPILE_DL_<EXTENSION> for ZEND_GET_MODULE), installed in PHP's extension folder with its .ini
# (INI, or a generated one with "extension=<extension>.so") in PHP's mods-available.
# Tests, labelled LABEL: <extension>_loads checks that `php -n -d extension=... -m` lists it;
# with PHPT_DIR, every .phpt there runs through PHP's run-tests.php:
#   <extension>_phpt        the PHP CLI (php -n -d extension=...), which opens extensions with
#                           RTLD_DEEPBIND; ASan refuses that, so in a sanitizer build the module
#                           it loads comes from the build without sanitizers (${CMAKE_BINARY_DIR}/nosan,
#                           made by korvel_php_finish());
#   <extension>_phpt_embed  the same scripts through the embed host (testing/php-embed), which
#                           links libphp8.2-embed and opens the module itself, without DEEPBIND, so
#                           the sanitized module and libraries run under ASan.
# With STUB, each stub's arginfo header (<name>_arginfo.h beside it, which the sources include)
# is regenerated from the stub with PHP's gen_stub.php before the module compiles, and a
# committed header that differs fails the build (cmake/php/check-stub; its message gives the
# command that updates the header).
# Modules land in ${CMAKE_BINARY_DIR}/php-modules in the build tree.
function(korvel_php_module)
  cmake_parse_arguments(A "NO_INSTALL" "NAME;LABEL;INI;PHPT_DIR" "SOURCES;DEPS;STUB;PHPT_ENVIRONMENT"
    ${ARGN})
  if(NOT A_NAME OR NOT A_LABEL OR NOT A_SOURCES)
    message(FATAL_ERROR "korvel_php_module: NAME, LABEL and SOURCES are required")
  endif()
  korvel_find_php()
  _korvel_php_ini_dir()
  add_library(${A_NAME} MODULE ${A_SOURCES})
  set_target_properties(${A_NAME} PROPERTIES
    PREFIX "" OUTPUT_NAME ${A_NAME}
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/php-modules")
  string(TOUPPER "${A_NAME}" upper)
  target_compile_definitions(${A_NAME} PRIVATE COMPILE_DL_${upper}=1)
  # PHP's headers are not ours to warn about.
  target_include_directories(${A_NAME} SYSTEM PRIVATE ${KORVEL_PHP_INCLUDE_DIRS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY KORVEL_PHP_MODULES ${A_NAME})

  set(stamps)
  foreach(each IN LISTS A_STUB)
    get_filename_component(stub "${each}" ABSOLUTE)
    get_filename_component(stub_dir "${stub}" DIRECTORY)
    get_filename_component(stub_name "${stub}" NAME)
    string(REGEX REPLACE "\\.stub\\.php$" "" stub_base "${stub_name}")
    set(arginfo "${stub_dir}/${stub_base}_arginfo.h")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${stub_base}_stub.checked")
    add_custom_command(OUTPUT "${stamp}"
      COMMAND sh "${KORVEL_CMAKE_DIR}/php/check-stub" "${KORVEL_PHP_EXECUTABLE}"
              "${KORVEL_PHP_GEN_STUB}" "${stub}" "${arginfo}"
              "${CMAKE_CURRENT_BINARY_DIR}/${stub_base}_stub"
      COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
      DEPENDS "${stub}" "${arginfo}" "${KORVEL_CMAKE_DIR}/php/check-stub"
      COMMENT "Checking ${stub_base}_arginfo.h against ${stub_name}"
      VERBATIM)
    list(APPEND stamps "${stamp}")
  endforeach()
  if(stamps)
    add_custom_target(${A_NAME}_stub DEPENDS ${stamps})
    add_dependencies(${A_NAME} ${A_NAME}_stub)
  endif()

  if(A_INI)
    get_filename_component(ini "${A_INI}" ABSOLUTE)
  else()
    set(ini "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.ini")
    file(WRITE "${ini}" "; priority=20\nextension=${A_NAME}.so\n")
  endif()
  if(NOT A_NO_INSTALL)
    korvel_install_binary(${A_NAME} COMPONENT php DESTINATION "${KORVEL_PHP_EXTENSION_INSTALL_DIR}")
    install(FILES "${ini}" DESTINATION "${KORVEL_PHP_INI_INSTALL_DIR}" RENAME "${A_NAME}.ini"
      COMPONENT php)
    set_property(GLOBAL APPEND PROPERTY KORVEL_INSTALLED_PHP_MODULES ${A_NAME})
    # A module exports its entry point (cmake/exports.allow) and what it carries of the visible
    # types of the libraries it uses.
    _korvel_check_exports(${A_NAME} "" "${A_DEPS}")
    if(IS_ABSOLUTE "${KORVEL_PHP_INI_INSTALL_DIR}")
      set_property(GLOBAL APPEND PROPERTY KORVEL_INSTALLED_PHP_INIS
        "${KORVEL_PHP_INI_INSTALL_DIR}/${A_NAME}.ini")
    endif()
  endif()

  if(NOT KORVEL_TESTS)
    return()
  endif()
  if(KORVEL_SANITIZE)
    set(cli_module "${CMAKE_BINARY_DIR}/nosan/php-modules/${A_NAME}.so")
  else()
    set(cli_module "$<TARGET_FILE:${A_NAME}>")
  endif()
  korvel_ctest(NAME ${A_NAME}_loads LABEL "${A_LABEL}"
    COMMAND "${KORVEL_CMAKE_DIR}/php/check-loads" "${KORVEL_PHP_EXECUTABLE}" "${cli_module}" ${A_NAME})
  if(NOT A_PHPT_DIR)
    return()
  endif()
  get_filename_component(phpt_dir "${A_PHPT_DIR}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${phpt_dir}")
    message(FATAL_ERROR "korvel_php_module(${A_NAME}): PHPT_DIR ${phpt_dir} does not exist")
  endif()
  set(runner "${KORVEL_CMAKE_DIR}/php/run-phpt")
  set(work "${CMAKE_CURRENT_BINARY_DIR}/phpt-${A_NAME}")
  korvel_ctest(NAME ${A_NAME}_phpt LABEL "${A_LABEL}"
    COMMAND "${runner}" "${KORVEL_PHP_EXECUTABLE}" "${KORVEL_PHP_RUN_TESTS}" "${cli_module}"
            "${phpt_dir}" "${work}/cli"
    ENVIRONMENT ${A_PHPT_ENVIRONMENT})
  # The .phpt runs are among the longest tests: ctest -j starts them first (COST), so that no
  # run of minutes starts last, beside an idle job slot.
  set_tests_properties(${A_NAME}_phpt PROPERTIES TIMEOUT 600 COST 300)
  if(TARGET korvel_php_embed)
    korvel_ctest(NAME ${A_NAME}_phpt_embed LABEL "${A_LABEL}"
      COMMAND "${runner}" "$<TARGET_FILE:korvel_php_embed>" "${KORVEL_PHP_RUN_TESTS}"
              "$<TARGET_FILE:${A_NAME}>" "${phpt_dir}" "${work}/embed"
      ENVIRONMENT ${A_PHPT_ENVIRONMENT} "KORVEL_PHPT_RUNNER_PHP=${KORVEL_PHP_EXECUTABLE}")
    set_tests_properties(${A_NAME}_phpt_embed PROPERTIES TIMEOUT 900 COST 400)
  endif()
endfunction()

# korvel_nested_build(<target>): <target> is an ExternalProject whose BUILD_COMMAND is
# ${KORVEL_NESTED_BUILD} <BINARY_DIR> [<target>...]. Its build tool runs with KORVEL_JOBS jobs
# (the tool's default when unset), and korvel_php_finish() starts it only after every other
# target of the outer build, one nested build after the other: the outer and the nested build
# never compile at once, so KORVEL_JOBS bounds the compilers of the whole build.
set(KORVEL_NESTED_BUILD "${CMAKE_COMMAND}" -P "${KORVEL_CMAKE_DIR}/nested-build.cmake")
function(korvel_nested_build target)
  set_property(GLOBAL APPEND PROPERTY KORVEL_NESTED_BUILDS ${target})
endfunction()

# Every target defined in `dir` and below that a plain build makes.
function(_korvel_built_targets dir out)
  _korvel_all_targets("${dir}" found)
  set(targets)
  foreach(target IN LISTS found)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded)
      list(APPEND targets ${target})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# korvel_php_finish(): called once, at the end of the top-level CMakeLists.txt. In a sanitizer
# build, builds every PHP module and installed target again without sanitizers in
# ${CMAKE_BINARY_DIR}/nosan, a second configuration of this source tree, for the PHP CLI tests.
# Then orders the nested builds (korvel_nested_build) after everything else.
function(korvel_php_finish)
  get_property(modules GLOBAL PROPERTY KORVEL_PHP_MODULES)
  # Every installed target too, for the install test (cmake/KorvelInstall.cmake).
  get_property(installed GLOBAL PROPERTY KORVEL_INSTALLED_TARGETS)
  list(APPEND modules ${installed})
  list(REMOVE_DUPLICATES modules)
  if(modules AND KORVEL_SANITIZE AND KORVEL_TESTS)
    include(ExternalProject)
    ExternalProject_Add(korvel_nosan
      SOURCE_DIR "${CMAKE_SOURCE_DIR}"
      BINARY_DIR "${CMAKE_BINARY_DIR}/nosan"
      PREFIX "${CMAKE_BINARY_DIR}/nosan-ep"
      # Tests stay on so that modules defined beside tests (testing/) exist there too; only the
      # modules are built.
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DKORVEL_SANITIZE=OFF -DKORVEL_TESTS=ON
                 -DKORVEL_WERROR=${KORVEL_WERROR} -DKORVEL_LINE_TABLES=${KORVEL_LINE_TABLES}
                 "-DKORVEL_OPTIMIZE=${KORVEL_OPTIMIZE}"
                 -DKORVEL_BENCHMARKS=OFF -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
                 -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      BUILD_COMMAND ${KORVEL_NESTED_BUILD} <BINARY_DIR> ${modules}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD OFF)
    korvel_nested_build(korvel_nosan)
  endif()

  get_property(nested GLOBAL PROPERTY KORVEL_NESTED_BUILDS)
  if(NOT nested)
    return()
  endif()
  _korvel_built_targets("${CMAKE_SOURCE_DIR}" outer)
  list(REMOVE_ITEM outer ${nested})
  set(previous)
  foreach(target IN LISTS nested)
    add_dependencies(${target} ${outer} ${previous})
    set(previous ${target})
  endforeach()
endfunction()

# korvel_write_link_graph(<file>): one line per target of the tree, "<name>\t<source folder>\t<the
# targets and libraries it links, ;-separated>\t<its sources, ;-separated>", for the layers check
# (cmake/check-layers).
function(korvel_write_link_graph file)
  _korvel_all_targets("${CMAKE_SOURCE_DIR}" targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(own ${target} LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
    endif()
    get_target_property(public ${target} INTERFACE_LINK_LIBRARIES)
    if(public)
      list(APPEND links ${public})
    endif()
    # Generator expressions ($<LINK_ONLY:x>, $<BUILD_INTERFACE:x>) keep the name they wrap.
    string(REGEX REPLACE "\\$<[A-Z_]+:([^>]*)>" "\\1" links "${links}")
    set(sources)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      get_target_property(sources ${target} SOURCES)
    endif()
    string(APPEND lines "${target}\t${dir}\t${links}\t${sources}\n")
  endforeach()
  file(GENERATE OUTPUT "${file}" CONTENT "${lines}")
endfunction()

# Every target defined in `dir` and below.
function(_korvel_all_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _korvel_all_targets("${sub}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()
