# veltamo_add_test(<name> SOURCES ... [LIBS ...] [GUI] [LABELS ...])
#
# Every test process runs through tests/support/run-isolated: a fresh HOME, an
# English UTF-8 locale and, for GUI tests, a private Xvfb display with a small
# window manager. Test executables live in <build>/tests so that, like the
# program in <build>/bin, they find the staged resources one folder up.
set(VELTAMO_TEST_RUNNER ${CMAKE_SOURCE_DIR}/tests/support/run-isolated)
set(VELTAMO_TEST_ARTIFACTS ${CMAKE_BINARY_DIR}/test-artifacts)
file(MAKE_DIRECTORY ${VELTAMO_TEST_ARTIFACTS})

function(veltamo_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELTAMO_STAGE}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_GUI)
    add_test(NAME ${name} COMMAND ${VELTAMO_TEST_RUNNER} --display $<TARGET_FILE:${name}>)
    set(labels gui ${T_LABELS})
  else()
    add_test(NAME ${name} COMMAND ${VELTAMO_TEST_RUNNER} $<TARGET_FILE:${name}>)
    set(labels unit ${T_LABELS})
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${labels}"
    ENVIRONMENT "VELTAMO_TEST_ARTIFACTS=${VELTAMO_TEST_ARTIFACTS};VELTAMO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELTAMO_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
endfunction()
