# PELKA_LOG_STUB: the log stand-in's source while src/core/log.cpp is not in the
# tree (empty once it is), for test, bench and fuzz programs that link pelka_core.
set(PELKA_LOG_STUB "")
if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/core/log.cpp)
  set(PELKA_LOG_STUB ${CMAKE_SOURCE_DIR}/tests/support/log_stub.cpp)
endif()
