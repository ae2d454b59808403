-- The functions under a raw key (1.2): the first 5 bytes of a pass phrase's
-- MD5 hash, which PostgreSQL's own md5() gives, so each must give what its
-- pass-phrase function gives under that pass phrase. NULLs, errors, and keys
-- changing from row to row.
\pset null '(null)'
CREATE FUNCTION raw_key_of(pass bytea) RETURNS bytea LANGUAGE sql IMMUTABLE
RETURN decode(left(md5(pass), 10), 'hex');

-- Every compatibility vector (from functions), under the raw key of its pass
-- phrase: the provider's form from the text where it is UTF-8; its text back,
-- or NULL from try_decrypt where it is not; the same rekeyed form as its
-- pass phrase gives.
SELECT line,
       CASE WHEN utf8_or_null(plain) IS NULL THEN 'not UTF-8'
            WHEN textcrypt_encrypt_with_key(raw_key_of(pass), utf8_or_null(plain)) = form
             AND textcrypt_decrypt_with_key(raw_key_of(pass), form) = utf8_or_null(plain)
            THEN 'same' ELSE 'DIFFERS' END AS both_ways,
       textcrypt_try_decrypt_with_key(raw_key_of(pass), form)
           IS NOT DISTINCT FROM utf8_or_null(plain) AS try_decrypts,
       textcrypt_rekey_with_key(raw_key_of(pass), 'new', form)
           = textcrypt_rekey_bytes(pass, 'new', form) AS rekeys
FROM compat ORDER BY line;

-- A key of each row's own, zero bytes and all, and the same key on rows in
-- a row: each form is that of its own key.
CREATE TABLE keyed (id int, key bytea);
INSERT INTO keyed VALUES (1, '\x0000000000'), (2, '\x0000000000'), (3, '\x00ff00ff00'),
    (4, '\xffffffffff'), (5, raw_key_of('pass')), (6, raw_key_of('pass')), (7, 'SECRE');
SELECT id, textcrypt_decrypt_with_key(key, textcrypt_encrypt_with_key(key, 'row ' || id)) AS text,
       textcrypt_encrypt_with_key(key, 'row') AS form,
       textcrypt_encrypt_with_key(key, 'row') = textcrypt_encrypt('pass', 'row') AS as_pass
FROM keyed ORDER BY id;

-- NULL in any argument, NULL out (a NULL before a key of a wrong size).
SELECT name, result IS NULL AS is_null
FROM (VALUES
    ('encrypt', textcrypt_encrypt_with_key(NULL, 'a')),
    ('encrypt', textcrypt_encrypt_with_key('\x0102030405', NULL)),
    ('decrypt', textcrypt_decrypt_with_key(NULL, 'AA==')),
    ('decrypt', textcrypt_decrypt_with_key('\x0102030405', NULL)),
    ('try_decrypt', textcrypt_try_decrypt_with_key(NULL, 'AA==')),
    ('try_decrypt', textcrypt_try_decrypt_with_key('\x01', NULL)),
    ('rekey', textcrypt_rekey_with_key(NULL, 'b', 'AA==')),
    ('rekey', textcrypt_rekey_with_key('\x0102030405', NULL, 'AA==')),
    ('rekey', textcrypt_rekey_with_key('\x0102030405', 'b', NULL))) AS t(name, result);

-- A key of another size, as a client sees it.
SELECT textcrypt_decrypt_with_key('\x01020304', 'Ri5FiPq+');
\echo :LAST_ERROR_SQLSTATE

-- The errors, and that none shows the key or the text: error_of (of errors)
-- looks for $1, $2 and $2 in hex, and the keys here are made of $1's bytes
-- (of 5 bytes, a key, but not the one of the forms, which is that of the pass
-- phrase $1).
SELECT name, error_of(query, 'Sesam', 'Ali Baba''s cave')
FROM (VALUES
    ('decrypt, wrong key',
     'SELECT textcrypt_decrypt_with_key(convert_to($1, ''UTF8''), textcrypt_encrypt($1, $2))'),
    ('decrypt, damaged form',
     'SELECT textcrypt_decrypt_with_key(raw_key_of(convert_to($1, ''UTF8'')),
                                        left(textcrypt_encrypt($1, $2), -4) || ''AAAA'')'),
    ('decrypt, key of 4 bytes',
     'SELECT textcrypt_decrypt_with_key(substr(convert_to($1, ''UTF8''), 1, 4),
                                        textcrypt_encrypt($1, $2))'),
    ('decrypt, key of 6 bytes',
     'SELECT textcrypt_decrypt_with_key(convert_to($1 || ''!'', ''UTF8''),
                                        textcrypt_encrypt($1, $2))'),
    ('try_decrypt, key of no bytes',
     'SELECT textcrypt_try_decrypt_with_key(''\x'', textcrypt_encrypt($1, $2))'),
    ('encrypt, key of 10 bytes',
     'SELECT textcrypt_encrypt_with_key(convert_to($1 || $1, ''UTF8''), $2)'),
    ('rekey, wrong key',
     'SELECT textcrypt_rekey_with_key(convert_to($1, ''UTF8''), ''new'', textcrypt_encrypt($1, $2))'),
    ('rekey, key of 6 bytes',
     'SELECT textcrypt_rekey_with_key(convert_to($1 || ''!'', ''UTF8''), ''new'',
                                      textcrypt_encrypt($1, $2))'),
    ('decrypt, text not UTF-8',
     'SELECT textcrypt_decrypt_with_key(raw_key_of(convert_to($1, ''UTF8'')),
                                        textcrypt_encrypt_bytes(convert_to($1, ''UTF8''),
                                                                convert_to($2, ''UTF8'') || ''\xff''))'))
    AS t(name, query);

-- try_decrypt_with_key on errors' damaged rows, under the raw key of their
-- pass phrase: NULL where try_decrypt gives NULL.
SELECT id, textcrypt_try_decrypt_with_key(raw_key_of('pass'), form) AS text
FROM stored ORDER BY id;
