# Descriptor access: the parsed descriptor, its XPath layer, aspects and handlers, version
# ordering and identifiers.
find_package(LibXml2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

list(APPEND XIB_SOURCES
  lib/meta/AspectInfo.cpp
  lib/meta/AspNetHandler.cpp
  lib/meta/CGIHandler.cpp
  lib/meta/CommonImpBase.cpp
  lib/meta/GUID.cpp
  lib/meta/HandlerInfo.cpp
  lib/meta/LocalizedText.cpp
  lib/meta/MetadataHelper.cpp
  lib/meta/MetadataTools.cpp
  lib/meta/ParserInitializer.cpp
  lib/meta/PerlHandler.cpp
  lib/meta/PHPHandler.cpp
  lib/meta/Vercmp.cpp
  lib/meta/XmlErrorScope.cpp
  lib/meta/XPathHelper.cpp)
list(APPEND XIB_TEST_SOURCES
  tests/AspectInfo_test.cpp
  tests/GUID_test.cpp
  tests/HandlerInfo_test.cpp
  tests/LocalizedText_test.cpp
  tests/MetadataHelper_test.cpp
  tests/Vercmp_test.cpp
  tests/XPathHelper_test.cpp)
list(APPEND XIB_PRIVATE_DEPS LibXml2::LibXml2 PkgConfig::UUID)

# The requirement expression language: model, grammars, type library and matching visitors.
find_package(Boost 1.74 REQUIRED COMPONENTS thread)
list(APPEND XIB_SOURCES
  lib/meta/ASTNode.cpp
  lib/meta/BoolValue.cpp
  lib/meta/CompositeNode.cpp
  lib/meta/ExpressionNode.cpp
  lib/meta/ExpressionParsing.cpp
  lib/meta/GroupNode.cpp
  lib/meta/Matching.cpp
  lib/meta/Node.cpp
  lib/meta/NodeVisitorAdapter.cpp
  lib/meta/ParsingException.cpp
  lib/meta/PropertySource.cpp
  lib/meta/RCDeclaration.cpp
  lib/meta/RequirementParsers.cpp
  lib/meta/ResourceVisitor.cpp
  lib/meta/SQLExpressionVisitor.cpp
  lib/meta/TypeLibrary.cpp
  lib/meta/VersionValue.cpp)
list(APPEND XIB_TEST_SOURCES
  tests/ExpressionModel_test.cpp
  tests/ExpressionParsing_test.cpp
  tests/Matching_test.cpp
  tests/MetadataTools_test.cpp)
list(APPEND XIB_PRIVATE_DEPS Boost::headers Boost::thread)

# The grammars' fuzz programs: a clang project of their own, each run briefly under ctest.
if(KORVEL_FUZZ)
  if(NOT KORVEL_CLANGXX)
    message(FATAL_ERROR "KORVEL_FUZZ needs clang++")
  endif()
  include(ExternalProject)
  set(xib_fuzz_dir "${CMAKE_CURRENT_BINARY_DIR}/fuzz")
  ExternalProject_Add(xib_fuzzers
    SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/fuzz"
    BINARY_DIR "${xib_fuzz_dir}"
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${KORVEL_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    USES_TERMINAL_BUILD ON)
  foreach(grammar rcl rdl)
    korvel_ctest(NAME xib_${grammar}_fuzz LABEL libxib
      COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run-fuzzer.sh" "${xib_fuzz_dir}/xib_${grammar}_fuzzer"
        "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/${grammar}" 20)
  endforeach()
endif()
