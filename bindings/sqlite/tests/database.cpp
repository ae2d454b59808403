/*
 * Opens a private in-memory database for each test, loads the extension into it and turns
 * statement results into values that compare whole. SetUp leaves the connection in db_, which the
 * other methods share until TearDown closes it. value() calls rows(), which calls prepare(), steps
 * the statement to its end and finalizes it. A failure while stepping becomes an outcome of type 0
 * instead of a test failure, so that tests can expect errors.
 */
#include "database.h"

#include "support/vectors.h"

namespace textcrypt::test {

std::ostream& operator<<(std::ostream& out, const outcome& o)
{
    return out << "{type " << o.type << ", hex " << to_hex(o.bytes) << "}";
}

void extension_database::SetUp()
{
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Loading is off by default; this option allows it for the C call below and leaves the SQL
    // function load_extension() as it was.
    ASSERT_EQ(sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr), SQLITE_OK);
    char* message = nullptr;
    int const rc = sqlite3_load_extension(db_, TEXTCRYPT_SQLITE_EXTENSION, nullptr, &message);
    std::string const why = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << why;
}

void extension_database::TearDown() { sqlite3_close(db_); }

void extension_database::execute(const std::string& sql)
{
    char* message = nullptr;
    int const rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    std::string const why = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << why;
}

sqlite3_stmt* extension_database::prepare(const std::string& sql,
                                          const std::vector<parameter>& parameters)
{
    sqlite3_stmt* statement = nullptr;
    // EXPECT, since ASSERT returns without a value and cannot stand in a function that has to
    // return one.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    for (int i = 0; i < static_cast<int>(parameters.size()); ++i) {
        const parameter& p = parameters[i];
        switch (p.kind) {
        case parameter::text:
            sqlite3_bind_text(statement, i + 1, p.bytes.data(), static_cast<int>(p.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case parameter::blob:
            sqlite3_bind_blob(statement, i + 1, p.bytes.data(), static_cast<int>(p.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case parameter::integer:
            sqlite3_bind_int(statement, i + 1, 7);
            break;
        case parameter::real:
            sqlite3_bind_double(statement, i + 1, 0.5);
            break;
        case parameter::null:
            sqlite3_bind_null(statement, i + 1);
            break;
        }
    }
    return statement;
}

std::vector<outcome> extension_database::rows(const std::string& sql,
                                              const std::vector<parameter>& parameters)
{
    sqlite3_stmt* const statement = prepare(sql, parameters);
    std::vector<outcome> result;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // The type is read before the blob call can convert the value, the size after it. An
        // integer 4000 comes out as its text, "4000"; a null pointer, for NULL or a zero-length
        // BLOB, as no bytes.
        int const type = sqlite3_column_type(statement, 0);
        auto const* data = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        int const size = sqlite3_column_bytes(statement, 0);
        result.push_back({type, data ? std::string(data, size) : ""});
    }
    // Rows gathered before the failure are dropped, and the message is copied before the statement
    // is finalized.
    if (rc != SQLITE_DONE) result = {error(sqlite3_errmsg(db_))};
    sqlite3_finalize(statement);
    return result;
}

outcome extension_database::value(const std::string& sql, const std::vector<parameter>& parameters)
{
    std::vector<outcome> const all = rows(sql, parameters);
    EXPECT_EQ(all.size(), 1u) << sql;
    return all.empty() ? error("no row") : all[0];
}

} // namespace textcrypt::test
