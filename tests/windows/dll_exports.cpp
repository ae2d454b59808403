/*
 * Loads a DLL, looks its functions up and calls them on buffers of known content. A failed load or
 * lookup leaves null pointers, and the calling helpers don't test for them, so a caller checks
 * before its first call.
 */
#include "dll_exports.h"

#include <cstring>

#include "check.h"

namespace wintest {
namespace {

export_function procedure(HMODULE module, LPCSTR name)
{
    return reinterpret_cast<export_function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

dll_exports load_exports(const char* name)
{
    dll_exports dll{LoadLibraryA(name), nullptr, nullptr};
    CHECK(dll.module != nullptr, std::string("LoadLibraryA ") + name);
    if (dll.module == nullptr) return dll;

    dll.text_to_crypto = procedure(dll.module, "text_to_crypto");
    dll.crypto_to_text = procedure(dll.module, "crypto_to_text");
    CHECK(dll.text_to_crypto != nullptr, name);
    CHECK(dll.crypto_to_text != nullptr, name);
    // MAKEINTRESOURCEA passes the ordinal in place of a name pointer. Two failed lookups would
    // compare equal here, but the null checks above have already recorded that.
    CHECK(procedure(dll.module, MAKEINTRESOURCEA(1)) == dll.crypto_to_text, name);
    CHECK(procedure(dll.module, MAKEINTRESOURCEA(2)) == dll.text_to_crypto, name);
    CHECK(procedure(dll.module, MAKEINTRESOURCEA(3)) == nullptr, name);
    return dll;
}

std::string caller_buffer(std::size_t room)
{
    std::string buffer(room + 1, '\0');
    // Differing letters expose moved bytes as well as overwritten ones. A room of 28 gives A to Z,
    // A, B, then the NUL.
    for (std::size_t i = 0; i < room; ++i) buffer[i] = static_cast<char>('A' + i % 26);
    return buffer;
}

std::string call_export(export_function function, const std::string& pass_phrase,
                        const std::string& input, std::size_t room)
{
    std::string buffer = caller_buffer(room);
    char* const returned = function(pass_phrase.c_str(), input.c_str(), buffer.data());
    CHECK(returned == buffer.data(), "the export returns its buffer");
    return buffer;
}

std::string result_of(export_function function, const std::string& pass_phrase,
                      const std::string& input)
{
    std::string const buffer = call_export(function, pass_phrase, input, 4 * input.size() + 64);
    // c_str() guarantees a NUL at the end, so strlen stops there even if the call overwrote the
    // buffer's own.
    return buffer.substr(0, std::strlen(buffer.c_str()));
}

} // namespace wintest
