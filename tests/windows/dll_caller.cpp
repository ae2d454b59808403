// textcrypt.dll as a legacy program uses it: loaded by name, both exports
// taken by name and by ordinal and called through WINAPI pointers, on a user
// profile that may have no default key container yet.
//
// Usage: dll_caller <dll> <compat.tsv> builtin|platform
// (the flavour says which cryptography service the DLL was built over).
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "compat_vectors.h"
#include "dll_exports.h"
#include "key_container.h"

namespace {

using wintest::call_export;
using wintest::caller_buffer;
using wintest::compat_vector;
using wintest::default_container_exists;
using wintest::dll_exports;
using wintest::export_function;
using wintest::result_of;

std::string where(const compat_vector& v) { return "compat line " + std::to_string(v.line); }

// The very first call in the process, on a profile that may not have the
// default container yet: the platform flavour has to create it (its second
// acquisition) and still succeed; the builtin flavour needs none and leaves
// the profile as it was.
void check_first_call(const dll_exports& dll, const compat_vector& v, bool platform,
                      bool container_before)
{
    CHECK_BYTES(result_of(dll.text_to_crypto, v.pass_phrase, v.text), v.form, "first call");
    bool const container_after = default_container_exists();
    if (platform) {
        CHECK(container_after, "the platform flavour made the default key container");
    } else {
        CHECK(container_after == container_before,
              "the builtin flavour leaves the key containers alone");
    }
    if (container_before) std::printf("note: the profile had a default key container already\n");
}

// With just enough room: the result, its NUL and the caller's own NUL behind.
void check_compat_vectors(const dll_exports& dll, const std::vector<compat_vector>& vectors)
{
    for (const compat_vector& v : vectors) {
        CHECK_BYTES(call_export(dll.text_to_crypto, v.pass_phrase, v.text, v.form.size() + 1),
                    v.form + std::string(2, '\0'), where(v));
        // The decrypted count includes the text's own NUL: T + 2 characters of room.
        CHECK_BYTES(call_export(dll.crypto_to_text, v.pass_phrase, v.form, v.text.size() + 2),
                    v.text + std::string(3, '\0'), where(v));
    }
}

// The capacity convention around a result of n bytes: rooms of n - 1 and n
// are too small, n + 1 is just enough. The failure changes byte 0 only; the
// success writes the result and a NUL and nothing behind them.
void check_capacity(export_function function, const std::string& pass_phrase,
                    const std::string& input, const std::string& result, const std::string& what)
{
    std::size_t const n = result.size();
    struct {
        std::size_t room;
        bool fits;
    } const cases[] = {{0, false}, {n - 1, false}, {n, false}, {n + 1, true}, {n + 40, true}};
    for (const auto& c : cases) {
        std::string const context = what + ", room " + std::to_string(c.room);
        std::string const before = caller_buffer(c.room);
        std::string const after = call_export(function, pass_phrase, input, c.room);
        if (c.fits) {
            CHECK_BYTES(after.substr(0, n), result, context);
            CHECK(after[n] == '\0', context);
            CHECK_BYTES(after.substr(n + 1), before.substr(n + 1), context);
        } else {
            CHECK(after[0] == '\0', context);
            CHECK_BYTES(after.substr(1), before.substr(1), context);
        }
    }
}

void check_capacity_convention(const dll_exports& dll, const std::vector<compat_vector>& vectors)
{
    for (const compat_vector& v : vectors) {
        if (v.text.empty() || v.form.size() < 8) continue;
        check_capacity(dll.text_to_crypto, v.pass_phrase, v.text, v.form,
                       "text_to_crypto, " + where(v));
        check_capacity(dll.crypto_to_text, v.pass_phrase, v.form, v.text + '\0',
                       "crypto_to_text, " + where(v));
    }
}

// The buffer may be the input string itself. Decrypting in place fits (the
// text is shorter than its form); encrypting in place never does (the form is
// longer than the text), so it leaves the empty string and the rest as it was.
void check_buffer_is_input(const dll_exports& dll, const compat_vector& v)
{
    std::string buffer = v.form;
    CHECK(dll.crypto_to_text(v.pass_phrase.c_str(), buffer.data(), buffer.data()) == buffer.data(),
          where(v));
    std::size_t const n = v.text.size() + 1;
    CHECK_BYTES(buffer.substr(0, n + 1), v.text + std::string(2, '\0'), where(v));
    CHECK_BYTES(buffer.substr(n + 1), v.form.substr(n + 1), where(v));

    buffer = v.text;
    dll.text_to_crypto(v.pass_phrase.c_str(), buffer.data(), buffer.data());
    CHECK_BYTES(buffer, '\0' + v.text.substr(1), where(v));
}

#if defined(__i386__)
// A call as a caller that declares the function WINAPI makes it: push the three
// arguments, call, and leave popping them to the callee. `shift` is how far
// the stack pointer moved over the whole sequence: 0 when the callee pops its
// 12 bytes of arguments (__stdcall), -12 when it leaves them (cdecl).
struct raw_call {
    const char* pass_phrase;
    const char* input;
    char* buffer;
    export_function function;
    long shift;
    char* returned;
};
static_assert(offsetof(raw_call, input) == 4 && offsetof(raw_call, buffer) == 8 &&
              offsetof(raw_call, function) == 12 && offsetof(raw_call, shift) == 16 &&
              offsetof(raw_call, returned) == 20);

void call_raw(raw_call* call)
{
    // %edi and %esi survive the call in every x86 convention.
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "pushl 8(%%edi)\n\t"
                     "pushl 4(%%edi)\n\t"
                     "pushl (%%edi)\n\t"
                     "call *12(%%edi)\n\t"
                     "movl %%eax, 20(%%edi)\n\t"
                     "movl %%esp, %%ecx\n\t"
                     "subl %%esi, %%ecx\n\t"
                     "movl %%ecx, 16(%%edi)\n\t"
                     "movl %%esi, %%esp"
                     :
                     : "D"(call)
                     : "eax", "ecx", "edx", "esi", "memory", "cc");
}

