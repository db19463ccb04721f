# zerb_fuzz_target(NAME n LIBS l... [SOURCES s...])
# Target n is built from n.cpp (and any SOURCES), its seeds are in seeds/n/.
# Always builds a replay program (n_replay) that runs the seeds as a ctest;
# with ZERB_FUZZ it also builds the libFuzzer binary fuzz_n.
function(zerb_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(F_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${F_NAME})
  list(PREPEND F_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${F_NAME}.cpp)
  add_executable(${F_NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  # Every target may use the shared helpers of fuzz_input.h.
  target_include_directories(${F_NAME}_replay PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS} zerb_base)
  set_target_properties(${F_NAME}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME fuzz_replay_${F_NAME} COMMAND ${F_NAME}_replay ${F_SEEDS})
  if(ZERB_FUZZ)
    add_executable(fuzz_${F_NAME} ${F_SOURCES})
    target_include_directories(fuzz_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS} zerb_base)
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    # .ci/run reads this list to know each target's seed directory.
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "fuzz_${F_NAME} ${F_SEEDS}\n")
  endif()
endfunction()

# zerb_gtest(NAME n SOURCES s... LIBS l...): a GoogleTest program registered with ctest,
# linked with the shared test support (tests/support).
function(zerb_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zerb_test_support GTest::gtest GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    ZERB_OUT_DIR="${ZERB_OUT_DIR}" ZERB_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests"
    ZERB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
