# Shared precompiled header: the Qt and standard headers nearly every file includes.
set(QUORVEL_PCH_HEADERS
  <QObject> <QString> <QStringList> <QList> <QHash> <QMap> <QPointer> <QTimer> <QDebug>
  <memory> <optional> <string> <vector> <functional> <chrono> <stdexcept>
  <nlohmann/json.hpp> <qcoro/qcorotask.h>)

# Under Clang the same headers are included as text instead. Clang compiles these units no faster
# from a precompiled header (a unit of 16 screens took 102 s either way, a test unit 90 s as text
# against 102 s), and its header holds the checkout's absolute paths, so the compiler cache could
# not reuse an object built on it in a clone in another folder.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(QUORVEL_PCH_AS_TEXT ON)
else()
  set(QUORVEL_PCH_AS_TEXT OFF)
endif()

# target gets headers (name: the set's name), precompiled or as text.
function(quorvel_common_headers target name)
  if(QUORVEL_PCH_AS_TEXT)
    set(text "// Generated: the headers every unit of this set includes first.\n")
    foreach(header IN LISTS ARGN)
      string(APPEND text "#include ${header}\n")
    endforeach()
    set(file ${CMAKE_BINARY_DIR}/common_headers/${name}.hxx)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
    target_compile_options(${target} PRIVATE "SHELL:-include ${file}")
    set_target_properties(${target} PROPERTIES QUORVEL_COMMON_HEADERS ${file})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# target includes the headers of from, reusing from's precompiled header.
function(quorvel_reuse_common_headers target from)
  if(QUORVEL_PCH_AS_TEXT)
    get_target_property(file ${from} QUORVEL_COMMON_HEADERS)
    target_compile_options(${target} PRIVATE "SHELL:-include ${file}")
  else()
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

function(quorvel_use_pch target)
  quorvel_common_headers(${target} ${target} ${QUORVEL_PCH_HEADERS})
endfunction()

# Library code compiles a few files at a time as one unit: most of a file's compile time is
# parsing the same Qt, QCoro and json headers, which the precompiled header only partly saves.
# Files compiled together share their anonymous namespaces, static functions and `using`
# directives, so a file-local name must be unique within its library (a second helper of the same
# name collides, or worse, becomes an overload the other file's calls may pick).
set(QUORVEL_UNITY_BATCH 8 CACHE STRING "Library files compiled together as one unit (0: all of a library)")

function(quorvel_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVEL_UNITY_BATCH})
  # A unit includes its .cpp files, so GCC takes them for headers and warns about every template
  # instantiated with a file-local type; within one library that is what they are for.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# What nearly every test unit includes, precompiled once with its templates instantiated: the
# composition root, the backend harness, the window driver, GoogleTest and the Qt widgets. Parsed
# and instantiated in every unit, these headers were most of a test unit's time (a backend test
# file of 300 lines: 22 s as text, 7 s on the precompiled header), and the suite has over a
# hundred such units. Unlike the libraries' few large units, this pays also under Clang.
set(QUORVEL_TEST_PCH_HEADERS ${QUORVEL_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>
  <QApplication> <QDir> <QFile> <QLabel> <QLineEdit> <QPushButton> <QRegularExpression>
  <QTemporaryDir> <QTest> <QToolButton>
  ${PROJECT_SOURCE_DIR}/tests/support/coro_test.h
  ${PROJECT_SOURCE_DIR}/app/widgets/kit_environment.h
  ${PROJECT_SOURCE_DIR}/app/theme/app_theme.h
  ${PROJECT_SOURCE_DIR}/app/services/core/service_errors.h)
set(QUORVEL_BACKEND_TEST_PCH_HEADERS ${QUORVEL_TEST_PCH_HEADERS} <QCheckBox> <QUuid> <supabase/client.h>
  ${PROJECT_SOURCE_DIR}/tests/support/backend/backend_harness.h
  ${PROJECT_SOURCE_DIR}/tests/support/backend/demo_window_test.h
  ${PROJECT_SOURCE_DIR}/tests/support/backend/domain_seed.h
  ${PROJECT_SOURCE_DIR}/tests/support/backend/first_value.h
  ${PROJECT_SOURCE_DIR}/tests/support/backend/own_gateway.h
  ${PROJECT_SOURCE_DIR}/tests/support/backend/signed_in_client.h
  ${PROJECT_SOURCE_DIR}/tests/support/backend/window_app.h
  ${PROJECT_SOURCE_DIR}/tests/support/backend/window_steps.h
  ${PROJECT_SOURCE_DIR}/app/startup/app_services.h
  ${PROJECT_SOURCE_DIR}/app/startup/backend_services.h
  ${PROJECT_SOURCE_DIR}/app/startup/gateway_core.h
  ${PROJECT_SOURCE_DIR}/app/screens/core/app_navigator.h
  ${PROJECT_SOURCE_DIR}/app/screens/home/home_frame.h
  ${PROJECT_SOURCE_DIR}/app/widgets/keyboard_access.h)

# Test code is compiled without optimisation: its coroutine lambdas and fixtures cost more to
# optimise than the tests spend running them; the code under test keeps the build's level.
# Every test target reuses a support library's precompiled header (the backend tests' adds the
# harness and the window driver) instead of building its own, and compiles its files a few at a
# time as one unit. Files compiled together share their anonymous namespaces: a helper two test
# files need goes into the area's shared header.
function(quorvel_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # No test or benchmark declares a class for moc, and each target's empty moc unit still loaded
  # the precompiled header: a few seconds for each of some hundred targets. One that declares a
  # Q_OBJECT class sets AUTOMOC ON for its target again.
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  if(target STREQUAL "quorvel_test_support")
    target_precompile_headers(${target} PRIVATE ${QUORVEL_TEST_PCH_HEADERS})
  elseif(target STREQUAL "quorvel_backend_test_support")
    target_precompile_headers(${target} PRIVATE ${QUORVEL_BACKEND_TEST_PCH_HEADERS})
  else()
    # A target's libraries are named before this is called.
    get_target_property(libs ${target} LINK_LIBRARIES)
    if("quorvel_backend_test_support" IN_LIST libs)
      target_precompile_headers(${target} REUSE_FROM quorvel_backend_test_support)
    else()
      target_precompile_headers(${target} REUSE_FROM quorvel_test_support)
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVEL_TEST_UNITY_BATCH})
    # As in the libraries: included into a unit, a test file's fixtures in anonymous namespaces
    # look to GCC like file-local types in a header.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
