-- The functions against text_to_crypto: the compatibility vectors made by the
-- platform's own cryptography service (tests/data/compat.tsv), and random
-- pairs encrypted by the shared library's text_to_crypto.
CREATE EXTENSION textcrypt;

-- Every function immutable (reseal volatile: a new file key every call),
-- strict and parallel safe, with its signature.
SELECT p.oid::regprocedure AS function, p.prorettype::regtype AS returns,
       p.provolatile AS volatility, p.proisstrict AS strict, p.proparallel AS parallel
FROM pg_proc p
JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'textcrypt'
ORDER BY 1::text;

-- The text of `bytes` in UTF-8, or NULL when they are no UTF-8.
CREATE FUNCTION utf8_or_null(bytes bytea) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
    RETURN convert_from(bytes, 'UTF8');
EXCEPTION WHEN character_not_in_repertoire THEN
    RETURN NULL;
END $$;

\getenv compat_path TEXTCRYPT_COMPAT
CREATE TABLE compat AS
SELECT n AS line, decode(f[1], 'hex') AS pass, decode(f[2], 'hex') AS plain,
       convert_from(decode(f[3], 'hex'), 'UTF8') AS form
FROM regexp_split_to_table(pg_read_file(:'compat_path'), E'\n') WITH ORDINALITY AS l(line, n),
     string_to_array(line, E'\t') AS f
WHERE line <> '' AND line NOT LIKE '#%';

-- Each vector both ways through the byte functions, and through the text
-- functions where its pass phrase and text are UTF-8.
SELECT line,
       textcrypt_encrypt_bytes(pass, plain) = form AS encrypts,
       textcrypt_decrypt_bytes(pass, form) = plain AS decrypts,
       textcrypt_try_decrypt_bytes(pass, form) = plain AS try_decrypts,
       CASE WHEN utf8_or_null(pass) IS NULL OR utf8_or_null(plain) IS NULL THEN 'not UTF-8'
            WHEN textcrypt_encrypt(utf8_or_null(pass), utf8_or_null(plain)) = form
             AND textcrypt_decrypt(utf8_or_null(pass), form) = utf8_or_null(plain)
             AND textcrypt_try_decrypt(utf8_or_null(pass), form) = utf8_or_null(plain)
            THEN 'same' ELSE 'DIFFERS' END AS as_text
FROM compat ORDER BY line;

\getenv pairs_path TEXTCRYPT_PAIRS
CREATE TABLE pairs AS
SELECT f[1] AS kind, decode(f[2], 'hex') AS pass, decode(f[3], 'hex') AS plain,
       convert_from(decode(f[4], 'hex'), 'UTF8') AS form
FROM regexp_split_to_table(pg_read_file(:'pairs_path'), E'\n') AS line,
     string_to_array(line, E'\t') AS f
WHERE line <> '';
SELECT kind, count(*) AS pairs, count(*) FILTER (WHERE length(plain) > 56) > 0 AS some_of_many_lines
FROM pairs GROUP BY kind ORDER BY kind;

-- Pairs on which a function differs from text_to_crypto: none.
SELECT kind, encode(pass, 'hex') AS pass, encode(plain, 'hex') AS plain
FROM pairs
WHERE textcrypt_encrypt_bytes(pass, plain) IS DISTINCT FROM form
   OR textcrypt_decrypt_bytes(pass, form) IS DISTINCT FROM plain
   OR (kind = 'ascii'
       AND (textcrypt_encrypt(convert_from(pass, 'UTF8'), convert_from(plain, 'UTF8'))
                IS DISTINCT FROM form
            OR textcrypt_decrypt(convert_from(pass, 'UTF8'), form)
                IS DISTINCT FROM convert_from(plain, 'UTF8')));

-- The forms of texts of 55, 56 and 57 bytes, 56, 57 and 58 with their NUL:
-- short of a line, a full line and its CR LF, and a second line.
SELECT n, replace(replace(textcrypt_encrypt('pass', repeat('a', n)), E'\r', '\r'), E'\n', '\n')
    AS form
FROM (VALUES (55), (56), (57)) AS t(n);

-- A text in Windows code page 1252 from its bytes, read back as text.
SELECT convert_from(textcrypt_decrypt_bytes(convert_to('clé', 'WIN1252'),
                                            textcrypt_encrypt_bytes(convert_to('clé', 'WIN1252'),
                                                                    convert_to('Grüße', 'WIN1252'))),
                    'WIN1252') AS text;
