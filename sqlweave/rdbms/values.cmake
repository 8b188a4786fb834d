# Values of sqlweave: counted handles, value buffers, type mapping and configuration.
find_package(ICU REQUIRED COMPONENTS uc)
find_package(ODBC REQUIRED)
find_package(Boost REQUIRED)

list(APPEND SQLWEAVE_SOURCES
  rdbms/Reference.cpp
  rdbms/Config.cpp
  rdbms/CharArray.cpp
  rdbms/base_allocator_t.cpp
  rdbms/buffer_base_imp.cpp
  rdbms/base_buffer.cpp
  rdbms/DataBufferImp.cpp
  rdbms/TimestampBuffer.cpp
  rdbms/DBBlob.cpp
  rdbms/StringBufferBase.cpp
  rdbms/PlainTextBuffer.cpp
  rdbms/VarcharBuffer.cpp
  rdbms/CharBuffer.cpp
  rdbms/DBVStr.cpp
  rdbms/DBStr.cpp
  rdbms/UnicodeConversion.cpp
  rdbms/getBufferByMeta.cpp
  rdbms/TypeMapping.cpp)

list(APPEND SQLWEAVE_TEST_SOURCES
  tests/Errors_test.cpp
  tests/Config_test.cpp
  tests/Reference_test.cpp
  tests/Buffer_t_test.cpp
  tests/TimestampBuffer_test.cpp
  tests/StringBuffer_test.cpp
  tests/DBBlob_test.cpp
  tests/TypeMapping_test.cpp)

# The public headers use unixODBC's types (SQLLEN, TIMESTAMP_STRUCT).
list(APPEND SQLWEAVE_PUBLIC_DEPS ODBC::ODBC)
list(APPEND SQLWEAVE_PRIVATE_DEPS ICU::uc Boost::headers)
