# Build flags every target of the project links PRIVATE, and the helpers that add tests and
# benchmarks. Nothing here is global: a target gets a flag only through what it links.

# -Wall -Wextra for the project's own code; not passed on to a consumer of an installed target.
add_library(trevalise_warnings INTERFACE)
target_compile_options(trevalise_warnings INTERFACE -Wall -Wextra)

# AddressSanitizer and UndefinedBehaviorSanitizer (TREVALISE_SANITIZE), or the libFuzzer coverage
# with both sanitizers (TREVALISE_FUZZ). Every object and every link step of the build takes the same
# flags, so a library instrumented for the sanitizers always meets their run time.
add_library(trevalise_sanitizers INTERFACE)
if(TREVALISE_FUZZ)
  target_compile_options(trevalise_sanitizers INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(trevalise_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(TREVALISE_SANITIZE)
  target_compile_options(trevalise_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(trevalise_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# On Windows every program and the DLL carry the compiler's run time (libgcc, libstdc++, winpthread)
# inside: a till has none of them, and another program's copy in the host process must not be met.
# Release files are stripped.
add_library(trevalise_windows_runtime INTERFACE)
if(WIN32)
  target_link_options(trevalise_windows_runtime INTERFACE -static $<$<CONFIG:Release>:-s>)
  # Qt's link interface switches the linker back to -Bdynamic for some system libraries; the
  # compiler's own libraries come last on the line and must be taken statically all the same.
  set(CMAKE_CXX_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES} -Wl,-Bstatic")
  set(CMAKE_C_STANDARD_LIBRARIES "${CMAKE_C_STANDARD_LIBRARIES} -Wl,-Bstatic")
endif()

# The flags of the project for one of its targets: warnings and the sanitizers when asked for.
function(trevalise_target_flags target)
  target_link_libraries(${target} PRIVATE trevalise_warnings trevalise_sanitizers trevalise_windows_runtime)
endfunction()

# trevalise_add_library(<library> [OBJECT] SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
# A static library of the project with its flags, or with OBJECT an object library (whose objects a
# shared library and white-box tests both link). Its headers and those of every folder are included
# from the source root ("platform/core/errors.h"). PUBLIC are the libraries its headers expose to a
# user; PRIVATE those only its sources need (a user's link step still gets them).
function(trevalise_add_library target)
  cmake_parse_arguments(LIBRARY "OBJECT" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT LIBRARY_SOURCES OR LIBRARY_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "trevalise_add_library ${target}: needs SOURCES, knows OBJECT, PUBLIC and PRIVATE")
  endif()
  if(LIBRARY_OBJECT)
    add_library(${target} OBJECT ${LIBRARY_SOURCES})
  else()
    add_library(${target} STATIC ${LIBRARY_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${LIBRARY_PUBLIC} PRIVATE ${LIBRARY_PRIVATE})
  trevalise_target_flags(${target})
endfunction()

# trevalise_add_program(<program> SOURCES <files...> [LIBS <targets...>] [DEFINES <NAME=value...>]
#                       [DEPENDS <targets...>])
# A program of the project with its flags: what a test and a benchmark program have in common.
function(trevalise_add_program target)
  cmake_parse_arguments(PROGRAM "" "" "SOURCES;LIBS;DEFINES;DEPENDS" ${ARGN})
  add_executable(${target} ${PROGRAM_SOURCES})
  target_link_libraries(${target} PRIVATE ${PROGRAM_LIBS})
  trevalise_target_flags(${target})
  if(PROGRAM_DEFINES)
    target_compile_definitions(${target} PRIVATE ${PROGRAM_DEFINES})
  endif()
  if(PROGRAM_DEPENDS)
    add_dependencies(${target} ${PROGRAM_DEPENDS})
  endif()
endfunction()

# trevalise_add_qtest(NAME <test> [TARGET <program>] SOURCES <files...> [LIBS <targets...>]
#                     [ENV <VAR=value...>] [TIMEOUT <seconds>] [DEPENDS <targets...>]
#                     [DEFINES <NAME=value...>] [PROPERTIES <test properties...>])
# Builds the Qt Test program TARGET (NAME when not given) from SOURCES, linked with Qt6::Test and
# LIBS, and adds the test NAME that runs it with the offscreen platform plus ENV, labelled with the
# area folder it lives in (tests/<area>). DEPENDS are built first (programs the test starts).
function(trevalise_add_qtest)
  cmake_parse_arguments(TEST "" "NAME;TARGET;TIMEOUT" "SOURCES;LIBS;ENV;DEPENDS;DEFINES;PROPERTIES" ${ARGN})
  if(NOT TEST_NAME OR NOT TEST_SOURCES)
    message(FATAL_ERROR "trevalise_add_qtest needs NAME and SOURCES")
  endif()
  if(TEST_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "trevalise_add_qtest ${TEST_NAME}: unknown arguments ${TEST_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TEST_TARGET)
    set(TEST_TARGET ${TEST_NAME})
  endif()
  trevalise_add_program(${TEST_TARGET} SOURCES ${TEST_SOURCES} LIBS ${TEST_LIBS} Qt6::Test
                        DEFINES ${TEST_DEFINES} DEPENDS ${TEST_DEPENDS})
  add_test(NAME ${TEST_NAME} COMMAND ${TEST_TARGET})
  if(CMAKE_CROSSCOMPILING AND WIN32)
    # Under Wine a Qt Test program logs to the debugger channel: the runner collects the log.
    set_target_properties(${TEST_TARGET} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh;--qtest")
  endif()
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME _area)
  # Windows are tried on a small desk screen: 1024 x 768, as many shop computers have.
  set(_environment "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/fixtures/screen-1024x768.json" ${TEST_ENV})
  # Whatever a test prints without a print service of its own goes to the run's guard (tests/CMakeLists.txt).
  if(TREVALISE_PRINT_GUARD_DIR)
    list(APPEND _environment "CUPS_SERVER=${TREVALISE_PRINT_GUARD_DIR}/cups.sock")
  endif()
  set_tests_properties(${TEST_NAME} PROPERTIES ENVIRONMENT "${_environment}" LABELS ${_area})
  if(TREVALISE_PRINT_GUARD_DIR)
    set_tests_properties(${TEST_NAME} PROPERTIES FIXTURES_REQUIRED print_guard)
  endif()
  if(TEST_TIMEOUT)
    set_tests_properties(${TEST_NAME} PROPERTIES TIMEOUT ${TEST_TIMEOUT})
  endif()
  if(TEST_PROPERTIES)
    set_tests_properties(${TEST_NAME} PROPERTIES ${TEST_PROPERTIES})
  endif()
endfunction()

# trevalise_add_bench(NAME <program> SOURCES <files...> [LIBS <targets...>] [DEFINES <NAME=value...>]
#                     [DEPENDS <targets...>])
# A benchmark program in bin/: run by hand or by scripts/bench.sh, never by ctest. It may include the
# shared bench/ headers.
function(trevalise_add_bench)
  cmake_parse_arguments(BENCH "" "NAME" "SOURCES;LIBS;DEFINES;DEPENDS" ${ARGN})
  if(NOT BENCH_NAME OR NOT BENCH_SOURCES)
    message(FATAL_ERROR "trevalise_add_bench needs NAME and SOURCES")
  endif()
  trevalise_add_program(${BENCH_NAME} SOURCES ${BENCH_SOURCES} LIBS trevalise_bench_support ${BENCH_LIBS}
                        DEFINES ${BENCH_DEFINES} DEPENDS ${BENCH_DEPENDS})
endfunction()

# Fails the configuration when a target of the project that compiles code misses the project's flags:
# every library and program must come through trevalise_target_flags() or one of the helpers above.
function(trevalise_check_target_flags dir)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(_libs ${_target} LINK_LIBRARIES)
      if(NOT "trevalise_warnings" IN_LIST _libs)
        message(FATAL_ERROR "${_target} (${dir}) does not link the project's flags: call trevalise_target_flags(${_target})")
      endif()
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdir IN LISTS _subdirs)
    trevalise_check_target_flags(${_subdir})
  endforeach()
endfunction()
