// The floor of a seal's cost: the two X25519 operations every age file for
// one recipient needs (the ephemeral key pair, then the shared secret), with
// libsodium's crypto_scalarmult_base and crypto_scalarmult alone, on one
// thread. Prints the pairs a second.
//
// Usage: textcrypt_x25519_floor [SECONDS]   (default 2)
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (sodium_init() < 0) return 1;
    double const seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    unsigned char secret[crypto_scalarmult_SCALARBYTES], share[crypto_scalarmult_BYTES],
        recipient[crypto_scalarmult_BYTES], shared[crypto_scalarmult_BYTES];
    randombytes_buf(secret, sizeof secret);
    crypto_scalarmult_base(recipient, secret);

    using clock = std::chrono::steady_clock;
    auto const start = clock::now();
    long long pairs = 0;
    double elapsed = 0;
    unsigned sink = 0;
    do {
        for (int i = 0; i < 256; ++i, ++pairs) {
            secret[0] = static_cast<unsigned char>(pairs); // a new secret each time
            crypto_scalarmult_base(share, secret);
            sink += crypto_scalarmult(shared, secret, recipient) == 0 ? shared[0] : 0;
        }
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < seconds);
    std::printf("%.1f %u\n", static_cast<double>(pairs) / elapsed, sink & 1);
    return 0;
}
