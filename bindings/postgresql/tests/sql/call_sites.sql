-- Every call site goes with its query's memory, and with it its keys, pass
-- phrases and decrypted bytes, wiped (call_site_test.cpp shows the wipe): none
-- is left alive after queries of many call sites, after a query that failed,
-- after a transaction of plpgsql expressions. The module counts the sites its
-- process holds; the extension does not declare that count.
CREATE FUNCTION call_sites_alive() RETURNS bigint
AS '$libdir/textcrypt', 'textcrypt_call_sites_alive' LANGUAGE C STRICT;
CREATE TABLE passes AS SELECT 'p' || i % 7 AS pass FROM generate_series(1, 100) AS i;

-- While a query runs, its call sites are alive.
SELECT textcrypt_encrypt(pass, 'x') IS NOT NULL AS encrypted, call_sites_alive() AS alive
FROM passes LIMIT 1;

SELECT call_sites_alive() AS alive_before;
SELECT count(textcrypt_decrypt(pass, textcrypt_encrypt(pass, 'x'))) AS decrypted,
       count(textcrypt_rekey(pass, pass || '!', textcrypt_encrypt_bytes(pass::bytea, 'y')))
           AS rekeyed,
       count(textcrypt_try_decrypt_bytes(pass::bytea, textcrypt_encrypt(pass, 'z'))) AS bytes
FROM passes;
SELECT count(textcrypt_decrypt_with_key(decode(left(md5(pass), 10), 'hex'),
                                        textcrypt_encrypt(pass, 'x'))) AS decrypted_with_key,
       count(textcrypt_rekey_with_key(decode(left(md5(pass), 10), 'hex'), pass || '!',
                                      textcrypt_encrypt(pass, 'y'))) AS rekeyed_with_key
FROM passes;
SELECT call_sites_alive() AS alive_after_queries;
SELECT textcrypt_decrypt(pass || '!', textcrypt_encrypt(pass, 'x')) FROM passes;
SELECT call_sites_alive() AS alive_after_a_failure;
DO $$
BEGIN
    FOR i IN 1..50 LOOP
        PERFORM textcrypt_decrypt('p' || i, textcrypt_encrypt('p' || i, 'x'));
        EXECUTE 'SELECT textcrypt_encrypt($1, ''x'')' USING 'p' || i;
    END LOOP;
END $$;
SELECT call_sites_alive() AS alive_after_plpgsql;
