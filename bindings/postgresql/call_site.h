/* The cipher as the server's functions use it, behind a C interface: one
 * textcrypt_site per call site of a function in a query (kept in its
 * fn_extra), holding the key schedules of the pass phrases it saw last and the
 * bytes it decrypted last.
 *
 * These functions are C++ inside. No exception leaves them and none calls into
 * the server, so the server's C code may raise an error (which longjmps past
 * every frame) as soon as one returns: no C++ frame is ever skipped. Sizes
 * count bytes; no NUL is counted unless said so. */
#ifndef TEXTCRYPT_POSTGRESQL_CALL_SITE_H
#define TEXTCRYPT_POSTGRESQL_CALL_SITE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's failures (textcrypt.hpp: textcrypt::failure), a raw key of
 * the wrong size, and done. */
typedef enum textcrypt_outcome {
    textcrypt_done,
    textcrypt_out_of_memory,
    textcrypt_too_long,         /* a form longer than textcrypt_max_form_size() */
    textcrypt_holds_zero_byte,  /* a pass phrase, a text or a form holds a NUL */
    textcrypt_undecryptable,    /* decrypted bytes are not one text and its NUL */
    textcrypt_failed,           /* anything else the library threw */
    textcrypt_wrong_key_size,   /* a raw key not of 5 bytes */
    textcrypt_refused_recipient /* see textcrypt_site_refusal */
} textcrypt_outcome;

/* The library's message for a failed `outcome` (textcrypt.hpp:
 * failure_message), naming no pass phrase, key, text or form; those of
 * textcrypt_too_long, textcrypt_holds_zero_byte and textcrypt_wrong_key_size
 * follow the name of what is too long, holds the byte or has the wrong size
 * ("the key must be 5 bytes"). */
const char* textcrypt_outcome_message(textcrypt_outcome outcome);

/* The longest form textcrypt_site_decrypt takes, in bytes (max_form_size,
 * about 1 GiB). */
size_t textcrypt_max_form_size(void);

/* A site has two key slots: 0 for the pass phrase (or the raw key) of every
 * function, 1 for the new pass phrase of a rekey. */
typedef struct textcrypt_site textcrypt_site;

/* A site without keys, or NULL when memory runs out. */
textcrypt_site* textcrypt_site_create(void);

/* Wipes the site's key schedules, pass phrases and decrypted bytes, then frees
 * it. NULL is ignored. */
void textcrypt_site_destroy(textcrypt_site* site);

/* How many sites this process has created and not destroyed: none between
 * queries, when every query's memory has gone. */
size_t textcrypt_sites_alive(void);

/* Sets the key in `slot` to that of the `size` bytes at `pass_phrase`: kept
 * when the slot holds that pass phrase already, else worked out (and the old
 * one wiped). On failure the slot holds no key. */
textcrypt_outcome textcrypt_site_set_key(textcrypt_site* site, int slot, const char* pass_phrase,
                                         size_t size);

/* The same for the raw key of the `size` bytes at `raw_key` (any bytes, zeros
 * included; the first 5 bytes of a pass phrase's MD5 hash, all of the key a
 * form has): textcrypt_wrong_key_size unless size is 5. A slot's raw key is
 * never taken for a pass phrase of the same bytes, nor the other way round. */
textcrypt_outcome textcrypt_site_set_raw_key(textcrypt_site* site, int slot, const char* raw_key,
                                             size_t size);

/* Sets the site's age recipients to those of the recipients file's text, the
 * `size` bytes at `recipients` (one age1... a line, textcrypt_age.hpp:
 * parse_age_recipients): kept when the site holds that text's already, else
 * parsed. textcrypt_refused_recipient when one is refused (or none is there),
 * the site then holding none. */
textcrypt_outcome textcrypt_site_set_recipients(textcrypt_site* site, const char* recipients,
                                                size_t size);

/* Why the last textcrypt_site_set_recipients refused the recipients: the
 * library's message, which never quotes a recipient; valid until the next
 * call on the site. */
const char* textcrypt_site_refusal(const textcrypt_site* site);

/* The age file of the text the `form_size` characters at `form` decrypt to
 * under the key in `slot`, for the site's recipients (textcrypt_age.hpp:
 * age_seal, a new file key every call): *file (the site's storage, valid
 * until the next call on the site) and *file_size. Fails as
 * textcrypt_site_decrypt does; the decrypted bytes are the site's, wiped as
 * they are. */
textcrypt_outcome textcrypt_site_reseal(textcrypt_site* site, int slot, const char* form,
                                        size_t form_size, const char** file, size_t* file_size);

/* The bytes of the header a server value (a varlena) starts with, VARHDRSZ
 * (functions.c checks that they agree). */
enum { textcrypt_value_header_size = 4 };

/* Bytes of the server value that holds the form of a text of `text_size`
 * bytes, as textcrypt_site_encrypt writes it: the header, the characters of
 * the form and a NUL after them; 0 beyond the library's max_text_size, about
 * 1 GiB. The one computation of a form's room: the server allocates exactly
 * this, so that no count of its own can come out a byte short (which palloc,
 * rounding a request up, would hide). */
size_t textcrypt_form_value_size(size_t text_size);

/* The ciphertext text form of the `text_size` bytes at `text` under the key in
 * `slot`, into the textcrypt_form_value_size(text_size) bytes at `value`: the
 * form's characters behind the header, which is left for the caller to set,
 * and a NUL in the last byte. */
textcrypt_outcome textcrypt_site_encrypt(const textcrypt_site* site, int slot, const char* text,
                                         size_t text_size, char* value);

/* Decrypts the `form_size` characters at `form` under the key in `slot`. When
 * the bytes are one text and its NUL, sets *text to the text (the site's
 * storage, valid until the next call on the site) and *text_size to its size. */
textcrypt_outcome textcrypt_site_decrypt(textcrypt_site* site, int slot, const char* form,
                                         size_t form_size, const char** text, size_t* text_size);

/* The size of the pass phrase at the start of the `size` bytes of a
 * pass-phrase file at `contents`, read as the tool reads its
 * --passphrase-file: the first line, without the LF that ends it and one CR
 * before that LF; all `size` bytes when they hold no LF. */
size_t textcrypt_pass_phrase_of_file(const char* contents, size_t size);

#ifdef __cplusplus
}
#endif

#endif
