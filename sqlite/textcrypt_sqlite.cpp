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

namespace {

// The one message of a failed decryption: it names neither the pass phrase nor
// any text.
constexpr char wrong_pass_phrase[] = "wrong pass phrase or damaged ciphertext";

// An SQL function's name and its arguments' names, for messages.
struct signature {
    const char* name;
    int arity;
    const char* arguments[3];
};

constexpr signature encrypt_signature{"textcrypt_encrypt", 2, {"pass phrase", "plain text"}};
constexpr signature decrypt_signature{"textcrypt_decrypt", 2, {"pass phrase", "ciphertext"}};
constexpr signature try_decrypt_signature{
    "textcrypt_try_decrypt", 2, {"pass phrase", "ciphertext"}};
constexpr signature decrypt_bytes_signature{
    "textcrypt_decrypt_bytes", 2, {"pass phrase", "ciphertext"}};
constexpr signature rekey_signature{
    "textcrypt_rekey", 3, {"old pass phrase", "new pass phrase", "ciphertext"}};

void argument_error(sqlite3_context* ctx, const signature& sig, int index, const char* problem)
{
    std::string const message = std::string(sig.name) + ": argument " + std::to_string(index + 1) +
                                " (" + sig.arguments[index] + ") " + problem;
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// The arguments of one call, each taken byte for byte: a TEXT as its UTF-8
// bytes, a BLOB as it is.
class arguments {
  public:
    // Sets the call's result when the arguments' types decide it: an error for
    // the first argument that is neither TEXT, BLOB nor NULL, otherwise NULL
    // if any argument is NULL.
    arguments(sqlite3_context* ctx, sqlite3_value** argv, const signature& sig)
    {
        int types[3];
        bool any_null = false;
        for (int i = 0; i < sig.arity; ++i) {
            types[i] = sqlite3_value_type(argv[i]);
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
        taken_ = true;
    }

    // Whether the call still needs its result.
    bool taken() const { return taken_; }

    std::string_view operator[](int index) const { return bytes_[index]; }

  private:
    std::string_view bytes_[3];
    bool taken_ = false;
};

// A pass phrase's key, kept on the statement for one argument
// (sqlite3_set_auxdata) so that a constant pass phrase costs one key schedule
// per statement rather than one per row. The pass phrase's bytes are kept
// with it and compared on every row: a key is only ever used for the bytes it
// was made from, whatever SQLite hands back. Everything is wiped when SQLite
// discards it.
struct statement_key {
    explicit statement_key(std::string_view pass_phrase)
        : key(pass_phrase), pass_phrase(pass_phrase)
    {
    }
    ~statement_key()
    {
        textcrypt::secure_clear(pass_phrase);
        textcrypt::secure_clear(decrypted);
    }
    statement_key(const statement_key&) = delete;
    statement_key& operator=(const statement_key&) = delete;

    textcrypt::pass_phrase_key key;
    std::string pass_phrase;
    std::string decrypted; // the latest row's decrypted bytes, storage reused
};

void discard_statement_key(void* key) { delete static_cast<statement_key*>(key); }

// Whether argument `index`, a pass phrase or a plain text, holds no zero byte
// (the exports see those only up to their first NUL); otherwise the call's
// result is an error naming it.
bool free_of_zero_bytes(sqlite3_context* ctx, const signature& sig, int index,
                        std::string_view bytes)
{
    if (bytes.find('\0') == std::string_view::npos) return true;
    argument_error(ctx, sig, index, "holds a zero byte");
    return false;
}

// The statement's key for the pass phrase in argument `index` of a call of
// `sig`, or a new one that is handed to the statement when this goes out of
// scope: after the call's result is set, since SQLite may discard it at once.
// None when the pass phrase holds a zero byte; the call's result is then an
// error naming it. (A key kept was made from bytes that passed that check.)
class key_for_argument {
  public:
    key_for_argument(sqlite3_context* ctx, const signature& sig, int index,
                     std::string_view pass_phrase)
        : ctx_(ctx), index_(index),
          key_(static_cast<statement_key*>(sqlite3_get_auxdata(ctx, index)))
    {
        if (key_ != nullptr && key_->pass_phrase == pass_phrase) return;
        key_ = nullptr;
        if (!free_of_zero_bytes(ctx, sig, index, pass_phrase)) return;
        fresh_ = std::make_unique<statement_key>(pass_phrase);
        key_ = fresh_.get();
    }
    ~key_for_argument()
    {
        if (fresh_) sqlite3_set_auxdata(ctx_, index_, fresh_.release(), discard_statement_key);
    }
    key_for_argument(const key_for_argument&) = delete;
    key_for_argument& operator=(const key_for_argument&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    statement_key& operator*() const { return *key_; }
    statement_key* operator->() const { return key_; }

  private:
    sqlite3_context* ctx_;
    int index_;
    statement_key* key_;
    std::unique_ptr<statement_key> fresh_;
};

// The text `form` decrypts to under `key`, viewing key->decrypted; false when
// the decrypted bytes are not one text and its NUL (the tool's rule), or the
// form holds a NUL, which no form text_to_crypto wrote does.
bool decrypt(statement_key& key, std::string_view form, std::string_view& text)
{
    try {
        key.key.decrypt(form, key.decrypted);
    } catch (const std::invalid_argument&) {
        return false; // a NUL in the form, checked there
    }
    if (!textcrypt::is_terminated_text(key.decrypted)) return false;
    text = textcrypt::terminated_text(key.decrypted);
    return true;
}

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

// Runs a function's body; no exception reaches SQLite.
template <class Body> void guarded(sqlite3_context* ctx, Body body) noexcept
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::length_error&) {
        sqlite3_result_error_toobig(ctx);
    } catch (...) {
        sqlite3_result_error(ctx, "textcrypt: unexpected failure", -1);
    }
}

void encrypt_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    guarded(ctx, [&] {
        arguments const args(ctx, argv, encrypt_signature);
        if (!args.taken()) return;
        key_for_argument const key(ctx, encrypt_signature, 0, args[0]);
        if (key && free_of_zero_bytes(ctx, encrypt_signature, 1, args[1]))
            result_form(ctx, key->key, args[1]);
    });
}

// What a decryption gives: the text as TEXT or as BLOB; and where it fails,
// an SQL error or NULL.
enum class decrypted_as { text, bytes, text_or_null };

template <decrypted_as result>
void decrypt_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const signature& sig = result == decrypted_as::text    ? decrypt_signature
                           : result == decrypted_as::bytes ? decrypt_bytes_signature
                                                           : try_decrypt_signature;
    guarded(ctx, [&] {
        arguments const args(ctx, argv, sig);
        if (!args.taken()) return;
        key_for_argument const key(ctx, sig, 0, args[0]);
        if (!key) return;
        std::string_view text;
        if (!decrypt(*key, args[1], text)) {
            if (result == decrypted_as::text_or_null)
                sqlite3_result_null(ctx);
            else
                sqlite3_result_error(ctx, wrong_pass_phrase, -1);
        } else if (result == decrypted_as::bytes) {
            sqlite3_result_blob64(ctx, text.data(), text.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    });
}

void rekey_function(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    guarded(ctx, [&] {
        arguments const args(ctx, argv, rekey_signature);
        if (!args.taken()) return;
        key_for_argument const old_key(ctx, rekey_signature, 0, args[0]);
        if (!old_key) return;
        key_for_argument const new_key(ctx, rekey_signature, 1, args[1]);
        if (!new_key) return;
        std::string_view text;
        if (!decrypt(*old_key, args[2], text)) {
            sqlite3_result_error(ctx, wrong_pass_phrase, -1);
            return;
        }
        // A decrypted text holds no NUL, so it can always be encrypted again.
        result_form(ctx, new_key->key, text);
    });
}

struct registration {
    const signature& sig;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
};

constexpr registration functions[] = {
    {encrypt_signature, encrypt_function},
    {decrypt_signature, decrypt_function<decrypted_as::text>},
    {try_decrypt_signature, decrypt_function<decrypted_as::text_or_null>},
    {decrypt_bytes_signature, decrypt_function<decrypted_as::bytes>},
    {rekey_signature, rekey_function},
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
        // Deterministic and innocuous: usable in indexes, generated columns
        // and views of a database whose schema is not trusted.
        int const rc = sqlite3_create_function_v2(
            db, r.sig.name, r.sig.arity, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
            nullptr, r.function, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}