void check_callee_pops_arguments(const dll_exports& dll, const compat_vector& v)
{
    struct {
        export_function function;
        const std::string* input;
        const char* name;
    } const cases[] = {{dll.text_to_crypto, &v.text, "text_to_crypto"},
                       {dll.crypto_to_text, &v.form, "crypto_to_text"}};
    for (const auto& c : cases) {
        std::string buffer = caller_buffer(v.form.size() + v.text.size() + 2);
        raw_call call{
            v.pass_phrase.c_str(), c.input->c_str(), buffer.data(), c.function, -1, nullptr};
        call_raw(&call);
        CHECK(call.shift == 0, std::string(c.name) + " moved the stack pointer by " +
                                   std::to_string(call.shift) + " bytes");
        CHECK(call.returned == buffer.data(), c.name);
        CHECK(buffer[0] != '\0', c.name);
    }
}
#endif

// Many threads at once, each with its own buffers, calling both exports over
// every vector; every result must be the one a single thread got.
struct thread_work {
    const dll_exports* dll;
    const std::vector<compat_vector>* vectors;
    const std::vector<std::string>* forms; // single-threaded results
    HANDLE start;
    std::size_t first; // where in the vectors this thread begins
};

constexpr int thread_rounds = 8;

DWORD WINAPI hammer(LPVOID parameter)
{
    const auto& work = *static_cast<const thread_work*>(parameter);
    WaitForSingleObject(work.start, INFINITE);
    std::size_t const count = work.vectors->size();
    for (int round = 0; round < thread_rounds; ++round) {
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t const i = (work.first + k) % count;
            const compat_vector& v = (*work.vectors)[i];
            CHECK_BYTES(result_of(work.dll->text_to_crypto, v.pass_phrase, v.text),
                        (*work.forms)[i], "thread, " + where(v));
            CHECK_BYTES(result_of(work.dll->crypto_to_text, v.pass_phrase, (*work.forms)[i]),
                        v.text, "thread, " + where(v));
        }
    }
    return 0;
}

void check_threads(const dll_exports& dll, const std::vector<compat_vector>& vectors)
{
    std::vector<std::string> forms;
    for (const compat_vector& v : vectors)
        forms.push_back(result_of(dll.text_to_crypto, v.pass_phrase, v.text));

    constexpr std::size_t thread_count = 16;
    HANDLE const start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CHECK(start != nullptr, "CreateEventA");
    std::vector<thread_work> work(thread_count);
    std::vector<HANDLE> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        work[t] = thread_work{&dll, &vectors, &forms, start, t * 5};
        HANDLE const thread = CreateThread(nullptr, 0, hammer, &work[t], 0, nullptr);
        CHECK(thread != nullptr, "CreateThread");
        if (thread != nullptr) threads.push_back(thread);
    }
    SetEvent(start);
    DWORD const waited =
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    CHECK(waited < WAIT_OBJECT_0 + threads.size(), "WaitForMultipleObjects");
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(start);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 ||
        (std::strcmp(argv[3], "builtin") != 0 && std::strcmp(argv[3], "platform") != 0)) {
        std::fprintf(stderr, "usage: dll_caller <dll> <compat.tsv> builtin|platform\n");
        return 2;
    }
    bool const platform = std::strcmp(argv[3], "platform") == 0;
    bool const container_before = default_container_exists();

    std::vector<compat_vector> const vectors = wintest::read_compat_vectors(argv[2]);
    dll_exports const dll = wintest::load_exports(argv[1]);
    if (dll.text_to_crypto == nullptr || dll.crypto_to_text == nullptr || vectors.empty())
        return wintest::check_verdict(argv[0]);

    check_first_call(dll, vectors.front(), platform, container_before);
    check_compat_vectors(dll, vectors);
    check_capacity_convention(dll, vectors);
    for (const compat_vector& v : vectors) {
        if (v.text.size() >= 2 && v.text.find('\0') == std::string::npos) {
            check_buffer_is_input(dll, v);
#if defined(__i386__)
            check_callee_pops_arguments(dll, v);
#endif
        }
    }
    check_threads(dll, vectors);
    return wintest::check_verdict(argv[0]);
}
