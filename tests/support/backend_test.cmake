# Backend test support: the per-run PostgreSQL cluster (CTest fixture `backend_cluster`) and the
# harness library. Areas whose tests need the backend include this file and call
# quorvel_add_backend_test(NAME x SOURCES ... LIBS ...).
include_guard(GLOBAL)

set(QUORVEL_BACKEND_TEST_STATE "${CMAKE_BINARY_DIR}/backend-test-cluster")

file(GLOB _backend_support ${CMAKE_CURRENT_LIST_DIR}/backend/*.cpp ${CMAKE_CURRENT_LIST_DIR}/backend/*.h)
add_library(quorvel_backend_test_support STATIC ${_backend_support})
quorvel_test_code(quorvel_backend_test_support)
target_include_directories(quorvel_backend_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/backend)
target_link_libraries(quorvel_backend_test_support PUBLIC quorvel_test_support quorvel_gateway Qt6::Network)
target_compile_definitions(quorvel_backend_test_support PRIVATE
  QUORVEL_TEST_BACKEND_STATE_DEFAULT="${QUORVEL_BACKEND_TEST_STATE}")
# Public: the precompiled header every backend test shares holds the demo window test, which names it.
target_compile_definitions(quorvel_backend_test_support PUBLIC
  QUORVEL_DEMO_SEED="${PROJECT_SOURCE_DIR}/backend/seed/demo.sql")

add_test(NAME backend_cluster_start
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/backend test-cluster-start --state ${QUORVEL_BACKEND_TEST_STATE} --reuse)
add_test(NAME backend_cluster_stop
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/backend test-cluster-stop --state ${QUORVEL_BACKEND_TEST_STATE})
# Generous limits: on a machine busy with other builds initdb and the migrations take minutes.
# Started first (COST): every backend test waits for it.
set_tests_properties(backend_cluster_start PROPERTIES FIXTURES_SETUP backend_cluster LABELS backend TIMEOUT 900
  COST 2000)
set_tests_properties(backend_cluster_stop PROPERTIES FIXTURES_CLEANUP backend_cluster LABELS backend TIMEOUT 300)

# COST: how early its shards start on a build folder without durations (default 100).
# PRODUCTION_LIMITS: the suite's gateway keeps the roles' statement limits as they are (for the
# tests of those limits); other suites' gateways widen them (see backend_harness.cpp).
function(quorvel_add_backend_test)
  cmake_parse_arguments(T "PRODUCTION_LIMITS" "NAME;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE quorvel_backend_test_support ${T_LIBS})
  quorvel_test_code(${T_NAME})
  set(_env "QUORVEL_TEST_BACKEND_STATE=${QUORVEL_BACKEND_TEST_STATE}")
  if(T_PRODUCTION_LIMITS)
    list(APPEND _env "QUORVEL_TEST_STATEMENT_TIMEOUT_SCALE=1")
  endif()
  # Backend tests spend seconds each, mostly waiting on the database: always the full width.
  # On a fresh build folder CTest knows no durations and would start tests in the order they were
  # added; the backend shards (the window tests among them, 20-70 s each) start before the unit
  # tests of a second or two, which then fill the gaps instead of leaving a long shard as the tail.
  if(NOT T_COST)
    set(T_COST 100)
  endif()
  quorvel_register_gtest(TARGET ${T_NAME} LABELS backend SHARDS 8 ENVIRONMENT ${_env}
    PROPERTIES FIXTURES_REQUIRED backend_cluster COST ${T_COST})
endfunction()
