#include <exception>
#include <new>
#include <stdexcept>

#include "textcrypt.hpp"

namespace textcrypt {

failure current_failure() noexcept
{
    if (!std::current_exception()) return failure::other;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return failure::out_of_memory;
    } catch (const std::length_error&) {
        return failure::too_long;
    } catch (const zero_byte_error&) {
        return failure::holds_zero_byte;
    } catch (...) {
        return failure::other;
    }
}

} // namespace textcrypt
