# Shared precompiled header: the Qt and standard headers nearly every file includes.
set(QUORVEL_PCH_HEADERS
  <QObject> <QString> <QStringList> <QList> <QHash> <QMap> <QPointer> <QTimer> <QDebug>
  <memory> <optional> <string> <vector> <functional> <chrono> <stdexcept>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>)

function(quorvel_use_pch target)
  target_precompile_headers(${target} PRIVATE ${QUORVEL_PCH_HEADERS})
endfunction()

# quorvel_add_test(NAME name LABELS unit|backend|... SOURCES ... LIBS ...)
# One GoogleTest executable per area, discovered into CTest at build time.
function(quorvel_add_test)
  cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE quorvel_test_support ${T_LIBS})
  quorvel_use_pch(${T_NAME})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
