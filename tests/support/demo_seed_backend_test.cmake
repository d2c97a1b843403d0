# A screen area's tests against the local backend with the demo club's seed at hand
# (QUORVEL_DEMO_SEED), so each area names only what differs: its sources (by default the area's
# backend/*.cpp) and the libraries beyond the app and the backend client.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/backend_test.cmake)

function(quorvel_add_demo_seed_backend_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/backend/*.cpp)
  endif()
  quorvel_add_backend_test(NAME ${T_NAME} SOURCES ${T_SOURCES} LIBS app supabase_client ${T_LIBS})
endfunction()
