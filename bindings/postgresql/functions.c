/* The extension's SQL functions (textcrypt--1.0.sql and the update scripts
 * textcrypt--*--*.sql declare them). They reach the cipher only through
 * call_site.h, so no C++ frame is on the stack when they raise an error. */
#include "postgres.h"

#include "fmgr.h"
#include "mb/pg_wchar.h"
#include "utils/memutils.h"

#include "call_site.h"

PG_MODULE_MAGIC;

/* The key slots of a call site. */
enum { pass_phrase_slot = 0, new_pass_phrase_slot = 1 };

/* What a call site keeps in its fn_extra: the site, destroyed (and so wiped)
 * when fn_mcxt is reset or deleted, at the end of the query at the latest. */
typedef struct site_holder {
    MemoryContextCallback callback;
    textcrypt_site* site;
} site_holder;

static void release_site(void* arg)
{
    site_holder* holder = (site_holder*)arg;

    textcrypt_site_destroy(holder->site);
    holder->site = NULL;
}

static textcrypt_site* call_site(FunctionCallInfo fcinfo)
{
    site_holder* holder = (site_holder*)fcinfo->flinfo->fn_extra;

    if (holder == NULL) {
        holder = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt, sizeof *holder);
        holder->site = textcrypt_site_create();
        if (holder->site == NULL)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        holder->callback.func = release_site;
        holder->callback.arg = holder;
        MemoryContextRegisterResetCallback(fcinfo->flinfo->fn_mcxt, &holder->callback);
        fcinfo->flinfo->fn_extra = holder;
    }
    return holder->site;
}

/* Raises the error for a failed `outcome`. `subject` names what a zero byte, a
 * length or a key's size is about ("the pass phrase"). No message names a pass
 * phrase, a key, a text or a form. */
static void raise_failure(textcrypt_outcome outcome, const char* subject) pg_attribute_noreturn();

static void raise_failure(textcrypt_outcome outcome, const char* subject)
{
    const char* const message = textcrypt_outcome_message(outcome);

    switch (outcome) {
    case textcrypt_done: /* not a failure */
        break;
    case textcrypt_out_of_memory:
        ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("%s", message)));
        break;
    case textcrypt_too_long:
        ereport(ERROR,
                (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("%s is %s", subject, message),
                 errdetail("The library takes at most %zu bytes.", textcrypt_max_form_size())));
        break;
    case textcrypt_holds_zero_byte:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s %s", subject, message),
                        errdetail("A textcrypt ciphertext cannot carry a zero byte.")));
        break;
    case textcrypt_undecryptable:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
        break;
    case textcrypt_wrong_key_size:
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s %s", subject, message),
                        errdetail("A raw key is the first bytes of a pass phrase's MD5 hash, as "
                                  "textcrypt recover finds them."),
                        errhint("textcrypt recover prints a key in hex digits: pass them as "
                                "decode('...', 'hex').")));
        break;
    case textcrypt_refused_recipient: /* raised by use_recipients, which has the site */
    case textcrypt_failed:
        break;
    }
    elog(ERROR, "textcrypt: %s", message);
}

/* Raises the error for `outcome` unless it is textcrypt_done; a row that
 * succeeds makes no call here. */
static inline void raise_unless_done(textcrypt_outcome outcome, const char* subject)
{
    if (outcome != textcrypt_done) raise_failure(outcome, subject);
}

static void use_key(textcrypt_site* site, int slot, const struct varlena* pass_phrase)
{
    raise_unless_done(textcrypt_site_set_key(site, slot, VARDATA_ANY(pass_phrase),
                                             VARSIZE_ANY_EXHDR(pass_phrase)),
                      "the pass phrase");
}

/* What argument 0 of a function is: a pass phrase (text or bytea alike), or
 * for the _with_key functions a raw key (bytea). */
typedef enum first_key { pass_phrase_first, raw_key_first } first_key;

