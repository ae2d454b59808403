// The DLL as a legacy program sees it: loaded with LoadLibraryA, its two
// functions taken with GetProcAddress and called through WINAPI pointers.
#ifndef TEXTCRYPT_TESTS_WINDOWS_DLL_EXPORTS_H
#define TEXTCRYPT_TESTS_WINDOWS_DLL_EXPORTS_H

#include <windows.h>

#include <string>

namespace wintest {

using export_function = char*(WINAPI*)(const char* pass_phrase, const char* input, char* buffer);

struct dll_exports {
    HMODULE module;
    export_function text_to_crypto;
    export_function crypto_to_text;
};

// Loads the DLL `name` (searched for as LoadLibraryA does) and takes both
// exports by name. Checks that the DLL loads, that both names are there and
// that ordinal 1 is crypto_to_text and ordinal 2 text_to_crypto. The module
// stays loaded.
dll_exports load_exports(const char* name);

// A caller's buffer announcing `room` characters: `room` non-zero bytes and a
// NUL. The capacity convention leaves every byte it does not write as here.
std::string caller_buffer(std::size_t room);

// Calls `function` with a caller_buffer(room) and returns all room + 1 bytes
// of the buffer afterwards. Checks that the buffer itself is returned.
std::string call_export(export_function function, const std::string& pass_phrase,
                        const std::string& input, std::size_t room);

// The string the call leaves in a buffer with room for any result.
std::string result_of(export_function function, const std::string& pass_phrase,
                      const std::string& input);

} // namespace wintest

#endif
