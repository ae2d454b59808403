// textcrypt's SQL functions as an SQLite loadable extension (see README.md
// beside this file): the same names and rules as the PostgreSQL extension,
// over the C++ interface linked in statically.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "textcrypt.hpp"
#include "textcrypt_age.hpp"

namespace {

// An SQL function's name and its arguments' names, for messages.
struct signature {
    const char* name;
    int arity;
    const char* arguments[3];
};

constexpr signature encrypt_signature{"textcrypt_encrypt", 2, {"pass phrase", "plain text"}};
constexpr signature encrypt_bytes_signature{
    "textcrypt_encrypt_bytes", 2, {"pass phrase", "plain text"}};
constexpr signature decrypt_signature{"textcrypt_decrypt", 2, {"pass phrase", "ciphertext"}};
constexpr signature try_decrypt_signature{
    "textcrypt_try_decrypt", 2, {"pass phrase", "ciphertext"}};
constexpr signature decrypt_bytes_signature{
    "textcrypt_decrypt_bytes", 2, {"pass phrase", "ciphertext"}};
constexpr signature try_decrypt_bytes_signature{
    "textcrypt_try_decrypt_bytes", 2, {"pass phrase", "ciphertext"}};
constexpr signature rekey_signature{
    "textcrypt_rekey", 3, {"old pass phrase", "new pass phrase", "ciphertext"}};
constexpr signature rekey_bytes_signature{
    "textcrypt_rekey_bytes", 3, {"old pass phrase", "new pass phrase", "ciphertext"}};
constexpr signature reseal_signature{
    "textcrypt_reseal", 3, {"pass phrase", "recipients", "ciphertext"}};
constexpr signature pass_phrase_file_signature{"textcrypt_pass_phrase_file", 1, {"file contents"}};
// Under a raw key (argument 1) instead of a pass phrase.
constexpr signature encrypt_with_key_signature{
    "textcrypt_encrypt_with_key", 2, {"key", "plain text"}};
constexpr signature decrypt_with_key_signature{
    "textcrypt_decrypt_with_key", 2, {"key", "ciphertext"}};
constexpr signature try_decrypt_with_key_signature{
    "textcrypt_try_decrypt_with_key", 2, {"key", "ciphertext"}};
constexpr signature rekey_with_key_signature{
    "textcrypt_rekey_with_key", 3, {"key", "new pass phrase", "ciphertext"}};
constexpr signature reseal_with_key_signature{
    "textcrypt_reseal_with_key", 3, {"key", "recipients", "ciphertext"}};
constexpr signature encrypt_bytes_with_key_signature{
    "textcrypt_encrypt_bytes_with_key", 2, {"key", "plain text"}};
constexpr signature decrypt_bytes_with_key_signature{
    "textcrypt_decrypt_bytes_with_key", 2, {"key", "ciphertext"}};
constexpr signature try_decrypt_bytes_with_key_signature{
    "textcrypt_try_decrypt_bytes_with_key", 2, {"key", "ciphertext"}};
constexpr signature rekey_bytes_with_key_signature{
    "textcrypt_rekey_bytes_with_key", 3, {"key", "new pass phrase", "ciphertext"}};

// What argument 1 of a function is: a pass phrase, or (the _with_key
// functions) a raw key.
enum class first_key { pass_phrase, raw_key };

void argument_error(sqlite3_context* ctx, const signature& sig, int index, const char* problem)
{
    std::string const message = std::string(sig.name) + ": argument " + std::to_string(index + 1) +
                                " (" + sig.arguments[index] + ") " + problem;
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// The error for a raw key of another type or size; it shows no byte of it.
void raw_key_error(sqlite3_context* ctx, const signature& sig)
{
    std::string const problem =
        "must be a BLOB of " + std::to_string(textcrypt::raw_key_size) + " bytes";
    argument_error(ctx, sig, 0, problem.c_str());
}

// The arguments of one call, each taken byte for byte: a TEXT as its UTF-8
// bytes, a BLOB as it is.
class arguments {
  public:
    // Sets the call's result when the arguments' types decide it: an error for
    // the first argument that is neither TEXT, BLOB nor NULL, otherwise NULL
    // if any argument is NULL. A raw key (`first`) must be a BLOB (a TEXT
    // would rather be a pass phrase given to the wrong function) of
    // raw_key_size bytes; its size counts only where no argument is NULL, as
    // a zero byte does.
    arguments(sqlite3_context* ctx, sqlite3_value** argv, const signature& sig,
              first_key first = first_key::pass_phrase)
    {
        bool const raw_key = first == first_key::raw_key;
        int types[3];
        bool any_null = false;
        for (int i = 0; i < sig.arity; ++i) {
            types[i] = sqlite3_value_type(argv[i]);
            if (i == 0 && raw_key && types[i] != SQLITE_BLOB && types[i] != SQLITE_NULL) {
                raw_key_error(ctx, sig);
                return;
            }
            if (types[i] != SQLITE_TEXT && types[i] != SQLITE_BLOB && types[i] != SQLITE_NULL) {
                argument_error(ctx, sig, i, "must be TEXT or BLOB");
                return;
            }
            any_null = any_null || types[i] == SQLITE_NULL;
        }
        if (any_null) {
            sqlite3_result_null(ctx);
            return;
        }
        for (int i = 0; i < sig.arity; ++i) {
            // The pointer first, then the size, as SQLite asks; an empty BLOB
            // may come as a null pointer, a TEXT it cannot convert (memory
            // exhausted) always does.
            bool const text = types[i] == SQLITE_TEXT;
            const void* const data =
                text ? sqlite3_value_text(argv[i]) : sqlite3_value_blob(argv[i]);
            auto const size = static_cast<std::size_t>(sqlite3_value_bytes(argv[i]));
            if (data == nullptr && (text || size != 0)) {
                sqlite3_result_error_nomem(ctx);
                return;
            }
            bytes_[i] = data ? std::string_view(static_cast<const char*>(data), size) : "";
        }
        if (raw_key && bytes_[0].size() != textcrypt::raw_key_size) {
            raw_key_error(ctx, sig);
            return;
        }
        taken_ = true;
    }

    // Whether the call still needs its result.
    bool taken() const { return taken_; }

    std::string_view operator[](int index) const { return bytes_[index]; }

  private:
    std::string_view bytes_[3];
    bool taken_ = false;
};

// What a statement keeps for one pass-phrase or raw-key argument
// (sqlite3_set_auxdata): the key, so that a constant pass phrase or raw key
// costs one key schedule per statement rather than one per row (the cache
// compares the bytes on every row, whatever SQLite hands back, and never takes
// a raw key for a pass phrase of the same bytes), and the storage of the
// latest row's decrypted bytes. Everything is wiped when SQLite discards it.
struct statement_key {
    statement_key() = default;
    ~statement_key() { textcrypt::secure_clear(decrypted); }
    statement_key(const statement_key&) = delete;
    statement_key& operator=(const statement_key&) = delete;

    textcrypt::key_cache cache;
    std::string decrypted;
};

void discard_statement_key(void* key) { delete static_cast<statement_key*>(key); }

// Whether argument `index`, a pass phrase or a plain text, holds no zero byte
// (the exports see those only up to their first NUL); otherwise the call's
// result is an error naming it.
bool free_of_zero_bytes(sqlite3_context* ctx, const signature& sig, int index,
                        std::string_view bytes)
{
    if (bytes.find('\0') == std::string_view::npos) return true;
    argument_error(ctx, sig, index,
                   textcrypt::failure_message(textcrypt::failure::holds_zero_byte));
    return false;
}

// The key for the pass phrase in argument `index` of a call of `sig`, from
// what the statement keeps for the argument, or from a new one that is handed
// to the statement when this goes out of scope: after the call's result is
// set, since SQLite may discard it at once. None when the pass phrase holds a
// zero byte; the call's result is then an error naming it. With
// first_key::raw_key, `bytes` are a raw key of any bytes, whose size
// `arguments` has checked.
class key_for_argument {
  public:
    key_for_argument(sqlite3_context* ctx, const signature& sig, int index, std::string_view bytes,
                     first_key kind = first_key::pass_phrase)
        : ctx_(ctx), index_(index),
          kept_(static_cast<statement_key*>(sqlite3_get_auxdata(ctx, index)))
    {
        bool const raw_key = kind == first_key::raw_key;
        if (!raw_key && !free_of_zero_bytes(ctx, sig, index, bytes)) return;
        if (kept_ == nullptr) {
            fresh_ = std::make_unique<statement_key>();
            kept_ = fresh_.get();
        }
        key_ = raw_key ? &kept_->cache.for_raw_key(bytes) : &kept_->cache.for_pass_phrase(bytes);
    }
    ~key_for_argument()
    {
        if (fresh_) sqlite3_set_auxdata(ctx_, index_, fresh_.release(), discard_statement_key);
    }
    key_for_argument(const key_for_argument&) = delete;
    key_for_argument& operator=(const key_for_argument&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    const textcrypt::pass_phrase_key& key() const { return *key_; }
    // Storage for the bytes decrypted under key(), reused from row to row.
    std::string& decrypted() const { return kept_->decrypted; }

  private:
    sqlite3_context* ctx_;
    int index_;
    statement_key* kept_;
    std::unique_ptr<statement_key> fresh_;
    const textcrypt::pass_phrase_key* key_ = nullptr;
};

// Sets the result to the form of `text` under `key`, written straight into
// storage SQLite takes over.
void result_form(sqlite3_context* ctx, const textcrypt::pass_phrase_key& key, std::string_view text)
{
    std::size_t const length = textcrypt::pass_phrase_key::form_length(text.size());
    std::unique_ptr<char, void (*)(void*)> form(static_cast<char*>(sqlite3_malloc64(length + 1)),
                                                sqlite3_free);
    if (!form) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    key.encrypt(text, form.get());
    sqlite3_result_text64(ctx, form.release(), length, sqlite3_free, SQLITE_UTF8);
}

// Sets the call's result to the error "textcrypt: `lead``message`".
void result_error(sqlite3_context* ctx, const char* lead, const char* message) noexcept
{
    char* const text = sqlite3_mprintf("textcrypt: %s%s", lead, message);
    if (text == nullptr) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    sqlite3_result_error(ctx, text, -1);
    sqlite3_free(text);
}

// Sets the call's result to the error for `kind`. A zero byte is named by its
// argument where the arguments are checked (free_of_zero_bytes); here the
// argument is not known.
void result_failure(sqlite3_context* ctx, textcrypt::failure kind) noexcept
{
    using textcrypt::failure;
    switch (kind) {
    case failure::out_of_memory:
        sqlite3_result_error_nomem(ctx);
        return;
    case failure::too_long:
        sqlite3_result_error_toobig(ctx);
        return;
    case failure::holds_zero_byte:
        result_error(ctx, "an argument ", textcrypt::failure_message(kind));
        return;
    case failure::does_not_decrypt:
    case failure::opens_under_several_keys: // no call here takes several keys
        sqlite3_result_error(ctx, textcrypt::failure_message(kind), -1);
        return;
    case failure::other:
        result_error(ctx, "", textcrypt::failure_message(kind));
        return;
    }
}

// Sets the call's result to the error for a form, argument `index` of `sig`,
// that decrypt_text found no text in: named by its argument where it holds a
// zero byte.
void form_failure(sqlite3_context* ctx, const signature& sig, int index, textcrypt::failure kind)
{
    if (kind == textcrypt::failure::holds_zero_byte)
        argument_error(ctx, sig, index, textcrypt::failure_message(kind));
    else
        result_failure(ctx, kind);
}

// Runs a function's body; no exception reaches SQLite.
template <class Body> void guarded(sqlite3_context* ctx, Body body) noexcept
{
    try {
        body();
    } catch (...) {
        result_failure(ctx, textcrypt::current_failure());
    }
}

template <const signature& sig, first_key first = first_key::pass_phrase>
void encrypt_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    guarded(ctx, [&] {
        arguments const args(ctx, argv, sig, first);
        if (!args.taken()) return;
        key_for_argument const key(ctx, sig, 0, args[0], first);
        if (key && free_of_zero_bytes(ctx, sig, 1, args[1])) result_form(ctx, key.key(), args[1]);
    });
}

// Whether `bytes` are UTF-8 as RFC 3629 has it (no overlong form, no
// surrogate, nothing beyond U+10FFFF): what SQLite's TEXT is taken to hold, and
// the rule PostgreSQL checks a decrypted text against in a UTF8 database.
bool valid_utf8(std::string_view bytes) noexcept
{
    auto const* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto const* const end = p + bytes.size();
    while (p != end) {
        unsigned const lead = *p++;
        if (lead < 0x80) continue;
        // The trailing bytes, and the range of the first: narrower after the
        // leads that could start an overlong form, a surrogate or a code
        // point beyond U+10FFFF.
        std::ptrdiff_t trailing;
        unsigned low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p < trailing || *p < low || *p > high) return false;
        for (std::ptrdiff_t i = 1; i < trailing; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += trailing;
    }
    return true;
}

// What a decryption function gives: the text as TEXT (UTF-8 only, as
// PostgreSQL's text variants give only text valid in the database) or its
// bytes as a BLOB; and where it fails, an SQL error or NULL.
struct decryption {
    const signature& sig;
    bool as_text;
    bool null_on_failure;
    first_key first = first_key::pass_phrase;
};

constexpr decryption decrypt_text{decrypt_signature, true, false};
constexpr decryption try_decrypt_text{try_decrypt_signature, true, true};
constexpr decryption decrypt_bytes{decrypt_bytes_signature, false, false};
constexpr decryption try_decrypt_bytes{try_decrypt_bytes_signature, false, true};
constexpr decryption decrypt_with_key{decrypt_with_key_signature, true, false, first_key::raw_key};
constexpr decryption try_decrypt_with_key{try_decrypt_with_key_signature, true, true,
                                          first_key::raw_key};
constexpr decryption decrypt_bytes_with_key{decrypt_bytes_with_key_signature, false, false,
                                            first_key::raw_key};
constexpr decryption try_decrypt_bytes_with_key{try_decrypt_bytes_with_key_signature, false, true,
                                                first_key::raw_key};

// Named by the function, without the bytes, which are part of a secret text;
// the hint names the byte function under the same kind of key.
void invalid_utf8_error(sqlite3_context* ctx, const decryption& how)
{
    const signature& bytes_function = how.first == first_key::raw_key
                                          ? decrypt_bytes_with_key_signature
                                          : decrypt_bytes_signature;
    std::string const message = std::string(how.sig.name) +
                                ": the decrypted text is not valid UTF-8 (its bytes are not "
                                "shown; " +
                                bytes_function.name + " gives them as a BLOB)";
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

template <const decryption& how>
void decrypt_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    guarded(ctx, [&] {
        arguments const args(ctx, argv, how.sig, how.first);
        if (!args.taken()) return;
        key_for_argument const key(ctx, how.sig, 0, args[0], how.first);
        if (!key) return;
        textcrypt::text_or_failure<std::string_view> const text =
            key.key().decrypt_text(args[1], key.decrypted());
        if (text && !how.as_text) {
            sqlite3_result_blob64(ctx, text->data(), text->size(), SQLITE_TRANSIENT);
        } else if (text && valid_utf8(*text)) {
            sqlite3_result_text64(ctx, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (how.null_on_failure && (text || text.kind() != textcrypt::failure::too_long)) {
            // A wrong pass phrase gives bytes that are no UTF-8 far more often
            // than it passes the terminator check: both are NULL alike, as is
            // a form damaged by a zero byte.
            sqlite3_result_null(ctx);
        } else if (text) {
            invalid_utf8_error(ctx, how);
        } else {
            form_failure(ctx, how.sig, 1, text.kind());
        }
    });
}

// The text is encrypted again as it was decrypted, whatever its encoding.
template <const signature& sig, first_key first = first_key::pass_phrase>
void rekey_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    guarded(ctx, [&] {
        arguments const args(ctx, argv, sig, first);
        if (!args.taken()) return;
        key_for_argument const old_key(ctx, sig, 0, args[0], first);
        if (!old_key) return;
        key_for_argument const new_key(ctx, sig, 1, args[1]);
        if (!new_key) return;
        textcrypt::text_or_failure<std::string_view> const text =
            old_key.key().decrypt_text(args[2], old_key.decrypted());
        if (!text) {
            form_failure(ctx, sig, 2, text.kind());
            return;
        }
        // A decrypted text holds no NUL, so it can always be encrypted again.
        result_form(ctx, new_key.key(), *text);
    });
}

// What a statement keeps for a recipients argument (sqlite3_set_auxdata):
// the recipients parsed from the text it last held, parsed again only when
// a row brings another text. Public keys: nothing to wipe.
struct statement_recipients {
    std::string text;
    textcrypt::age_recipients parsed;
};

void discard_statement_recipients(void* recipients)
{
    delete static_cast<statement_recipients*>(recipients);
}

// The recipients in argument `index`, a recipients file's text (one age1... a
// line), from what the statement keeps or parsed now and handed to the
// statement once the call's result is set. Null when one is refused; the
// call's result is then an error naming the argument, in the library's words.
class recipients_for_argument {
  public:
    recipients_for_argument(sqlite3_context* ctx, const signature& sig, int index,
                            std::string_view text)
        : ctx_(ctx), index_(index),
          kept_(static_cast<statement_recipients*>(sqlite3_get_auxdata(ctx, index)))
    {
        if (kept_ != nullptr && kept_->text == text) {
            recipients_ = &kept_->parsed;
            return;
        }
        fresh_ = std::make_unique<statement_recipients>();
        try {
            fresh_->parsed = textcrypt::parse_age_recipients(text);
        } catch (const textcrypt::age_recipient_error& e) {
            fresh_.reset();
            argument_error(ctx, sig, index, e.what());
            return;
        }
        fresh_->text = text;
        recipients_ = &fresh_->parsed;
    }
    ~recipients_for_argument()
    {
        if (fresh_)
            sqlite3_set_auxdata(ctx_, index_, fresh_.release(), discard_statement_recipients);
    }
    recipients_for_argument(const recipients_for_argument&) = delete;
    recipients_for_argument& operator=(const recipients_for_argument&) = delete;

    explicit operator bool() const { return recipients_ != nullptr; }
    const textcrypt::age_recipients& recipients() const { return *recipients_; }

  private:
    sqlite3_context* ctx_;
    int index_;
    statement_recipients* kept_;
    std::unique_ptr<statement_recipients> fresh_;
    const textcrypt::age_recipients* recipients_ = nullptr;
};

// The age file (a BLOB) of the text a form decrypts to, sealed for the
// recipients with a new file key: never the same twice.
template <const signature& sig, first_key first = first_key::pass_phrase>
void reseal_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    guarded(ctx, [&] {
        arguments const args(ctx, argv, sig, first);
        if (!args.taken()) return;
        key_for_argument const key(ctx, sig, 0, args[0], first);
        if (!key) return;
        recipients_for_argument const recipients(ctx, sig, 1, args[1]);
        if (!recipients) return;
        textcrypt::text_or_failure<std::string_view> const text =
            key.key().decrypt_text(args[2], key.decrypted());
        if (!text) {
            form_failure(ctx, sig, 2, text.kind());
            return;
        }
        std::string const file = textcrypt::age_seal(*text, recipients.recipients());
        sqlite3_result_blob64(ctx, file.data(), file.size(), SQLITE_TRANSIENT);
    });
}

// The pass phrase in a pass-phrase file's contents (readfile('new.pass') in
// the shell), read as the tool reads the file, as a BLOB. Unlike the other
// functions it refuses NULL, which readfile() gives for a file it cannot read:
// a NULL pass phrase would make textcrypt_rekey NULL, and an UPDATE would
// empty the column. An empty file is refused too, as the tool refuses it.
void pass_phrase_file_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const signature& sig = pass_phrase_file_signature;
    guarded(ctx, [&] {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            argument_error(ctx, sig, 0, "is NULL, as readfile() gives for a file it cannot read");
            return;
        }
        arguments const args(ctx, argv, sig);
        if (!args.taken()) return;
        if (args[0].empty()) {
            argument_error(ctx, sig, 0, "is empty: the file holds no pass phrase");
            return;
        }
        std::string_view const pass_phrase = textcrypt::pass_phrase_of_file(args[0]);
        sqlite3_result_blob64(ctx, pass_phrase.data(), pass_phrase.size(), SQLITE_TRANSIENT);
    });
}

