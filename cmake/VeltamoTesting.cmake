# veltamo_add_test(<name> SOURCES ... [LIBS ...] [GUI] [ASAN_GUI] [LABELS ...]
#                  [SHARDS <n>])
#
# SHARDS splits a long test executable into n test runs (<name>_1of<n>, ...),
# each a process of its own with every n-th of its cases (GoogleTest's
# sharding), which the test command runs side by side.
#
# ASAN_GUI marks a GUI test that also runs in the GUI tree under
# AddressSanitizer (build-asan-gui, configured with VELTAMO_ASAN_GUI_ONLY):
# that tree registers and builds only the marked tests, through the target
# veltamo_asan_gui_tests; every other test target stays out of its build.
#
# Every test process runs through tests/support/run-isolated: a fresh HOME, an
# English UTF-8 locale and, for GUI tests, a private Xvfb display with a small
# window manager. Test executables live in <build>/tests so that, like the
# program in <build>/bin, they find the staged resources one folder up.
set(VELTAMO_TEST_RUNNER ${CMAKE_SOURCE_DIR}/tests/support/run-isolated)
set(VELTAMO_TEST_ARTIFACTS ${CMAKE_BINARY_DIR}/test-artifacts)
file(MAKE_DIRECTORY ${VELTAMO_TEST_ARTIFACTS})

option(VELTAMO_ASAN_GUI_ONLY "Register and build only the tests marked ASAN_GUI" OFF)
if(VELTAMO_ASAN_GUI_ONLY)
  add_custom_target(veltamo_asan_gui_tests)
endif()
# Leaks that belong to the toolkit's system libraries, never to our code.
set(VELTAMO_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tests/support/lsan-gui.supp)

# veltamo_add_test_helper(<target> <source> [LIBS ...])
#
# A helper source that many tests list among their SOURCES (fixtures, test
# servers) is compiled once per tree, as an object library: every test that
# lists the file gets its objects instead of compiling it again.
function(veltamo_add_test_helper target source)
  cmake_parse_arguments(H "" "" "LIBS" ${ARGN})
  get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  add_library(${target} OBJECT ${path})
  get_filename_component(folder "${path}" DIRECTORY)
  target_include_directories(${target} PUBLIC ${folder})
  target_link_libraries(${target} PUBLIC ${H_LIBS})
  set_property(GLOBAL PROPERTY "VELTAMO_TEST_HELPER:${path}" ${target})
endfunction()

function(veltamo_add_test name)
  cmake_parse_arguments(T "GUI;ASAN_GUI" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  set(unmarked FALSE)
  if(VELTAMO_ASAN_GUI_ONLY AND NOT (T_GUI AND T_ASAN_GUI))
    set(unmarked TRUE)
  endif()
  set(sources)
  set(helpers)
  foreach(source IN LISTS T_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_property(helper GLOBAL PROPERTY "VELTAMO_TEST_HELPER:${path}")
    if(helper)
      list(APPEND helpers ${helper})
    else()
      list(APPEND sources ${source})
    endif()
  endforeach()
  # An unmarked test of that tree is still a target, so the folders can
  # keep setting its properties, but it is neither built nor run.
  if(unmarked)
    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
  else()
    add_executable(${name} ${sources})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELTAMO_STAGE}/tests)
  target_link_libraries(${name} PRIVATE ${helpers} ${T_LIBS})
  if(unmarked)
    return()
  endif()
  if(VELTAMO_ASAN_GUI_ONLY)
    add_dependencies(veltamo_asan_gui_tests ${name})
    list(APPEND T_ENV "LSAN_OPTIONS=suppressions=${VELTAMO_LSAN_SUPPRESSIONS}:print_suppressions=0")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_ASAN_GUI)
    list(APPEND T_LABELS asan-gui)
  endif()
  set(display)
  if(T_GUI)
    set(display --display)
    set(labels gui ${T_LABELS})
  else()
    set(labels unit ${T_LABELS})
  endif()
  # a hang prints its threads' stacks before the time limit ends it
  math(EXPR stacks_after "${T_TIMEOUT} * 9 / 10")
  list(APPEND T_ENV "VELTAMO_TEST_STACKS_AFTER=${stacks_after}")
  set(runs ${name})
  set(shard_env)
  if(T_SHARDS)
    set(runs)
    foreach(i RANGE 1 ${T_SHARDS})
      list(APPEND runs ${name}_${i}of${T_SHARDS})
    endforeach()
  endif()
  set(index 0)
  foreach(run IN LISTS runs)
    add_test(NAME ${run} COMMAND ${VELTAMO_TEST_RUNNER} ${display} $<TARGET_FILE:${name}>)
    if(T_SHARDS)
      set(shard_env "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
      math(EXPR index "${index} + 1")
    endif()
    # Longer tests start first (a test's time limit says roughly how long
    # it may run), so none of them is left running alone at the end.
    set_tests_properties(${run} PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      COST ${T_TIMEOUT}
      LABELS "${labels}"
      ENVIRONMENT "VELTAMO_TEST_ARTIFACTS=${VELTAMO_TEST_ARTIFACTS};VELTAMO_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELTAMO_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENV};${shard_env}")
  endforeach()
endfunction()
