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
      target_link_libraries(${QN_NAME}_tests PRIVATE ${QN_NAME} ${QN_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${QN_NAME}_tests PRIVATE
        QN_SHARED_DIR="${QN_SHARED_DIR}"
        QN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
      gtest_discover_tests(${QN_NAME}_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "${QN_NAME}."
                           PROPERTIES ENVIRONMENT "QN_SHARED_DIR=${QN_SHARED_DIR}")
    endif()
  endif()
endfunction()

# qn_fuzz_target(<name> SOURCE <file.cpp> DEPS <targets>... [RUNS <n>] [MAX_LEN <bytes>] [CORPUS <dir>])
#   The source defines LLVMFuzzerTestOneInput. It is always built against a small
#   deterministic driver and run by ctest (random and mutated inputs); with QN_FUZZ
#   and clang it is also built as a libFuzzer executable <name>_libfuzzer.
function(qn_fuzz_target name)
  cmake_parse_arguments(QN "" "SOURCE;RUNS;MAX_LEN;CORPUS" "DEPS" ${ARGN})
  if(NOT QN_RUNS)
    set(QN_RUNS 20000)
  endif()
  if(NOT QN_MAX_LEN)
    set(QN_MAX_LEN 4096)
  endif()
  if(QN_BUILD_TESTS)
    add_executable(${name} ${QN_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/fuzz_driver.cpp)
    target_link_libraries(${name} PRIVATE ${QN_DEPS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    add_test(NAME ${name} COMMAND ${name} --runs ${QN_RUNS} --max-len ${QN_MAX_LEN} ${QN_CORPUS})
  endif()
  if(QN_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_libfuzzer ${QN_SOURCE})
    target_compile_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_libfuzzer PRIVATE ${QN_DEPS})
    target_include_directories(${name}_libfuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
endfunction()