struct registration {
    const signature& sig;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
    // The same arguments give the same result; a sealed file never does.
    bool deterministic = true;
};

// The byte variants are PostgreSQL's, whose text variants take only text; here
// every argument is taken byte for byte already, so only the results differ.
constexpr registration functions[] = {
    {encrypt_signature, encrypt_function<encrypt_signature>},
    {encrypt_bytes_signature, encrypt_function<encrypt_bytes_signature>},
    {decrypt_signature, decrypt_function<decrypt_text>},
    {try_decrypt_signature, decrypt_function<try_decrypt_text>},
    {decrypt_bytes_signature, decrypt_function<decrypt_bytes>},
    {try_decrypt_bytes_signature, decrypt_function<try_decrypt_bytes>},
    {rekey_signature, rekey_function<rekey_signature>},
    {rekey_bytes_signature, rekey_function<rekey_bytes_signature>},
    {pass_phrase_file_signature, pass_phrase_file_function},
    {encrypt_with_key_signature, encrypt_function<encrypt_with_key_signature, first_key::raw_key>},
    {decrypt_with_key_signature, decrypt_function<decrypt_with_key>},
    {try_decrypt_with_key_signature, decrypt_function<try_decrypt_with_key>},
    {rekey_with_key_signature, rekey_function<rekey_with_key_signature, first_key::raw_key>},
    {encrypt_bytes_with_key_signature,
     encrypt_function<encrypt_bytes_with_key_signature, first_key::raw_key>},
    {decrypt_bytes_with_key_signature, decrypt_function<decrypt_bytes_with_key>},
    {try_decrypt_bytes_with_key_signature, decrypt_function<try_decrypt_bytes_with_key>},
    {rekey_bytes_with_key_signature,
     rekey_function<rekey_bytes_with_key_signature, first_key::raw_key>},
    {reseal_signature, reseal_function<reseal_signature>, false},
    {reseal_with_key_signature, reseal_function<reseal_with_key_signature, first_key::raw_key>,
     false},
};

} // namespace

// The entry point SQLite derives from the file name textcrypt_sqlite.so (the
// letters of the name before its first '.'), so that loading by path alone
// finds it; the only symbol the module exports (textcrypt_sqlite.map).
extern "C" __attribute__((visibility("default"))) int
sqlite3_textcryptsqlite_init(sqlite3* db, char** error_message, const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    (void)error_message;
    for (const registration& r : functions) {
        // Innocuous, and most deterministic: usable in indexes, generated
        // columns and views of a database whose schema is not trusted.
        int const flags =
            SQLITE_UTF8 | SQLITE_INNOCUOUS | (r.deterministic ? SQLITE_DETERMINISTIC : 0);
        int const rc = sqlite3_create_function_v2(db, r.sig.name, r.sig.arity, flags, nullptr,
                                                  r.function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}
