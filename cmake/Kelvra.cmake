# Shared build rules: warnings, sanitizers, precompiled headers, and helpers that add
# libraries, tests and benchmarks the same way everywhere.

set(KELVRA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)

if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(TRANSFORM KELVRA_WARNINGS REPLACE "^-Wshadow=local$" "-Wshadow-uncaptured-local")
endif()

# Fuzzing instruments every library; only the harnesses link the fuzzer's main.
if(KELVRA_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KELVRA_BUILD_FUZZERS needs clang (scripts/fuzz sets it up)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(KELVRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Qt's own headers, the coroutine library and the standard library take most of each
# translation unit's compile time; every target shares one list.
set(KELVRA_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QDateTime>
  <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QJsonDocument> <QtCore/QJsonObject>
  <QtCore/QJsonArray> <QtCore/QJsonValue> <QtCore/QTimer> <QtCore/QPointer> <QtCore/QUrl>
  <QtCore/QVector> <QtCore/QHash>
  <vector> <string> <optional> <memory> <functional> <algorithm> <variant> <cmath> <cstdint>)

# One precompiled header that every target reuses: a copy per target would cost well over 100 MB
# of disk each. Targets whose flags differ from it simply parse the headers instead (GCC falls back
# silently; -Winvalid-pch would say so). The audio server's compile flags bring _REENTRANT, which
# glibc no longer reads; defining it everywhere keeps those targets on the shared header too.
add_library(kelvra_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)
target_link_libraries(kelvra_pch PUBLIC Qt6::Core)
target_compile_options(kelvra_pch PRIVATE ${KELVRA_WARNINGS})
target_compile_definitions(kelvra_pch PRIVATE QT_NO_KEYWORDS _REENTRANT)
target_precompile_headers(kelvra_pch PRIVATE ${KELVRA_PCH_HEADERS})

function(kelvra_target_defaults target)
  target_compile_options(${target} PRIVATE ${KELVRA_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS _REENTRANT)
  target_precompile_headers(${target} REUSE_FROM kelvra_pch)
endfunction()

# kelvra_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included as "<folder>/<file>.h" relative to src/.
function(kelvra_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  kelvra_target_defaults(${name})
endfunction()

# Links a Qt test library (Qt6::Test, Qt6::QuickTest) without its usage requirements: Qt Test
# defines QT_TESTCASE_SOURCEDIR and QT_TESTCASE_BUILDDIR as this checkout's folders, which would put
# the checkout's path into every test object's cache key (our tests do not look up test data that way).
function(kelvra_use_qt_test_library target library)
  target_link_libraries(${target} PRIVATE $<LINK_ONLY:${library}>)
  target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# kelvra_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds] [ENVIRONMENT ...])
# One Qt Test executable registered with CTest. Tests run with HOME set to a fresh folder
# inside the build tree so nothing touches the developer's ~/kelvra.
function(kelvra_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kelvra_base) # the test helpers use the log
  kelvra_use_qt_test_library(${name} Qt6::Test)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/testsupport)
  kelvra_target_defaults(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A test that ran nothing (QtTest's totals "0 passed, 0 failed, N skipped": it skipped in
  # initTestCase, outside scripts/test-env, src/testsupport/test_environment.h) is reported as
  # skipped. One that skipped some functions and ran others is reported by those it ran: passed,
  # or failed when any of them failed.
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    SKIP_REGULAR_EXPRESSION "Totals: 0 passed, 0 failed, [1-9]"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;KELVRA_TEST_TMP=${PROJECT_BINARY_DIR}/test-tmp;${ARG_ENVIRONMENT}")
endfunction()

# kelvra_add_benchmark(<name> SOURCES ... LIBS ... [QT_MAIN])
# QT_MAIN: the program's main is bench/qt_benchmark_main.cpp, which runs the benchmarks inside a
# QCoreApplication.
function(kelvra_add_benchmark name)
  cmake_parse_arguments(ARG "QT_MAIN" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  if(ARG_QT_MAIN)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/bench/qt_benchmark_main.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  kelvra_target_defaults(${name})
endfunction()

# For tests whose processes run Qt Quick: Qt's libraries have no frame pointers, so the sanitizers'
# fast unwinder cuts leak stacks after one Qt frame, and the leak suppressions (which name Qt Quick
# functions, see scripts/lsan.supp) cannot match. These tests use the slow unwinder (the option is
# ignored by builds without AddressSanitizer).
function(kelvra_needs_deep_leak_stacks name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
endfunction()
