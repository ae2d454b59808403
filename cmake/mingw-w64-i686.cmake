# 32-bit Windows with mingw-w64 (Debian package g++-mingw-w64-i686).
set(TEXTCRYPT_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
