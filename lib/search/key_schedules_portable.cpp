// The eight key schedules of a batch in portable C++, one after the other:
// the portable kernel's, on every target (x86-64 has the assembly,
// key_schedules_x86_64.S, too). Gives the same bytes as the assembly.
#include <cstring>

#include "search/key_schedules.h"
#include "textcrypt.hpp"

extern "C" void textcrypt_key_schedules_portable(textcrypt::key_schedule_batch* batch) noexcept
{
    using textcrypt::shared_schedule_steps;
    // The 16-byte key repeats over the 256 steps; only its first 5 bytes are
    // not zero.
    std::uint8_t key[16] = {};
    std::memcpy(key, batch->shared_key, sizeof batch->shared_key);
    for (unsigned lane = 0; lane < TEXTCRYPT_BATCH_LANES; ++lane) {
        std::uint8_t* const s = batch->states[lane];
        std::memcpy(s, batch->start, sizeof batch->start);
        key[4] = batch->last_key_byte[lane];

        std::uint8_t j = batch->start_j;
        for (unsigned k = shared_schedule_steps; k < 256; ++k) {
            std::uint8_t const x = s[k];
            j = static_cast<std::uint8_t>(j + x + key[k & 15]);
            s[k] = s[j];
            s[j] = x;
        }

        j = 0;
        for (unsigned i = 1; i <= 2; ++i) {
            std::uint8_t const x = s[i];
            j = static_cast<std::uint8_t>(j + x);
            std::uint8_t const y = s[j];
            s[i] = y;
            s[j] = x;
            batch->keystream[i - 1][lane] = s[static_cast<std::uint8_t>(x + y)];
        }
        batch->j[lane] = j;
    }
    textcrypt::secure_wipe(key, sizeof key);
}
