-- NULLs, errors and what error texts show.
\pset null '(null)'
\set SHOW_CONTEXT always

-- NULL in any argument, NULL out.
SELECT name, result IS NULL AS is_null
FROM (VALUES
    ('encrypt', textcrypt_encrypt(NULL, 'a')), ('encrypt', textcrypt_encrypt('a', NULL)),
    ('decrypt', textcrypt_decrypt(NULL, 'AA==')), ('decrypt', textcrypt_decrypt('a', NULL)),
    ('try_decrypt', textcrypt_try_decrypt(NULL, 'AA==')),
    ('try_decrypt', textcrypt_try_decrypt('a', NULL)),
    ('rekey', textcrypt_rekey(NULL, 'b', 'AA==')), ('rekey', textcrypt_rekey('a', NULL, 'AA==')),
    ('rekey', textcrypt_rekey('a', 'b', NULL)),
    ('encrypt_bytes', textcrypt_encrypt_bytes(NULL, 'a')),
    ('encrypt_bytes', textcrypt_encrypt_bytes('a', NULL)),
    ('decrypt_bytes', textcrypt_decrypt_bytes(NULL, 'AA==')::text),
    ('decrypt_bytes', textcrypt_decrypt_bytes('a', NULL)::text),
    ('try_decrypt_bytes', textcrypt_try_decrypt_bytes(NULL, 'AA==')::text),
    ('try_decrypt_bytes', textcrypt_try_decrypt_bytes('a', NULL)::text)) AS t(name, result);

-- A wrong pass phrase, as a client sees it.
SELECT textcrypt_decrypt('not the pass phrase', textcrypt_encrypt('pass phrase', 'the text'));
\echo :LAST_ERROR_SQLSTATE
-- Decrypted bytes that are no UTF-8: the encoding error, with a hint.
SELECT textcrypt_decrypt('pass', textcrypt_encrypt_bytes('pass', '\x47e9'));
\echo :LAST_ERROR_SQLSTATE

-- The error of `query` run with the secret pass phrase and text as its
-- parameters $1 and $2, and whether its message, detail, hint or context shows
-- either.
CREATE FUNCTION error_of(query text, pass_phrase text, plain text) RETURNS text
LANGUAGE plpgsql AS $$
DECLARE
    state text;
    message text;
    detail text;
    hint text;
    context text;
    whole text;
BEGIN
    EXECUTE query USING pass_phrase, plain;
    RETURN 'no error';
EXCEPTION WHEN OTHERS THEN
    GET STACKED DIAGNOSTICS state = RETURNED_SQLSTATE, message = MESSAGE_TEXT,
        detail = PG_EXCEPTION_DETAIL, hint = PG_EXCEPTION_HINT, context = PG_EXCEPTION_CONTEXT;
    whole = concat_ws(' ', message, detail, hint, context);
    RETURN state || ': ' || message ||
        CASE WHEN strpos(whole, pass_phrase) > 0 OR strpos(whole, plain) > 0
                  OR strpos(whole, encode(convert_to(plain, 'UTF8'), 'hex')) > 0
             THEN ' -- SHOWS A SECRET' ELSE '' END;
END $$;

SELECT name, error_of(query, 'Sesame, open', 'Ali Baba''s cave')
FROM (VALUES
    ('decrypt, wrong pass phrase',
     'SELECT textcrypt_decrypt($1 || ''!'', textcrypt_encrypt($1, $2))'),
    ('decrypt, damaged form',
     'SELECT textcrypt_decrypt($1, left(textcrypt_encrypt($1, $2), -4) || ''AAAA'')'),
    ('decrypt, form of no text',
     'SELECT textcrypt_decrypt($1, ''not Base64 at all'')'),
    ('decrypt, empty form', 'SELECT textcrypt_decrypt($1, '''')'),
    ('decrypt, text not UTF-8',
     'SELECT textcrypt_decrypt($1, textcrypt_encrypt_bytes(convert_to($1, ''UTF8''),
                                  convert_to($2, ''UTF8'') || ''\xff''::bytea))'),
    ('rekey, wrong old pass phrase',
     'SELECT textcrypt_rekey($1 || ''!'', ''new'', textcrypt_encrypt($1, $2))'),
    ('decrypt_bytes, wrong pass phrase',
     'SELECT textcrypt_decrypt_bytes(convert_to($1 || ''!'', ''UTF8''), textcrypt_encrypt($1, $2))'),
    ('encrypt_bytes, zero byte in the pass phrase',
     'SELECT textcrypt_encrypt_bytes(convert_to($1, ''UTF8'') || ''\x00''::bytea,
                                     convert_to($2, ''UTF8''))'),
    ('encrypt_bytes, zero byte in the text',
     'SELECT textcrypt_encrypt_bytes(convert_to($1, ''UTF8''),
                                     ''\x00''::bytea || convert_to($2, ''UTF8''))'),
    ('decrypt_bytes, zero byte in the pass phrase',
     'SELECT textcrypt_decrypt_bytes(''\x00''::bytea || convert_to($1, ''UTF8''),
                                     textcrypt_encrypt($1, $2))'),
    ('try_decrypt_bytes, zero byte in the pass phrase',
     'SELECT textcrypt_try_decrypt_bytes(''\x0000''::bytea, textcrypt_encrypt($1, $2))'))
    AS t(name, query);

-- try_decrypt on damaged rows: NULL for each but 1, the sound one, and 4,
-- whose damage the format cannot see (a changed byte of a stream cipher
-- changes that byte of the text alone). 7 is a text in another encoding:
-- NULL as text, its bytes as bytes.
CREATE TABLE stored (id int, form text);
INSERT INTO stored VALUES
    (1, textcrypt_encrypt('pass', 'sound')),
    (2, textcrypt_encrypt('other pass', 'under another pass phrase')),
    (3, left(textcrypt_encrypt('pass', 'cut short'), 8)),
    (4, 'Zm9v' || substr(textcrypt_encrypt('pass', 'first bytes changed'), 5)),
    (5, textcrypt_encrypt('pass', 'text') || 'AAAA'),
    (6, ''),
    (7, textcrypt_encrypt_bytes('pass', '\x4772fc20c3a9'));
SELECT id, textcrypt_try_decrypt('pass', form) AS text,
       textcrypt_try_decrypt_bytes('pass', form) AS bytes
FROM stored ORDER BY id;
SELECT id FROM stored WHERE textcrypt_try_decrypt('pass', form) IS NULL ORDER BY id;
