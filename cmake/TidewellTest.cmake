# tw_add_test(NAME SOURCES src... LIBS lib...)
# One Qt Test executable per subject, registered with CTest. Every test runs offscreen, in a fixed
# time zone and with a settings folder of its own, so no test sees the user's real settings.
function(tw_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tw_testsupport Qt5::Test tw_warnings)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Amsterdam;TIDEWELL_CONFIG_DIR=${CMAKE_BINARY_DIR}/testconfig/${name};TIDEWELL_STORES=;ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1"
    TIMEOUT 300)
endfunction()
