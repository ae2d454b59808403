# GoogleTest programs, registered with ctest by one function, so that each
# of their tests carries the labels scripts/check selects by: a new program
# runs under valgrind memcheck without a list to keep (the test
# unit_tests_carry_the_memcheck_label fails on a program registered another
# way).
include(GoogleTest)

# Registers the tests of the GoogleTest program `target`, each labelled
# memcheck: scripts/check runs every program with such tests once more under
# valgrind memcheck. The tests are discovered when ctest runs (PRE_TEST), so
# that configuring needs no program, and labelled there by a script of
# ctest's that follows the discovery (gtest_discover_tests' own PROPERTIES
# cannot carry a list).
#   LABELS label... more labels for every test of the program
#   LONG name...    the tests that scan gigabytes: labelled long too, which the
#                   valgrind run leaves out (minutes there, a second natively)
function(textcrypt_unit_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;LONG")
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_tests)
  set(labels memcheck ${arg_LABELS})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}" "# Written by textcrypt_unit_tests (cmake/unit_tests.cmake).
# An empty list: the program is not built, and ctest shows it as such.
if(${target}_tests)
  set_tests_properties(\${${target}_tests} PROPERTIES LABELS \"${labels}\")
  foreach(name IN ITEMS ${arg_LONG})
    # ctest's scripts run under CMake's oldest policies: no if(IN_LIST).
    list(FIND ${target}_tests \${name} index)
    if(index EQUAL -1)
      message(FATAL_ERROR \"${target} has no test \${name}, named LONG in its CMakeLists.txt\")
    endif()
    set_tests_properties(\${name} PROPERTIES LABELS \"${labels};long\")
  endforeach()
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
