// Every block textcrypt.dll frees, watched as it goes: the DLL's import slots
// of HeapFree (its scratch blocks, from the process heap) and of msvcrt's free
// (the builtin service's hash and key objects) are pointed at watchers here,
// which look for the pass phrase, the text and the RC4 key anywhere in the
// block before they free it. A decrypted text stays in its scratch block
// unless the block is wiped. The platform's provider keeps its own objects,
// out of the DLL's sight and of this test's.
//
// Usage: watched_frees <dll> builtin|platform
#include <windows.h>

#include <malloc.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "dll_exports.h"

namespace {

using wintest::dll_exports;
using wintest::result_of;

using heap_free_function = BOOL(WINAPI*)(HANDLE heap, DWORD flags, LPVOID block);
using free_function = void (*)(void* block);

// The slot of `module`'s import address table through which it calls
// `function` of `dll`, or null when it imports no such function by name.
void** import_slot(HMODULE module, const char* dll, const char* function)
{
    auto* const base = reinterpret_cast<BYTE*>(module);
    auto const* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto const* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY const& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto const* d =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name != 0; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        auto const* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto const* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// Puts `replacement` into `slot` and returns what was there.
void* replace_slot(void** slot, void* replacement)
{
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) return nullptr;
    void* const original = *slot;
    *slot = replacement;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return original;
}

// Written by main before it watches, read by the watchers, which must not
// allocate (they run inside the DLL's frees).
bool watching = false;
std::string_view secrets[3];
int freed = 0;
int freed_holding_a_secret = 0;
heap_free_function real_heap_free = nullptr;
free_function real_free = nullptr;

void look_into(const void* block, std::size_t size)
{
    if (!watching || block == nullptr) return;
    ++freed;
    std::string_view const bytes(static_cast<const char*>(block), size);
    for (std::string_view secret : secrets)
        if (!secret.empty() && bytes.find(secret) != std::string_view::npos) {
            ++freed_holding_a_secret;
            return;
        }
}

BOOL WINAPI watched_heap_free(HANDLE heap, DWORD flags, LPVOID block)
{
    if (block != nullptr) look_into(block, HeapSize(heap, flags, block));
    return real_heap_free(heap, flags, block);
}

void watched_free(void* block)
{
    if (block != nullptr) look_into(block, _msize(block));
    real_free(block);
}

void watch(const std::string& pass_phrase, const std::string& text, const std::string& key)
{
    secrets[0] = pass_phrase;
    secrets[1] = text;
    secrets[2] = key;
    freed = freed_holding_a_secret = 0;
    watching = true;
}

void stop_watching()
{
    watching = false;
    secrets[0] = secrets[1] = secrets[2] = {};
}

// The bytes of the RC4 key that come from the pass phrase's MD5 hash (the
// rest are zeros, which any block holds), hashed by the platform's provider.
std::string key_bytes(const std::string& pass_phrase)
{
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[16];
    DWORD size = sizeof digest;
    bool const hashed = CryptAcquireContextA(&provider, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL,
                                             CRYPT_VERIFYCONTEXT) &&
                        CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
                        CryptHashData(hash, reinterpret_cast<const BYTE*>(pass_phrase.data()),
                                      static_cast<DWORD>(pass_phrase.size()), 0) &&
                        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) &&
                        size == sizeof digest;
    if (hash != 0) CryptDestroyHash(hash);
    if (provider != 0) CryptReleaseContext(provider, 0);
    CHECK(hashed, "MD5 of the pass phrase from the platform's provider");
    return hashed ? std::string(reinterpret_cast<char*>(digest), 5) : std::string();
}

// The watch itself: a block holding the text, freed through the DLL's slot,
// is seen.
template <class Free> void check_the_watch_sees(Free free_through_slot, void* block)
{
    std::string const text = "a text left in a block";
    watch("pass phrase of the watch", text, {});
    std::memcpy(static_cast<char*>(block) + 30, text.data(), text.size());
    free_through_slot(block);
    stop_watching();
    CHECK(freed == 1 && freed_holding_a_secret == 1, "the watch sees a secret in a freed block");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: watched_frees <dll> builtin|platform\n");
        return 2;
    }
    bool const builtin = std::strcmp(argv[2], "builtin") == 0;
    dll_exports const dll = wintest::load_exports(argv[1]);
    if (dll.module == nullptr) return wintest::check_verdict("watched_frees");

    void** const heap_free_slot = import_slot(dll.module, "KERNEL32.dll", "HeapFree");
    void** const free_slot = import_slot(dll.module, "msvcrt.dll", "free");
    CHECK(heap_free_slot != nullptr, "the DLL frees its scratch blocks with HeapFree");
    CHECK(!builtin || free_slot != nullptr, "the builtin service frees its objects with free");
    if (heap_free_slot == nullptr) return wintest::check_verdict("watched_frees");
    real_heap_free = reinterpret_cast<heap_free_function>(
        replace_slot(heap_free_slot, reinterpret_cast<void*>(&watched_heap_free)));
    CHECK(real_heap_free != nullptr, "HeapFree's slot replaced");
    if (free_slot != nullptr) {
        real_free = reinterpret_cast<free_function>(
            replace_slot(free_slot, reinterpret_cast<void*>(&watched_free)));
        CHECK(real_free != nullptr, "free's slot replaced");
    }
    if (real_heap_free == nullptr || (free_slot != nullptr && real_free == nullptr))
        return wintest::check_verdict("watched_frees");

    HANDLE const heap = GetProcessHeap();
    check_the_watch_sees(
        [&](void* block) {
            reinterpret_cast<heap_free_function> (*heap_free_slot)(heap, 0, block);
        },
        HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    if (free_slot != nullptr)
        check_the_watch_sees(
            [&](void* block) { reinterpret_cast<free_function> (*free_slot)(block); },
            std::calloc(1, 100));

    // A text of more than 1 KiB takes a block beyond the heap's small sizes.
    std::string const pass_phrase = "watched frees pass phrase";
    std::string const key = key_bytes(pass_phrase);
    for (std::size_t length : {std::size_t{40}, std::size_t{3000}}) {
        std::string const text = "a decrypted text " + std::string(length, 't');
        std::string const form = result_of(dll.text_to_crypto, pass_phrase, text);
        for (bool encrypting : {true, false}) {
            std::string const what = std::string(encrypting ? "text_to_crypto" : "crypto_to_text") +
                                     ", text of " + std::to_string(text.size());
            watch(pass_phrase, text, key);
            std::string const result = encrypting
                                           ? result_of(dll.text_to_crypto, pass_phrase, text)
                                           : result_of(dll.crypto_to_text, pass_phrase, form);
            stop_watching();
            CHECK_BYTES(result, encrypting ? form : text, what);
            // The scratch block, and over the builtin service the hash and the key.
            CHECK(freed >= (builtin ? 3 : 1), what + ": " + std::to_string(freed) + " freed");
            CHECK(freed_holding_a_secret == 0,
                  what + ": " + std::to_string(freed_holding_a_secret) + " freed holding a secret");
        }
    }
    return wintest::check_verdict("watched_frees");
}