/* The key of argument 0 into the pass-phrase slot. */
static void use_first_key(textcrypt_site* site, FunctionCallInfo fcinfo, first_key first)
{
    const struct varlena* key = PG_GETARG_VARLENA_PP(0);

    if (first == raw_key_first)
        raise_unless_done(textcrypt_site_set_raw_key(site, pass_phrase_slot, VARDATA_ANY(key),
                                                     VARSIZE_ANY_EXHDR(key)),
                          "the key");
    else
        use_key(site, pass_phrase_slot, key);
}

/* The call site writes a form behind a header of its own count. */
StaticAssertDecl(VARHDRSZ == textcrypt_value_header_size, "a varlena's header is 4 bytes");

static text* encrypted(textcrypt_site* site, int slot, const char* plain, size_t size)
{
    /* The header, the form and its NUL: the call site's count, allocated as
     * it is, so that the room is computed in one place, which its tests check
     * to the byte. */
    size_t const value_size = textcrypt_form_value_size(size);
    text* form;

    if (value_size == 0 || value_size > MaxAllocSize)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("text too long to encrypt"),
                        errdetail("Its ciphertext would exceed the 1 GB limit of a value.")));
    form = palloc(value_size);
    raise_unless_done(textcrypt_site_encrypt(site, slot, plain, size, (char*)form), "the text");
    SET_VARSIZE(form, value_size - 1); /* the NUL behind the form is no part of it */
    return form;
}

/* Decrypts `form` into *plain and *size: textcrypt_done, or the library's
 * failure (call_site.h). */
static textcrypt_outcome decrypted(textcrypt_site* site, int slot, const text* form,
                                   const char** plain, size_t* size)
{
    return textcrypt_site_decrypt(site, slot, VARDATA_ANY(form), VARSIZE_ANY_EXHDR(form), plain,
                                  size);
}

/* Whether a decryption's `outcome` says the form holds no text: a wrong pass
 * phrase or a damaged form (a zero byte in it is damage too). */
static bool holds_no_text(textcrypt_outcome outcome)
{
    return outcome == textcrypt_undecryptable || outcome == textcrypt_holds_zero_byte;
}

static bool in_database_encoding(const char* plain, size_t size)
{
    return pg_verify_mbstr(GetDatabaseEncoding(), plain, (int)size, true);
}

/* PostgreSQL's own error for bytes invalid in the database's encoding, without
 * the bytes themselves (they are part of a secret text). */
static void raise_invalid_encoding(first_key first)
{
    const char* const bytes_function =
        first == raw_key_first ? "textcrypt_decrypt_bytes_with_key" : "textcrypt_decrypt_bytes";

    ereport(ERROR,
            (errcode(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
             errmsg("invalid byte sequence for encoding \"%s\"", GetDatabaseEncodingName()),
             errdetail("The decrypted text is not valid in the database's encoding; its bytes are "
                       "not shown."),
             errhint("Texts in another encoding decrypt with %s; convert_from(%s(...), "
                     "'WIN1252') reads one in Windows code page 1252.",
                     bytes_function, bytes_function)));
}

static struct varlena* copied(const char* bytes, size_t size)
{
    struct varlena* value = palloc(VARHDRSZ + size);

    SET_VARSIZE(value, VARHDRSZ + size);
    memcpy(VARDATA(value), bytes, size);
    return value;
}

/* The form of the text in argument 1 under the key in argument 0. */
static Datum encrypted_value(FunctionCallInfo fcinfo, first_key first)
{
    textcrypt_site* site = call_site(fcinfo);
    text* plain = PG_GETARG_TEXT_PP(1);

    use_first_key(site, fcinfo, first);
    PG_RETURN_TEXT_P(
        encrypted(site, pass_phrase_slot, VARDATA_ANY(plain), VARSIZE_ANY_EXHDR(plain)));
}

/* Also textcrypt_encrypt_bytes: text and bytea arguments are the same to C. */
PG_FUNCTION_INFO_V1(textcrypt_encrypt);
Datum textcrypt_encrypt(PG_FUNCTION_ARGS) { return encrypted_value(fcinfo, pass_phrase_first); }

/* The text of the form in argument 1 under the key in argument 0, as a text or
 * bytea value (the same bytes). A form that does not decrypt, or with
 * `in_encoding` a text invalid in the database's encoding, gives NULL where
 * `null_on_failure` and raises otherwise. */
static Datum decrypted_value(FunctionCallInfo fcinfo, first_key first, bool in_encoding,
                             bool null_on_failure)
{
    textcrypt_site* site = call_site(fcinfo);
    const char* plain;
    size_t size;
    textcrypt_outcome outcome;

    use_first_key(site, fcinfo, first);
    outcome = decrypted(site, pass_phrase_slot, PG_GETARG_TEXT_PP(1), &plain, &size);
    if (null_on_failure && holds_no_text(outcome)) PG_RETURN_NULL();
    raise_unless_done(outcome, "the ciphertext");
    if (in_encoding && !in_database_encoding(plain, size)) {
        if (null_on_failure) PG_RETURN_NULL();
        raise_invalid_encoding(first);
    }
    PG_RETURN_POINTER(copied(plain, size));
}

PG_FUNCTION_INFO_V1(textcrypt_decrypt);
Datum textcrypt_decrypt(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, pass_phrase_first, true, false);
}

