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

-- The byte variants under a raw key (1.3): every vector both ways under the
-- raw key of its pass phrase, its text in whatever encoding it is, and the
-- same rekeyed form as its pass phrase gives; the vectors each function
-- gets wrong, counted.
SELECT count(*) AS vectors,
       count(*) FILTER (WHERE textcrypt_encrypt_bytes_with_key(raw_key_of(pass), plain)
                              IS DISTINCT FROM form) AS encrypt_wrong,
       count(*) FILTER (WHERE textcrypt_decrypt_bytes_with_key(raw_key_of(pass), form)
                              IS DISTINCT FROM plain) AS decrypt_wrong,
       count(*) FILTER (WHERE textcrypt_try_decrypt_bytes_with_key(raw_key_of(pass), form)
                              IS DISTINCT FROM plain) AS try_decrypt_wrong,
       count(*) FILTER (WHERE textcrypt_rekey_bytes_with_key(raw_key_of(pass), 'new', form)
                              IS DISTINCT FROM textcrypt_rekey_bytes(pass, 'new', form))
           AS rekey_wrong
FROM compat;

-- A text in Windows code page 1252 whose pass phrase is lost, read under its
-- key and rekeyed; a wrong key, a key of another size, NULLs.
CREATE TABLE cp1252 AS
SELECT textcrypt_encrypt_bytes('lost', convert_to('Grüße', 'WIN1252')) AS form;
SELECT convert_from(textcrypt_decrypt_bytes_with_key(raw_key_of('lost'), form), 'WIN1252')
           AS text,
       convert_from(textcrypt_decrypt_bytes('new',
                        textcrypt_rekey_bytes_with_key(raw_key_of('lost'), 'new', form)),
                    'WIN1252') AS rekeyed,
       textcrypt_try_decrypt_bytes_with_key(raw_key_of('other'), form) AS wrong_key
FROM cp1252;
SELECT textcrypt_decrypt_bytes_with_key(raw_key_of('other'), form) FROM cp1252;
SELECT textcrypt_decrypt_bytes_with_key('\x01020304', form) FROM cp1252;
SELECT textcrypt_encrypt_bytes_with_key(NULL, 'a') IS NULL AS encrypt,
       textcrypt_decrypt_bytes_with_key('\x0102030405', NULL) IS NULL AS decrypt,
       textcrypt_try_decrypt_bytes_with_key(NULL, 'AA==') IS NULL AS try_decrypt,
       textcrypt_rekey_bytes_with_key('\x0102030405', NULL, 'AA==') IS NULL AS rekey;

-- The hints: a text not in the database's encoding names the byte function
-- of what it was decrypted under; a key pasted as textcrypt recover prints it
-- (10 characters, hex digits) points at decode(), without showing the key.
CREATE FUNCTION hint_of(query text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    hint text;
BEGIN
    EXECUTE query;
    RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS hint = PG_EXCEPTION_HINT;
    RETURN hint;
END $$;
SELECT name, hint_of(query)
FROM (VALUES
    ('pass phrase', 'SELECT textcrypt_decrypt(''lost'', form) FROM cp1252'),
    ('key', 'SELECT textcrypt_decrypt_with_key(raw_key_of(''lost''), form) FROM cp1252'),
    ('key as hex digits', 'SELECT textcrypt_decrypt_with_key(''1769bce8db'', form) FROM cp1252'))
    AS t(name, query);
