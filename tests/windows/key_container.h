// The user's default key container of the base provider, which the platform
// service creates on a profile that has none and the builtin one never needs.
#ifndef TEXTCRYPT_TESTS_WINDOWS_KEY_CONTAINER_H
#define TEXTCRYPT_TESTS_WINDOWS_KEY_CONTAINER_H

namespace wintest {

// Whether the container exists. Only opens it: creates nothing.
bool default_container_exists();

} // namespace wintest

#endif
