// An in-memory SQLite database with the extension loaded by its path alone
// (the build's textcrypt_sqlite.so), as SQLite's shell and Python's sqlite3
// module load it, and statements run on it with their values compared whole.
#ifndef TEXTCRYPT_TESTS_SQLITE_DATABASE_H
#define TEXTCRYPT_TESTS_SQLITE_DATABASE_H

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace textcrypt::test {

// A parameter of a statement, bound as what it says (an integer binds 7, a
// real 0.5).
struct parameter {
    enum kind { text, blob, integer, real, null } kind;
    std::string bytes;
};
inline parameter text(std::string bytes) { return {parameter::text, std::move(bytes)}; }
inline parameter blob(std::string bytes) { return {parameter::blob, std::move(bytes)}; }
inline const parameter null{parameter::null, ""};

// What a statement's value came out as: its type (SQLITE_TEXT, ...) and bytes,
// or 0 and the error message.
struct outcome {
    int type;
    std::string bytes;
    bool operator==(const outcome&) const = default;
};
std::ostream& operator<<(std::ostream& out, const outcome& o);
inline outcome text_value(std::string bytes) { return {SQLITE_TEXT, std::move(bytes)}; }
inline outcome blob_value(std::string bytes) { return {SQLITE_BLOB, std::move(bytes)}; }
inline outcome error(std::string message) { return {0, std::move(message)}; }
inline const outcome null_value{SQLITE_NULL, ""};

class extension_database : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void execute(const std::string& sql);

    // A prepared statement with its parameters bound; the caller finalizes it.
    sqlite3_stmt* prepare(const std::string& sql, const std::vector<parameter>& parameters);

    // The first column of every row `sql` gives, or its error alone.
    std::vector<outcome> rows(const std::string& sql,
                              const std::vector<parameter>& parameters = {});

    // The first column of the one row `sql` gives, or its error.
    outcome value(const std::string& sql, const std::vector<parameter>& parameters = {});

    sqlite3* db_ = nullptr;
};

} // namespace textcrypt::test

#endif