/* NULL wherever textcrypt_decrypt raises for the form: a wrong pass phrase, a
 * damaged form, or bytes that are no text in the database's encoding (which a
 * wrong pass phrase gives now and then). */
PG_FUNCTION_INFO_V1(textcrypt_try_decrypt);
Datum textcrypt_try_decrypt(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, pass_phrase_first, true, true);
}

PG_FUNCTION_INFO_V1(textcrypt_decrypt_bytes);
Datum textcrypt_decrypt_bytes(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, pass_phrase_first, false, false);
}

PG_FUNCTION_INFO_V1(textcrypt_try_decrypt_bytes);
Datum textcrypt_try_decrypt_bytes(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, pass_phrase_first, false, true);
}

/* The form in argument 2 decrypted under the key in argument 0 and encrypted
 * under the pass phrase in argument 1. The text is encrypted again as it was
 * decrypted, whatever its encoding. */
static Datum rekeyed_value(FunctionCallInfo fcinfo, first_key first)
{
    textcrypt_site* site = call_site(fcinfo);
    const char* plain;
    size_t size;

    use_first_key(site, fcinfo, first);
    use_key(site, new_pass_phrase_slot, PG_GETARG_TEXT_PP(1));
    raise_unless_done(decrypted(site, pass_phrase_slot, PG_GETARG_TEXT_PP(2), &plain, &size),
                      "the ciphertext");
    PG_RETURN_TEXT_P(encrypted(site, new_pass_phrase_slot, plain, size));
}

/* Also textcrypt_rekey_bytes. */
PG_FUNCTION_INFO_V1(textcrypt_rekey);
Datum textcrypt_rekey(PG_FUNCTION_ARGS) { return rekeyed_value(fcinfo, pass_phrase_first); }

/* The pass phrase in a pass-phrase file's contents, read as the tool reads the
 * file. Not strict: NULL (pg_read_binary_file's for a missing file) raises,
 * as an empty file does, since a rekey under a NULL pass phrase would set
 * every form to NULL. */
PG_FUNCTION_INFO_V1(textcrypt_pass_phrase_file);
Datum textcrypt_pass_phrase_file(PG_FUNCTION_ARGS)
{
    bytea* contents;

    if (PG_ARGISNULL(0))
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("the contents of the pass-phrase file are NULL")));
    contents = PG_GETARG_BYTEA_PP(0);
    if (VARSIZE_ANY_EXHDR(contents) == 0)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("the pass-phrase file is empty")));
    PG_RETURN_BYTEA_P(
        copied(VARDATA_ANY(contents),
               textcrypt_pass_phrase_of_file(VARDATA_ANY(contents), VARSIZE_ANY_EXHDR(contents))));
}

