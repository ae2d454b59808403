# Every GoogleTest program's tests carry the memcheck label, as
# textcrypt_unit_tests gives them: a program registered another way would
# silently miss scripts/check's valgrind run. In CMake's script mode, over a
# build tree:
#   cmake -DCTEST=ctest -DBUILD=build/dev -P unit_tests_labelled_test.cmake
# ctest lists the tree's tests, each program's discovered as ctest would run
# them; a GoogleTest one is a test whose command passes --gtest_filter.
execute_process(COMMAND "${CTEST}" --show-only=json-v1 WORKING_DIRECTORY "${BUILD}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest --show-only=json-v1 failed in ${BUILD}")
endif()

string(JSON count LENGTH "${listing}" tests)
set(checked 0)
set(unlabelled "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON command ERROR_VARIABLE no_command GET "${listing}" tests ${i} command)
    if(no_command OR NOT command MATCHES "\"--gtest_filter=")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    string(JSON name GET "${listing}" tests ${i} name)
    set(labels "")
    string(JSON properties ERROR_VARIABLE no_properties GET "${listing}" tests ${i} properties)
    if(NOT no_properties)
      string(JSON properties_count LENGTH "${properties}")
      math(EXPR properties_last "${properties_count} - 1")
      foreach(j RANGE ${properties_last})
        string(JSON property GET "${properties}" ${j} name)
        if(property STREQUAL "LABELS")
          string(JSON labels GET "${properties}" ${j} value)
        endif()
      endforeach()
    endif()
    if(NOT labels MATCHES "\"memcheck\"")
      string(JSON program GET "${command}" 0)
      list(APPEND unlabelled "${name} (${program})")
    endif()
  endforeach()
endif()

if(checked EQUAL 0)
  message(FATAL_ERROR "no GoogleTest test found in ${BUILD}: nothing was checked")
endif()
if(unlabelled)
  list(JOIN unlabelled "\n  " unlabelled)
  message(FATAL_ERROR "GoogleTest tests without the memcheck label (register their program "
    "with textcrypt_unit_tests, cmake/unit_tests.cmake):\n  ${unlabelled}")
endif()
message(STATUS "${checked} GoogleTest tests, each labelled memcheck")
