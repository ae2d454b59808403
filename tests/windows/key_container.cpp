#include "key_container.h"

#include <windows.h>

#include <wincrypt.h> // after windows.h, which it needs

namespace wintest {

bool default_container_exists()
{
    HCRYPTPROV context = 0;
    if (!CryptAcquireContextA(&context, nullptr, MS_DEF_PROV_A, PROV_RSA_FULL, 0)) return false;
    CryptReleaseContext(context, 0);
    return true;
}

} // namespace wintest
