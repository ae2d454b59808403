#include <windows.h>

// The library has no set-up or tear-down of its own: loading, unloading and
// thread notifications all succeed without doing anything.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/)
{
    return TRUE;
}