/* Call sites alive in this process: none between queries. Not part of the
 * extension; the regression tests declare it, to see that every site goes with
 * its query's memory (and so is wiped). */
PG_FUNCTION_INFO_V1(textcrypt_call_sites_alive);
Datum textcrypt_call_sites_alive(PG_FUNCTION_ARGS)
{
    (void)fcinfo;
    PG_RETURN_INT64((int64)textcrypt_sites_alive());
}

/* Under a raw key (bytea, 5 bytes) instead of a pass phrase: version 1.2's
 * textcrypt_*_with_key functions. */
PG_FUNCTION_INFO_V1(textcrypt_encrypt_with_key);
Datum textcrypt_encrypt_with_key(PG_FUNCTION_ARGS)
{
    return encrypted_value(fcinfo, raw_key_first);
}

PG_FUNCTION_INFO_V1(textcrypt_decrypt_with_key);
Datum textcrypt_decrypt_with_key(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, raw_key_first, true, false);
}

PG_FUNCTION_INFO_V1(textcrypt_try_decrypt_with_key);
Datum textcrypt_try_decrypt_with_key(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, raw_key_first, true, true);
}

PG_FUNCTION_INFO_V1(textcrypt_rekey_with_key);
Datum textcrypt_rekey_with_key(PG_FUNCTION_ARGS) { return rekeyed_value(fcinfo, raw_key_first); }

/* Version 1.3's byte variants under a raw key; textcrypt_encrypt_bytes_with_key
 * and textcrypt_rekey_bytes_with_key are textcrypt_encrypt_with_key and
 * textcrypt_rekey_with_key. */
PG_FUNCTION_INFO_V1(textcrypt_decrypt_bytes_with_key);
Datum textcrypt_decrypt_bytes_with_key(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, raw_key_first, false, false);
}

PG_FUNCTION_INFO_V1(textcrypt_try_decrypt_bytes_with_key);
Datum textcrypt_try_decrypt_bytes_with_key(PG_FUNCTION_ARGS)
{
    return decrypted_value(fcinfo, raw_key_first, false, true);
}

/* Version 1.3's reseal: the form in argument 2, decrypted under the key in
 * argument 0, sealed as an age file (bytea) for the recipients in argument 1,
 * a recipients file's text. A new file key every call: VOLATILE. */
static Datum resealed_value(FunctionCallInfo fcinfo, first_key first)
{
    textcrypt_site* site = call_site(fcinfo);
    const text* recipients = PG_GETARG_TEXT_PP(1);
    const text* form = PG_GETARG_TEXT_PP(2);
    const char* file;
    size_t size;
    textcrypt_outcome outcome;

    use_first_key(site, fcinfo, first);
    outcome =
        textcrypt_site_set_recipients(site, VARDATA_ANY(recipients), VARSIZE_ANY_EXHDR(recipients));
    if (outcome == textcrypt_refused_recipient)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("invalid age recipients: %s", textcrypt_site_refusal(site))));
    raise_unless_done(outcome, "the recipients");
    raise_unless_done(textcrypt_site_reseal(site, pass_phrase_slot, VARDATA_ANY(form),
                                            VARSIZE_ANY_EXHDR(form), &file, &size),
                      "the ciphertext");
    PG_RETURN_BYTEA_P(copied(file, size));
}

/* Also textcrypt_reseal(bytea, text, text), for a pass phrase of
 * textcrypt_pass_phrase_file. */
PG_FUNCTION_INFO_V1(textcrypt_reseal);
Datum textcrypt_reseal(PG_FUNCTION_ARGS) { return resealed_value(fcinfo, pass_phrase_first); }

PG_FUNCTION_INFO_V1(textcrypt_reseal_with_key);
Datum textcrypt_reseal_with_key(PG_FUNCTION_ARGS) { return resealed_value(fcinfo, raw_key_first); }
