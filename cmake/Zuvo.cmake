# zuvo_library(<folder-name> [DEPS targets...] [TEST_DEPS targets...] [TEST_TIMEOUT seconds])
# Builds a static library from src/**/*.cpp with include/ public, and a GoogleTest
# executable <name>-tests from tests/*.cpp when any exist. New files are picked
# up without editing build files.
#
# Tests are registered only through the two functions below; each test then has a time limit and
# runs under bounded-run (tools/bounded-run), so a hang fails that test by name and no process it
# started outlives it. Each function gives its tests a label and a build target that collects what
# they need, so a stage builds and runs only its own:
#   label "suite",  target zuvo-suites:        native GoogleTest suites (run under the sanitizers)
#   label "system", target zuvo-system-tests:  the window, browsers, journeys, page snippet,
#                                              campaigns and benchmark smoke runs
#
# zuvo_add_tests(<name> SOURCES files... [DEPS targets...] [TIMEOUT seconds])
#   A GoogleTest executable; every case is its own ctest test with the limit TIMEOUT (default
#   60 s, meant as several times the slowest case under AddressSanitizer on a busy machine).
#
# zuvo_add_system_test(<name> TIMEOUT seconds COMMAND program args... [NEEDS targets...]
#                      [ENVIRONMENT NAME=value...] [RESOURCE_LOCK resources...])
#   One ctest test. A target named as the program, or in $<TARGET_FILE:...> anywhere in the
#   command, is built by zuvo-system-tests; NEEDS adds targets the command reaches otherwise (a
#   folder they write). ENVIRONMENT and RESOURCE_LOCK become those ctest test properties. The
#   test's PATH starts with a folder holding the fake as `pi` (see zuvo_fake_pi_search_path).

# The limits above are bounded-run's; ctest's own comes this much later and only catches
# bounded-run itself hanging (ctest would kill it outright and leave the test's children).
set(ZUVO_TEST_TIMEOUT_MARGIN 30)

add_custom_target(zuvo-suites)
add_custom_target(zuvo-system-tests)
add_dependencies(zuvo-suites bounded-run)
add_dependencies(zuvo-system-tests bounded-run)

# A folder whose only program is `pi`, the fake, first on every system test's PATH: the host looks
# Pi up on the search path whenever no executable is named (the page probes for it at each start),
# and in a test it must find the fake, never whatever pi the machine has.
set(zuvo_fake_pi_search_path ${CMAKE_BINARY_DIR}/fake-pi-search-path)
add_custom_command(OUTPUT ${zuvo_fake_pi_search_path}/pi
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zuvo_fake_pi_search_path}
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:fake-pi> ${zuvo_fake_pi_search_path}/pi
  DEPENDS fake-pi)
add_custom_target(fake-pi-search-path DEPENDS ${zuvo_fake_pi_search_path}/pi)
add_dependencies(zuvo-system-tests fake-pi-search-path)

# What tests share (tests/support/include/zuvo/testing): the fakes, a temporary folder, running
# work on the runtime, the children of the test program. Every suite gets it with the common main,
# which checks at the end of each test that it left nothing running.
set(zuvo_testing_dir ${CMAKE_CURRENT_LIST_DIR}/../tests/support)
add_library(zuvo-testing INTERFACE)
target_include_directories(zuvo-testing INTERFACE ${zuvo_testing_dir}/include)
target_link_libraries(zuvo-testing INTERFACE zuvo-fakes runtime nlohmann_json::nlohmann_json
                      GTest::gtest GTest::gmock Threads::Threads)

add_library(zuvo_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp
                                  ${zuvo_testing_dir}/src/end_check.cpp)
target_link_libraries(zuvo_test_main PUBLIC zuvo-testing)

function(zuvo_add_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  math(EXPR ctest_timeout "${ARG_TIMEOUT} + ${ZUVO_TEST_TIMEOUT_MARGIN}")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zuvo_test_main ${ARG_DEPS})
  # GoogleTest discovery starts the listing and every case through this program.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                        "$<TARGET_FILE:bounded-run>;--timeout;${ARG_TIMEOUT};--")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ZUVO_BUILD_DIR=${CMAKE_BINARY_DIR}" LABELS suite
               TIMEOUT ${ctest_timeout})
  add_dependencies(zuvo-suites ${name})
endfunction()

function(zuvo_add_system_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "COMMAND;NEEDS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  if(NOT ARG_TIMEOUT OR NOT ARG_COMMAND)
    message(FATAL_ERROR "zuvo_add_system_test(${name}): TIMEOUT and COMMAND are required")
  endif()
  math(EXPR ctest_timeout "${ARG_TIMEOUT} + ${ZUVO_TEST_TIMEOUT_MARGIN}")
  set(needs ${ARG_NEEDS})
  list(POP_FRONT ARG_COMMAND program)
  if(TARGET ${program})
    list(APPEND needs ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" files "${ARG_COMMAND}")
  foreach(file ${files})
    string(REGEX REPLACE "^\\$<TARGET_FILE:(.+)>$" "\\1" target "${file}")
    list(APPEND needs ${target})
  endforeach()
  add_test(NAME ${name}
    COMMAND $<TARGET_FILE:bounded-run> --timeout ${ARG_TIMEOUT} --name ${name} --
            ${program} ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS system TIMEOUT ${ctest_timeout}
    ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${zuvo_fake_pi_search_path}")
  if(ARG_ENVIRONMENT)
    set_property(TEST ${name} PROPERTY ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  if(ARG_RESOURCE_LOCK)
    set_property(TEST ${name} PROPERTY RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(needs)
    add_dependencies(zuvo-system-tests ${needs})
  endif()
endfunction()

function(zuvo_library name)
  cmake_parse_arguments(ARG "" "TEST_TIMEOUT" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    zuvo_add_tests(${name}-tests SOURCES ${tests} DEPS ${name} ${ARG_TEST_DEPS}
                   TIMEOUT ${ARG_TEST_TIMEOUT})
  endif()
endfunction()
