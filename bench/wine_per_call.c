/* Per-call time of text_to_crypto in a Windows DLL, loaded the way a legacy
 * caller loads it; run under Wine for the platform flavour, whose provider
 * start-up on every call dominates. Prints one line per text length:
 * "<length> <nanoseconds per call>".
 * Usage: wine wine_per_call.exe path\to\textcrypt.dll */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef char*(WINAPI* export_function)(const char*, const char*, char*);

int main(int argc, char** argv)
{
    static const int lengths[] = {16, 100, 1000};
    HMODULE dll = LoadLibraryA(argc > 1 ? argv[1] : "textcrypt.dll");
    export_function encrypt =
        dll ? (export_function)(void (*)(void))GetProcAddress(dll, "text_to_crypto") : NULL;
    LARGE_INTEGER frequency;
    if (encrypt == NULL) {
        fprintf(stderr, "wine_per_call: cannot load text_to_crypto\n");
        return 1;
    }
    QueryPerformanceFrequency(&frequency);
    for (size_t n = 0; n < sizeof lengths / sizeof lengths[0]; ++n) {
        int const length = lengths[n];
        char* text = malloc((size_t)length + 1);
        char* buffer = malloc(2 * (size_t)length + 1024);
        int calls = 0;
        LARGE_INTEGER start, now;
        memset(text, 'x', (size_t)length);
        text[length] = '\0';
        QueryPerformanceCounter(&start);
        do {
            memset(buffer, ' ', 2 * (size_t)length + 1023);
            buffer[2 * length + 1023] = '\0';
            if (encrypt("pass phrase", text, buffer)[0] == '\0') {
                fprintf(stderr, "wine_per_call: text_to_crypto failed\n");
                return 1;
            }
            ++calls;
            QueryPerformanceCounter(&now);
        } while (now.QuadPart - start.QuadPart < frequency.QuadPart / 2);
        printf("%d %.0f\n", length,
               (double)(now.QuadPart - start.QuadPart) * 1e9 / (double)frequency.QuadPart / calls);
        free(text);
        free(buffer);
    }
    return 0;
}
