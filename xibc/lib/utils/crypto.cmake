# Protected-value encryption, URI templates and host-name checks.
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.74 REQUIRED)
list(APPEND XIB_SOURCES
  lib/utils/Base64.cpp
  lib/utils/SymmetricEncryption.cpp
  lib/utils/URITemplate.cpp
  lib/utils/HostNameCheck.cpp)
list(APPEND XIB_TEST_SOURCES
  tests/SymmetricEncryption_test.cpp
  tests/URITemplate_test.cpp
  tests/HostNameCheck_test.cpp)
list(APPEND XIB_PRIVATE_DEPS OpenSSL::Crypto Boost::headers)
