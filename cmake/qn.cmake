# qn_library(NAME <target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
#   Builds the library in the current directory from src/**/*.cpp with include/ public,
#   and its tests from tests/**/*.cpp into one GoogleTest executable.
function(qn_library)
  cmake_parse_arguments(QN "" "NAME" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT _srcs)
    # A library whose first sources have not landed yet still links.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${QN_NAME}_empty.cpp)
    file(WRITE ${_srcs} "// no sources yet\n")
  endif()
  add_library(${QN_NAME} STATIC ${_srcs})
  target_include_directories(${QN_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${QN_NAME} PUBLIC ${QN_DEPS} PRIVATE ${QN_PRIVATE_DEPS})
  if(QN_BUILD_TESTS)
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(_tests)
      add_executable(${QN_NAME}_tests ${_tests})
      target_include_directories(${QN_NAME}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                          ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      # qn_util_testkit: the directory each test writes its files in, and the shared fixtures.
      target_link_libraries(${QN_NAME}_tests PRIVATE ${QN_NAME} ${QN_TEST_DEPS} qn_util_testkit GTest::gtest GTest::gmock
                                                     GTest::gtest_main)
      target_compile_definitions(${QN_NAME}_tests PRIVATE QN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
      qn_discover_tests(${QN_NAME}_tests PREFIX "${QN_NAME}.")
    endif()
  endif()
endfunction()

# qn_test_cost_class(<class> <release-seconds> <sanitized-seconds> [<test-name>...])
#   Declares a cost class of tests (see the top-level CMakeLists): the most a test of the class
#   takes alone in the Release tree and in the sanitized tree, and the tests it holds, by their
#   ctest names with `*` standing for any text. A test is of the first class that names it;
#   the last class declared names none and holds every other test. A test's time-out is 30
#   times its class's seconds in this tree, times QN_TEST_TIMEOUT_SCALE.
function(qn_test_cost_class class release sanitized)
  if(NOT QN_TEST_TIMEOUT_SCALE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "QN_TEST_TIMEOUT_SCALE must be a whole number from 1, not \"${QN_TEST_TIMEOUT_SCALE}\"")
  endif()
  set(_seconds ${release})
  if(QN_SANITIZE)
    set(_seconds ${sanitized})
  endif()
  math(EXPR _timeout "${_seconds} * 30 * ${QN_TEST_TIMEOUT_SCALE}")
  set_property(GLOBAL APPEND PROPERTY QN_TEST_COST_CLASSES ${class})
  set_property(GLOBAL PROPERTY QN_TEST_COST_${class}_TIMEOUT ${_timeout})
  set_property(GLOBAL PROPERTY QN_TEST_COST_${class}_TESTS "${ARGN}")
endfunction()

# qn_test_cost(<out-var> <test-name>): what the test's cost class gives it: the class's
# time-out and the label cost:<class>, which says that the time-out came from the class (a
# time-out set by hand would not follow QN_TEST_TIMEOUT_SCALE, nor a class that changes).
function(qn_test_cost out name)
  get_property(_classes GLOBAL PROPERTY QN_TEST_COST_CLASSES)
  foreach(_class IN LISTS _classes)
    # The last class names no test and holds every test the others do not name.
    set(_mine ${_class})
    get_property(_tests GLOBAL PROPERTY QN_TEST_COST_${_class}_TESTS)
    set(_named FALSE)
    foreach(_pattern IN LISTS _tests)
      # The pattern as a regular expression: every character as itself but `*`.
      string(REGEX REPLACE "([][+.?^$(){}|\\])" "\\\\\\1" _regex "${_pattern}")
      string(REPLACE "*" ".*" _regex "${_regex}")
      if(name MATCHES "^${_regex}$")
        set(_named TRUE)
        break()
      endif()
    endforeach()
    if(_named)
      break()
    endif()
  endforeach()
  _qn_test_cost_of_class(_cost ${_mine})
  set(${out} ${_cost} PARENT_SCOPE)
endfunction()

# The properties a test of the class gets.
function(_qn_test_cost_of_class out class)
  get_property(_timeout GLOBAL PROPERTY QN_TEST_COST_${class}_TIMEOUT)
  set(${out} TIMEOUT ${_timeout} LABELS cost:${class} PARENT_SCOPE)
endfunction()

# _qn_test_timed_by_hand(<out-var> <class-properties> <given-properties>): the properties of
# its class a test registered with the given properties keeps. A TIMEOUT among the given ones
# is set by hand and replaces the class's, so the test goes without the label cost:CLASS,
# which says that its time-out came from its class: suite_test_properties then names it, even
# where the time-out set by hand equals its class's.
function(_qn_test_timed_by_hand out properties given)
  list(LENGTH given _count)
  set(_i 0)
  while(_i LESS _count)
    list(GET given ${_i} _name)
    if(_name STREQUAL "TIMEOUT")
      list(FIND properties LABELS _at)
      math(EXPR _value "${_at} + 1")
      list(REMOVE_AT properties ${_at} ${_value})
      break()
    endif()
    math(EXPR _i "${_i} + 2")
  endwhile()
  set(${out} ${properties} PARENT_SCOPE)
endfunction()

# qn_test_properties(<out-var> <test-name>): the properties every test has (QN_TEST_PROPERTIES,
# set in the top-level CMakeLists) with those of the test's cost class.
function(qn_test_properties out name)
  qn_test_cost(_cost ${name})
  set(${out} ${QN_TEST_PROPERTIES} ${_cost} PARENT_SCOPE)
endfunction()

# qn_add_test(NAME <name> COMMAND <command>... [LABELS <label>...] [PROPERTIES <name> <value>...])
#   add_test with the properties every test has (qn_test_properties), then the properties
#   given; the labels are added to the one of its cost class. A TIMEOUT among the properties
#   takes that label away (_qn_test_timed_by_hand): every test's time-out is its class's.
function(qn_add_test)
  cmake_parse_arguments(QN "" "NAME" "COMMAND;LABELS;PROPERTIES" ${ARGN})
  add_test(NAME ${QN_NAME} COMMAND ${QN_COMMAND})
  qn_test_properties(_props ${QN_NAME})
  _qn_test_timed_by_hand(_props "${_props}" "${QN_PROPERTIES}")
  set_tests_properties(${QN_NAME} PROPERTIES ${_props} ${QN_PROPERTIES})
  if(QN_LABELS)
    set_property(TEST ${QN_NAME} APPEND PROPERTY LABELS ${QN_LABELS})
  endif()
endfunction()

# Writes the cost classes as JSON for suite_test_properties: each class's time-out and tests.
function(qn_write_test_cost_classes file)
  get_property(_classes GLOBAL PROPERTY QN_TEST_COST_CLASSES)
  set(_json "[]")
  set(_i 0)
  foreach(_class IN LISTS _classes)
    get_property(_timeout GLOBAL PROPERTY QN_TEST_COST_${_class}_TIMEOUT)
    get_property(_tests GLOBAL PROPERTY QN_TEST_COST_${_class}_TESTS)
    string(JSON _json SET "${_json}" ${_i} "{\"class\": \"${_class}\", \"timeout\": ${_timeout}, \"tests\": []}")
    set(_j 0)
    foreach(_pattern IN LISTS _tests)
      string(JSON _json SET "${_json}" ${_i} tests ${_j} "\"${_pattern}\"")
      math(EXPR _j "${_j} + 1")
    endforeach()
    math(EXPR _i "${_i} + 1")
  endforeach()
  file(WRITE ${file} "${_json}\n")
endfunction()

# qn_discover_tests(<target> PREFIX <prefix> [PROPERTIES <name> <value>...])
#   Registers each GoogleTest case of the executable as a ctest test named <prefix><Suite>.<Case>,
#   listed when ctest runs, with the properties every test has (QN_TEST_PROPERTIES, set in the
#   top-level CMakeLists), those of its cost class and then the properties given (a TIMEOUT
#   among them takes the class's label away, as in qn_add_test). The
#   cases of each cost class are listed apart, through a GoogleTest filter made of the class's
#   names that begin with the prefix.
function(qn_discover_tests target)
  cmake_parse_arguments(QN "" "PREFIX" "PROPERTIES" ${ARGN})
  string(LENGTH "${QN_PREFIX}" _prefix_length)
  get_property(_classes GLOBAL PROPERTY QN_TEST_COST_CLASSES)
  set(_earlier "")
  foreach(_class IN LISTS _classes)
    get_property(_timeout GLOBAL PROPERTY QN_TEST_COST_${_class}_TIMEOUT)
    get_property(_tests GLOBAL PROPERTY QN_TEST_COST_${_class}_TESTS)
    _qn_test_cost_of_class(_cost ${_class})
    _qn_test_timed_by_hand(_cost "${_cost}" "${QN_PROPERTIES}")
    set(_mine "")
    foreach(_pattern IN LISTS _tests)
      string(FIND "${_pattern}" "${QN_PREFIX}" _at)
      if(_at EQUAL 0)
        string(SUBSTRING "${_pattern}" ${_prefix_length} -1 _case)
        list(APPEND _mine "${_case}")
      endif()
    endforeach()
    if(_tests AND NOT _mine)
      continue()
    endif()
    if(NOT _tests)
      set(_mine "*")
    endif()
    list(JOIN _mine ":" _filter)
    if(_earlier)
      list(JOIN _earlier ":" _not)
      string(APPEND _filter "-${_not}")
    endif()
    # Listing the cases starts the program, which a busy machine slows as it does the tests.
    math(EXPR _listing "${_timeout} / 5")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${QN_PREFIX}" TEST_FILTER "${_filter}"
                         DISCOVERY_TIMEOUT ${_listing} PROPERTIES ${QN_TEST_PROPERTIES} ${_cost} ${QN_PROPERTIES})
    if(NOT _tests)
      break()
    endif()
    list(APPEND _earlier ${_mine})
  endforeach()
endfunction()

# qn_fuzz_target(<name> SOURCE <file.cpp> DEPS <targets>... [RUNS <n>] [MAX_LEN <bytes>]
#                 [CORPUS <dir>] [SEEDS <generator.cpp>] [EXPLICIT])
#   The source defines LLVMFuzzerTestOneInput. It is always built against a small
#   deterministic driver and run by ctest over its seeds (random and mutated inputs); with
#   QN_FUZZ it is also built as a libFuzzer executable <name>_libfuzzer, which ./fuzz.sh runs.
#   Seeds are the files of CORPUS and, with SEEDS, what that program (given the directory as
#   its one argument) writes at build time from the libraries' own writers. An EXPLICIT target
#   is left out of ctest and of a default ./fuzz.sh run: it is there to prove the fuzz build
#   finds what it should.
function(qn_fuzz_target name)
  cmake_parse_arguments(QN "EXPLICIT" "SOURCE;RUNS;MAX_LEN;CORPUS;SEEDS" "DEPS" ${ARGN})
  if(NOT QN_RUNS)
    set(QN_RUNS 20000)
  endif()
  if(NOT QN_MAX_LEN)
    set(QN_MAX_LEN 4096)
  endif()
  set(_seed_dirs ${QN_CORPUS})
  set(_builds_driver OFF)
  if(QN_BUILD_TESTS AND NOT QN_EXPLICIT)
    set(_builds_driver ON)
  endif()

  if(QN_SEEDS AND (_builds_driver OR QN_FUZZ))
    set(_dir ${CMAKE_BINARY_DIR}/fuzz-seeds/${name})
    add_executable(${name}_seeds ${QN_SEEDS})
    target_link_libraries(${name}_seeds PRIVATE ${QN_DEPS})
    target_include_directories(${name}_seeds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/cmake)
    add_custom_command(OUTPUT ${_dir}.stamp
                       COMMAND ${CMAKE_COMMAND} -E rm -rf ${_dir}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
                       COMMAND ${name}_seeds ${_dir}
                       COMMAND ${CMAKE_COMMAND} -E touch ${_dir}.stamp
                       DEPENDS ${name}_seeds
                       COMMENT "Writing the seed inputs of ${name}"
                       VERBATIM)
    add_custom_target(${name}_seed_files DEPENDS ${_dir}.stamp VERBATIM)
    list(APPEND _seed_dirs ${_dir})
  endif()

  if(_builds_driver)
    add_executable(${name} ${QN_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/fuzz_driver.cpp)
    target_link_libraries(${name} PRIVATE ${QN_DEPS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    if(QN_SEEDS)
      add_dependencies(${name} ${name}_seed_files)
    endif()
    qn_add_test(NAME ${name} COMMAND ${name} --runs ${QN_RUNS} --max-len ${QN_MAX_LEN} ${_seed_dirs})
  endif()

  if(QN_FUZZ)
    # The libraries are already built for coverage and checked (see the top-level
    # CMakeLists); the entry point adds libFuzzer's own main.
    add_executable(${name}_libfuzzer ${QN_SOURCE})
    target_compile_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_libfuzzer PRIVATE ${QN_DEPS})
    target_include_directories(${name}_libfuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    if(QN_SEEDS)
      add_dependencies(${name}_libfuzzer ${name}_seed_files)
    endif()
    # One line per target for ./fuzz.sh: name, whether it runs only when named, the
    # executable's build target and path, and the seed directories.
    list(JOIN _seed_dirs "," _seeds)
    if(QN_EXPLICIT)
      set(_explicit explicit)
    else()
      set(_explicit default)
    endif()
    set_property(GLOBAL APPEND PROPERTY QN_FUZZ_TARGETS
                 "${name}|${_explicit}|${name}_libfuzzer|$<TARGET_FILE:${name}_libfuzzer>|${_seeds}")
  endif()
endfunction()

# Writes the list of libFuzzer targets that ./fuzz.sh reads; called once all are declared.
function(qn_write_fuzz_target_list)
  get_property(_targets GLOBAL PROPERTY QN_FUZZ_TARGETS)
  list(JOIN _targets "\n" _lines)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${_lines}\n")
endfunction()
