#include "openssl_pipeline.h"

#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace bench {
namespace {

EVP_MD* md5 = nullptr;
EVP_CIPHER* rc4 = nullptr;

} // namespace

bool openssl_pipeline_init()
{
    if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr) return false;
    if (OSSL_PROVIDER_load(nullptr, "default") == nullptr) return false;
    md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    return md5 != nullptr && rc4 != nullptr;
}

namespace {

char* pipeline(const EVP_MD* md5, const EVP_CIPHER* rc4, const char* pass_phrase, const char* text,
               char* buffer)
{
    std::size_t const length = std::strlen(text);
    int const size = static_cast<int>(length + 1);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_Digest(pass_phrase, std::strlen(pass_phrase), digest, &digest_size, md5, nullptr);
    unsigned char key[16] = {};
    std::memcpy(key, digest, 5);

    auto* ciphertext = static_cast<unsigned char*>(std::malloc(length + 1));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int final_written = 0;
    bool ok = context != nullptr && ciphertext != nullptr &&
              EVP_EncryptInit_ex2(context, rc4, key, nullptr, nullptr) &&
              EVP_EncryptUpdate(context, ciphertext, &written,
                                reinterpret_cast<const unsigned char*>(text), size) &&
              EVP_EncryptFinal_ex(context, ciphertext + written, &final_written);
    EVP_CIPHER_CTX_free(context);

    char* form = nullptr;
    std::size_t form_length = 0;
    if (ok) {
        std::size_t const symbols = (static_cast<std::size_t>(size) + 2) / 3 * 4;
        auto* base64 = static_cast<unsigned char*>(std::malloc(symbols + 1));
        form = static_cast<char*>(std::malloc(symbols + symbols / 76 * 2 + 1));
        if (base64 != nullptr && form != nullptr) {
            EVP_EncodeBlock(base64, ciphertext, size);
            for (std::size_t at = 0; at < symbols; at += 76) {
                std::size_t const line = symbols - at < 76 ? symbols - at : 76;
                std::memcpy(form + form_length, base64 + at, line);
                form_length += line;
                if (line == 76) {
                    form[form_length++] = '\r';
                    form[form_length++] = '\n';
                }
            }
            form[form_length] = '\0';
        } else {
            ok = false;
        }
        std::free(base64);
    }
    std::free(ciphertext);

    if (ok && form_length + 1 <= std::strlen(buffer)) {
        std::memcpy(buffer, form, form_length + 1);
    } else {
        buffer[0] = '\0';
    }
    std::free(form);
    return buffer;
}

} // namespace

char* openssl_text_to_crypto(const char* pass_phrase, const char* text, char* buffer)
{
    return pipeline(EVP_md5(), EVP_rc4(), pass_phrase, text, buffer);
}

char* openssl_text_to_crypto_prefetched(const char* pass_phrase, const char* text, char* buffer)
{
    return pipeline(md5, rc4, pass_phrase, text, buffer);
}

void openssl_rc4(const unsigned char* key, unsigned char* data, std::size_t size)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex2(context, rc4, key, nullptr, nullptr);
    EVP_EncryptUpdate(context, data, &written, data, static_cast<int>(size));
    EVP_CIPHER_CTX_free(context);
}

} // namespace bench
