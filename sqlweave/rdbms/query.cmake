# Query model of sqlweave: tables and columns with their metadata, expressions, selects and
# joins, and the printing of statements as standard SQL.
list(APPEND SQLWEAVE_SOURCES
  rdbms/uniqueAlias.cpp
  rdbms/Operator.cpp
  rdbms/ExpressionImp.cpp
  rdbms/ASExpression.cpp
  rdbms/ASAttributeMeta.cpp
  rdbms/ASDomainMeta.cpp
  rdbms/ASDomainImp.cpp
  rdbms/ASDomain.cpp
  rdbms/ASAttribute.cpp
  rdbms/ASDatabaseImp.cpp
  rdbms/ASDatabase.cpp
  rdbms/ASProject.cpp
  rdbms/ASUnionProject.cpp
  rdbms/ASOrder.cpp
  rdbms/ASSetter.cpp
  rdbms/Join.cpp
  rdbms/JoinedTable.cpp
  rdbms/VornJoinExpression.cpp
  rdbms/ODBCFromTablesCollectorVisitor.cpp
  rdbms/ODBCExpressionPrintingVisitor.cpp)

list(APPEND SQLWEAVE_TEST_SOURCES
  tests/TableMeta_test.cpp
  tests/ASDomain_test.cpp
  tests/ASExpression_test.cpp
  tests/ASProject_test.cpp
  tests/ODBCExpressionPrintingVisitor_test.cpp
  tests/VornJoin_test.cpp)