set(QUORVEL_TEST_UNITY_BATCH 4 CACHE STRING "Test files compiled together as one unit")

# quorvel_register_gtest(TARGET t LABELS ... SOURCE_COUNT n | SHARDS n ENVIRONMENT ... PROPERTIES ...)
# Registers a GoogleTest executable as a few CTest shards instead of one process per test: a
# process start (sanitizer runtime, Qt, a 400 MB debug library) costs about as much as a typical
# test, so one process per test spent half the suite's time starting up. Tests of a shard share
# their process; each must leave no state behind (the backend harness gives every test its own
# database). More source files, more shards, at most QUORVEL_TEST_MAX_SHARDS (8: the suite runs 8
# wide; fewer where it runs narrower, so that fewer processes start). SHARDS sets the number outright.
set(QUORVEL_TEST_MAX_SHARDS 8 CACHE STRING "Most CTest shards of one test executable")
function(quorvel_register_gtest)
  cmake_parse_arguments(R "" "TARGET;SOURCE_COUNT;SHARDS" "LABELS;ENVIRONMENT;PROPERTIES" ${ARGN})
  set(shards ${R_SOURCE_COUNT})
  if(R_SHARDS)
    set(shards ${R_SHARDS})
  elseif(shards LESS 2)
    set(shards 2)
  elseif(shards GREATER QUORVEL_TEST_MAX_SHARDS)
    set(shards ${QUORVEL_TEST_MAX_SHARDS})
  endif()
  set(env
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1"
    ${R_ENVIRONMENT})
  if(QUORVEL_LLVM_SYMBOLIZER)
    list(APPEND env "ASAN_SYMBOLIZER_PATH=${QUORVEL_LLVM_SYMBOLIZER}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name "${R_TARGET}:${index}")
    add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/run_shard.sh $<TARGET_FILE:${R_TARGET}>)
    set_tests_properties(${name} PROPERTIES
      LABELS "${R_LABELS}" TIMEOUT 300
      # A shard that selects no test (more shards than tests) passes.
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      ${R_PROPERTIES})
  endforeach()
endfunction()

# quorvel_add_test(NAME name LABELS unit|backend|... SOURCES ... LIBS ...)
# One GoogleTest executable per area.
function(quorvel_add_test)
  cmake_parse_arguments(T "" "NAME" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE quorvel_test_support ${T_LIBS})
  quorvel_test_code(${T_NAME})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  list(FILTER T_SOURCES INCLUDE REGEX "\\.cpp$")
  list(LENGTH T_SOURCES count)
  quorvel_register_gtest(TARGET ${T_NAME} LABELS ${T_LABELS} SOURCE_COUNT ${count})
endfunction()
