# AUTO|ON|OFF options: a surface built where what it needs is found (AUTO),
# required (ON) or left out (OFF).

# Sets <out> to AUTO, ON or OFF for `value`, which may be spelled in any case
# and, for ON and OFF, as any of CMake's boolean constants (YES, TRUE, Y, 1 /
# NO, FALSE, N, 0), as users pass them to other options. Any other value is a
# fatal error naming `name`, so that no spelling can turn a surface on or off
# unnoticed.
function(textcrypt_tristate_value out name value)
  string(TOUPPER "${value}" upper)
  if(upper STREQUAL "AUTO")
    set(${out} AUTO PARENT_SCOPE)
  elseif(upper MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(${out} ON PARENT_SCOPE)
  elseif(upper MATCHES "^(OFF|NO|FALSE|N|0)$")
    set(${out} OFF PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${name} must be AUTO, ON or OFF, not '${value}'")
  endif()
endfunction()

# The cache option <name> (default AUTO), described by `doc`, read into a
# variable of the same name that holds exactly AUTO, ON or OFF.
macro(textcrypt_tristate_option name doc)
  set(${name} AUTO CACHE STRING "${doc}: AUTO, ON or OFF")
  set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
  textcrypt_tristate_value(${name} ${name} "${${name}}")
endmacro()
