// The same job on OpenSSL 3, as a C programmer would write it: MD5 of the pass
// phrase, RC4 from the legacy provider over the 16-byte key (5 hash bytes and
// 11 zeros), EVP_EncodeBlock, CR LF every 76 characters, the capacity
// convention. The benchmark's anchor; it checks its results against ours.
#ifndef TEXTCRYPT_BENCH_OPENSSL_PIPELINE_H
#define TEXTCRYPT_BENCH_OPENSSL_PIPELINE_H

#include <cstddef>

namespace bench {

// Loads the legacy provider and fetches MD5 and RC4 once; false if it cannot.
bool openssl_pipeline_init();

// The algorithms named as most code names them, EVP_md5() and EVP_rc4(): OpenSSL 3
// looks them up in its providers on every call.
char* openssl_text_to_crypto(const char* pass_phrase, const char* text, char* buffer);

// The same with the algorithms fetched once beforehand (OpenSSL 3's advice for
// speed), so no lookup is timed.
char* openssl_text_to_crypto_prefetched(const char* pass_phrase, const char* text, char* buffer);

// OpenSSL's RC4 alone: XORs the keystream of the 16-byte `key` into data[0 .. size).
void openssl_rc4(const unsigned char* key, unsigned char* data, std::size_t size);

} // namespace bench

#endif
