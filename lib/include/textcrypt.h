/*
 * textcrypt: short texts as printable ciphertexts under a pass phrase.
 *
 * The text is encrypted together with its terminator under RC4, keyed from the
 * MD5 hash of the pass phrase the way the "Microsoft Base Cryptographic
 * Provider v1.0" derives an RC4 key, and written as Base64 (RFC 4648 alphabet,
 * "=" padding) with CR LF after every 76th character.
 *
 * Strings are NUL-terminated arrays of 8-bit characters, taken byte for byte
 * with no code-page conversion. Lengths below count bytes without the NUL.
 *
 * Capacity convention. The caller announces the room in `buffer` by the string
 * that `buffer` holds on entry: with L its length and n the length of the
 * result, the result and a NUL are written to buffer[0..n] only if n + 1 <= L;
 * bytes from n + 1 on, the caller's own NUL at byte L included, are left as
 * they were. Otherwise only buffer[0] is set to NUL (the empty string). So a
 * caller that owns R bytes fills the first R - 1 with blanks, puts a NUL at
 * R - 1, and can receive results of up to R - 2 bytes.
 *
 * Failure. Every failure (no cipher service, a result that does not fit, a
 * null `pass_phrase` or input, memory exhausted, an input longer than
 * 2^30 - 513 bytes, whose working size of twice its length plus 1024 would not
 * fit a signed 32-bit count) leaves the empty string, changing only buffer[0].
 * Both functions return `buffer` on every path (null if `buffer` is null, in
 * which case nothing is touched). No error code is set; nothing is kept
 * between calls; any number of threads may call at once, each with its own
 * `buffer`. The input strings must not change during a call.
 *
 * Aliasing. The input is read in full before `buffer` is measured or written,
 * so `buffer` may be the same string as `text` or `crypto`.
 */
#ifndef TEXTCRYPT_H
#define TEXTCRYPT_H

/* The exports use the Windows API calling convention (WINAPI, __stdcall) on
 * 32-bit Windows, where callers declare them as Windows API functions; the
 * keyword is ignored on 64-bit Windows and absent elsewhere. On Windows the
 * DLL's export definition (lib/exports/textcrypt.def) names what it exports, so
 * the declarations carry no export attribute there. */
#if defined(_WIN32)
#define TEXTCRYPT_CALL __stdcall
#define TEXTCRYPT_API
#else
#define TEXTCRYPT_CALL
#define TEXTCRYPT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Encrypts `text` and its NUL under `pass_phrase` and writes the ciphertext
 * text form into `buffer` under the capacity convention. For a text of T
 * bytes the form is n = 4 * ceil((T + 1) / 3) characters plus a CR LF after
 * every 76th of them, so `buffer` must hold a string of at least n + 1
 * characters. Equal texts under equal pass phrases give equal forms.
 */
TEXTCRYPT_API char* TEXTCRYPT_CALL text_to_crypto(const char* pass_phrase, const char* text,
                                                   char* buffer);

/*
 * Decodes the ciphertext text form `crypto` (characters outside the Base64
 * alphabet are skipped, missing padding is accepted), decrypts it under
 * `pass_phrase` and writes the decrypted bytes into `buffer` under the
 * capacity convention. The result counts every decrypted byte, the encrypted
 * NUL of the text included: a text of T bytes needs a `buffer` string of at
 * least T + 2 characters and comes back followed by two NULs. A wrong pass
 * phrase is not detected: the caller gets whatever decryption gives, up to its
 * first zero byte.
 */
TEXTCRYPT_API char* TEXTCRYPT_CALL crypto_to_text(const char* pass_phrase, const char* crypto,
                                                   char* buffer);

#ifdef __cplusplus
}
#endif

#endif /* TEXTCRYPT_H */
