# The AUTO|ON|OFF options' reading of a value, in CMake's script mode:
#   cmake -DHELPER=cmake/tristate_option.cmake -P tristate_option_test.cmake
# With -DVALUE=... it reads that one value alone (a refused one fails).
include("${HELPER}")

if(DEFINED VALUE)
  textcrypt_tristate_value(result TEXTCRYPT_BUILD_EXAMPLE "${VALUE}")
  message(STATUS "${result}")
  return()
endif()

# value -> what it must read as
set(cases
  "AUTO=AUTO" "auto=AUTO" "Auto=AUTO"
  "ON=ON" "on=ON" "yes=ON" "TRUE=ON" "y=ON" "1=ON"
  "OFF=OFF" "off=OFF" "no=OFF" "false=OFF" "N=OFF" "0=OFF")
foreach(case IN LISTS cases)
  string(REPLACE "=" ";" pair "${case}")
  list(GET pair 0 value)
  list(GET pair 1 expected)
  textcrypt_tristate_value(result TEXTCRYPT_BUILD_EXAMPLE "${value}")
  if(NOT result STREQUAL expected)
    message(FATAL_ERROR "'${value}' read as '${result}', not ${expected}")
  endif()
endforeach()

# Refused, naming the option: nothing else may pass for one of the three.
foreach(value "" "maybe" "AUTOMATIC" "2" "OFFLINE")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DHELPER=${HELPER}" "-DVALUE=${value}"
    -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT failed OR NOT err MATCHES "TEXTCRYPT_BUILD_EXAMPLE must be AUTO, ON or OFF")
    message(FATAL_ERROR "'${value}' was not refused: ${out}${err}")
  endif()
endforeach()
