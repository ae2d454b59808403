/*
 * Implements the service functions as fakes over one shared set of globals. Each call first
 * appends its line to the log and only then consults the list of failing steps, so a call that
 * fails is recorded too. Successful calls hand out numbered handles, which the destroy and release
 * functions mark as given back. reset_service must run before each scenario, or handles, counts
 * and failures carry over from the last one.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cipher/crypt_service.h"
#include "recording.h"

namespace textcrypt {
namespace fake {
namespace {

service_log log_;
std::vector<step> failing_;
// Counts attempts, failed ones included, because both acquire steps arrive through the same
// function.
int acquisitions_ = 0;
std::uintptr_t next_handle_ = 0;
std::map<std::string, bool> live_; // "ctx#1" -> held

bool fails(step s)
{
    for (step f : failing_)
        if (f == s) return true;
    return false;
}

// The attribute makes the compiler check the arguments against the pattern; it is attached to a
// separate declaration because GCC does not accept it on a definition.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    // vsnprintf cuts a longer line off at 511 characters and still ends it with a NUL.
    char line[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

std::string name(const char* kind, std::uintptr_t value)
{
    // A zero handle is logged as a plain 0, which sets "none passed" apart from a numbered handle.
    return value == 0 ? "0" : format("%s#%ju", kind, static_cast<std::uintmax_t>(value));
}

std::uintptr_t obtain(const char* kind)
{
    // One counter serves all kinds and is raised before use, so no handle is 0 and numbers are not
    // reused until a reset: a run gives ctx#1, hash#2, key#3.
    std::uintptr_t const value = ++next_handle_;
    live_[name(kind, value)] = true;
    ++log_.live_handles;
    return value;
}

void release(const char* kind, std::uintptr_t value)
{
    auto const it = live_.find(name(kind, value));
    // Released handles stay in the map as false, so a second release is caught here as well as a
    // handle never obtained. The live count is left alone in both cases.
    if (it == live_.end() || !it->second) {
        log_.errors.push_back("released " + name(kind, value) + ", which is not held");
        return;
    }
    it->second = false;
    --log_.live_handles;
}

std::string quoted(const char* s) { return s == nullptr ? "null" : '"' + std::string(s) + '"'; }

// The fake's cipher: every byte XORed with cipher_mask, its own inverse.
void apply_mask(std::uint8_t* data, crypt_dword size)
{
    for (crypt_dword k = 0; k < size; ++k) data[k] ^= cipher_mask;
}

} // namespace

void reset_service(std::vector<step> failing)
{
    log_ = {};
    failing_ = std::move(failing);
    acquisitions_ = 0;
    next_handle_ = 0;
    live_.clear();
}

const service_log& service() { return log_; }

} // namespace fake

using fake::format;
using fake::log_;
using fake::name;
using fake::step;

crypt_bool crypt_acquire_context(crypt_prov* context, const char* container, const char* provider,
                                 crypt_dword provider_type, crypt_dword flags) noexcept
{
    log_.calls.push_back(format("acquire(%s, %s, %u, 0x%x)", fake::quoted(container).c_str(),
                                fake::quoted(provider).c_str(), provider_type, flags));
    // The first attempt after a reset is first_acquire; any later one counts as second_acquire,
    // even if the first failed.
    if (fake::fails(fake::acquisitions_++ == 0 ? step::first_acquire : step::second_acquire))
        return 0;
    *context = crypt_prov{fake::obtain("ctx")};
    return 1;
}

crypt_bool crypt_create_hash(crypt_prov context, crypt_alg_id algorithm, crypt_key hmac_key,
                             crypt_dword flags, crypt_hash* hash) noexcept
{
    log_.calls.push_back(format("create_hash(%s, 0x%x, %s, 0x%x)",
                                name("ctx", std::uintptr_t(context)).c_str(), algorithm,
                                name("key", std::uintptr_t(hmac_key)).c_str(), flags));
    // On failure the caller's handle is left unwritten and nothing is counted as live.
    if (fake::fails(step::create_hash)) return 0;
    *hash = crypt_hash{fake::obtain("hash")};
    return 1;
}

crypt_bool crypt_hash_data(crypt_hash hash, const std::uint8_t* data, crypt_dword size,
                           crypt_dword flags) noexcept
{
    // The precision limits the output to size bytes, as the data need not end in a NUL.
    log_.calls.push_back(format("hash_data(%s, \"%.*s\", %u, 0x%x)",
                                name("hash", std::uintptr_t(hash)).c_str(), int(size),
                                reinterpret_cast<const char*>(data), size, flags));
    return !fake::fails(step::hash_data);
}

crypt_bool crypt_derive_key(crypt_prov context, crypt_alg_id algorithm, crypt_hash base_data,
                            crypt_dword flags, crypt_key* key) noexcept
{
    log_.calls.push_back(format("derive_key(%s, 0x%x, %s, 0x%x)",
                                name("ctx", std::uintptr_t(context)).c_str(), algorithm,
                                name("hash", std::uintptr_t(base_data)).c_str(), flags));
    if (fake::fails(step::derive_key)) return 0;
    *key = crypt_key{fake::obtain("key")};
    return 1;
}

crypt_bool crypt_encrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size, crypt_dword room) noexcept
{
    log_.calls.push_back(format("encrypt(%s, %s, %d, 0x%x, size %u, room %u)",
                                name("key", std::uintptr_t(key)).c_str(),
                                name("hash", std::uintptr_t(hash)).c_str(), final, flags, *size,
                                room));
    if (fake::fails(step::cipher)) return 0;
    // Works in place and leaves *size as it was; room is logged but not compared with the size.
    fake::apply_mask(data, *size);
    return 1;
}

crypt_bool crypt_decrypt(crypt_key key, crypt_hash hash, crypt_bool final, crypt_dword flags,
                         std::uint8_t* data, crypt_dword* size) noexcept
{
    log_.calls.push_back(format("decrypt(%s, %s, %d, 0x%x, size %u)",
                                name("key", std::uintptr_t(key)).c_str(),
                                name("hash", std::uintptr_t(hash)).c_str(), final, flags, *size));
    // A failed decryption leaves the data still masked.
    if (fake::fails(step::cipher)) return 0;
    fake::apply_mask(data, *size);
    return 1;
}

crypt_bool crypt_destroy_hash(crypt_hash hash) noexcept
{
    log_.calls.push_back("destroy_hash(" + name("hash", std::uintptr_t(hash)) + ")");
    // A wrong release shows up only in the log's errors, since the call reports success either
    // way.
    fake::release("hash", std::uintptr_t(hash));
    return 1;
}

crypt_bool crypt_destroy_key(crypt_key key) noexcept
{
    log_.calls.push_back("destroy_key(" + name("key", std::uintptr_t(key)) + ")");
    fake::release("key", std::uintptr_t(key));
    return 1;
}

crypt_bool crypt_release_context(crypt_prov context, crypt_dword flags) noexcept
{
    log_.calls.push_back(
        format("release(%s, 0x%x)", name("ctx", std::uintptr_t(context)).c_str(), flags));
    fake::release("ctx", std::uintptr_t(context));
    return 1;
}

} // namespace textcrypt
