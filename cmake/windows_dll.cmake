# textcrypt_windows_dll(<target> <output name> <object libraries>...)
#
# The DLL that Windows programs load: the given objects, the do-nothing entry
# point and the export definition (crypto_to_text @1, text_to_crypto @2,
# nothing else). libgcc and libstdc++ are linked in, so the DLL imports only
# from DLLs that every Windows has: KERNEL32, msvcrt and, over the platform
# service, ADVAPI32. Release and MinSizeRel DLLs are linked stripped: the
# static libgcc and C runtime objects bring DWARF sections along, which would
# triple the size of what users ship and tell nothing to a program loading it.
function(textcrypt_windows_dll target output_name)
  add_library(${target} SHARED "${textcrypt_lib_dir}/exports/textcrypt.def")
  target_link_libraries(${target} PRIVATE textcrypt_dll_entry ${ARGN})
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${textcrypt_lib_dir}/include>")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${output_name}
    LINK_DEPENDS "${textcrypt_lib_dir}/exports/textcrypt.def")
  if(MINGW)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++
      $<$<CONFIG:Release,MinSizeRel>:-s>)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # The definition names the exports undecorated; on 32-bit the __stdcall
      # symbols are text_to_crypto@12 and crypto_to_text@12, which the linker
      # binds to those names.
      target_link_options(${target} PRIVATE "LINKER:--enable-stdcall-fixup")
    endif()
  endif()
endfunction()
