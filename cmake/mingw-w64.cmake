# What the two mingw-w64 toolchain files share; they set
# TEXTCRYPT_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model: the library starts no threads, and this model needs
# no winpthread DLL beside it.
set(CMAKE_C_COMPILER ${TEXTCRYPT_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TEXTCRYPT_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${TEXTCRYPT_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TEXTCRYPT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the cross-built test programs under Wine, each in a prefix of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
