// What the extension keeps on a statement for a pass phrase (a copy of its
// bytes, and the storage its decryptions reuse) is wiped when SQLite discards
// it with the statement: the blocks' bytes are read at the moment of release
// (watched_heap.h; the module's operator new and delete are the program's).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cxx/key_material.h"
#include "database.h"
#include "encoding/base64.h"
#include "support/exports.h"
#include "wipe/watched_heap.h"

namespace textcrypt {
namespace {

using namespace std::string_literals;
using Extension = test::extension_database;

TEST_F(Extension, WhatAStatementKeptForItsPassPhraseIsWipedWithIt)
{
    // Long enough for blocks of their own, of sizes nothing else here asks for.
    std::string const pass(200, 'p');
    std::string const plain(300, 't');
    std::string const form = test::encrypt(pass, plain);
    struct kept {
        const char* what;
        std::size_t block; // bytes, the terminator's place included
        const char* call;  // of the pass phrase ?1 and the form ?2
    };
    const char* const decrypt = "textcrypt_decrypt(?1, ?2)";
    // reseal decrypts into the storage the statement keeps for its key too.
    const char* const reseal =
        "textcrypt_reseal(?1, 'age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj', "
        "?2)";
    // The decrypted bytes' string grows from empty to the decoder's bound and
    // the text's NUL in one step.
    std::size_t const decrypted = base64_decoded_bound(form.size()) + 2;
    for (kept const k : {kept{"the pass phrase's copy", pass.size() + 1, decrypt},
                         kept{"the decrypted bytes", decrypted, decrypt},
                         kept{"the bytes reseal decrypted", decrypted, reseal}}) {
        SCOPED_TRACE(k.what);
        sqlite3_stmt* const statement = prepare("SELECT "s + k.call + " FROM (VALUES (1), (2))",
                                                {test::text(pass), test::text(form)});
        test::watch_next_allocation(k.block); // the parameters' copies are gone
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        ASSERT_TRUE(test::watched_allocated());
        EXPECT_FALSE(test::watched_released()) << "kept for the statement's next row";
        sqlite3_finalize(statement);
        ASSERT_TRUE(test::watched_released());
        std::string const bytes = test::watched_contents_at_release();
        EXPECT_EQ(bytes.substr(0, bytes.size() - 1).find_first_not_of('\0'), std::string::npos);
    }
}

// A raw key is kept on the statement as a pass phrase is: its key schedule is
// worked out on the first row alone, and wiped with the statement.
TEST_F(Extension, ARawKeyIsWorkedOutOncePerStatementAndWipedWithIt)
{
    // A form of each row's own: a call on constants alone would run once.
    std::vector<test::parameter> const parameters = {
        test::blob(std::string("\x0c\xc1\x75\xb9\xc0", 5)), // the raw key of "a"
        test::text(test::encrypt("a", "one")), test::text(test::encrypt("a", "two")),
        test::text(test::encrypt("a", "three"))};
    std::string const sql =
        "SELECT textcrypt_decrypt_with_key(?1, column1) FROM (VALUES (?2), (?3), (?4))";
    sqlite3_stmt* statement = prepare(sql, parameters);
    test::watch_next_allocation(sizeof(key_material));
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_TRUE(test::watched_allocated());
    test::watch_next_allocation(sizeof(key_material));
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_FALSE(test::watched_allocated()) << "a key schedule per row";
    sqlite3_finalize(statement);

    statement = prepare(sql, parameters);
    test::watch_next_allocation(sizeof(key_material));
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_FALSE(test::watched_released()) << "kept for the statement's next row";
    sqlite3_finalize(statement);
    ASSERT_TRUE(test::watched_released());
    EXPECT_EQ(test::watched_contents_at_release().find_first_not_of('\0'), std::string::npos);
}

} // namespace
} // namespace textcrypt
