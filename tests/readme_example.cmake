# README.md shows the C example verbatim: a ```c block holding exactly the
# file EXAMPLE, so that the example readers copy is the one the tests run.
# Usage: cmake -DREADME=README.md -DEXAMPLE=tests/c_caller.c -P readme_example.cmake
file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
string(FIND "${readme}" "\n```c\n${example}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} has no ```c block equal to ${EXAMPLE}: copy the file into it")
endif()
message(STATUS "${README} shows ${EXAMPLE} verbatim")
