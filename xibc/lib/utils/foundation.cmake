# The controller foundation: exception, shared containers, copied records, logging bridges,
# constants of the standard and the library's ordered load and unload; setting validation.
# Patterns are matched with ICU's engine: Boost.Regex's shared library holds unique symbols,
# which make the loader pin it, and libxib with it, until the process ends.
find_package(ICU REQUIRED COMPONENTS uc i18n)
list(APPEND XIB_SOURCES
  lib/utils/BackendBridge.cpp
  lib/utils/Exception.cpp
  lib/utils/LibraryInit.cpp
  lib/utils/SettingValidationResult.cpp
  lib/utils/SettingValidators.cpp
  lib/utils/SharedInstances.cpp)
list(APPEND XIB_TEST_SOURCES
  tests/Constants_test.cpp
  tests/Exception_test.cpp
  tests/Log_test.cpp
  tests/Records_test.cpp
  tests/SharedList_test.cpp
  tests/SharedMap_test.cpp
  tests/SettingValidators_test.cpp)
list(APPEND XIB_PRIVATE_DEPS ICU::i18n ICU::uc)

if(KORVEL_TESTS)
  # Load and unload libxib in a process of its own.
  add_executable(xib_dlopen_test tests/LibraryInit_dlopen.cpp)
  target_link_libraries(xib_dlopen_test PRIVATE sqlweave ${CMAKE_DL_LIBS})
  korvel_ctest(NAME xib_dlopen LABEL libxib COMMAND xib_dlopen_test $<TARGET_FILE:xib>)
  korvel_ctest(NAME xib_exports LABEL libxib
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/SharedInstances_exports.sh" $<TARGET_FILE:xib>)
endif()
