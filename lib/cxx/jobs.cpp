#include <thread>

#include "textcrypt.hpp"

namespace textcrypt {

unsigned default_jobs() noexcept
{
    unsigned const processors = std::thread::hardware_concurrency();
    if (processors == 0) return 1;
    return processors < max_jobs ? processors : max_jobs;
}

} // namespace textcrypt
