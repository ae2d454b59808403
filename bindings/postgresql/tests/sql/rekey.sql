-- Rekeying in place, and pass phrases that change from row to row: each call
-- site keeps the key of the last pass phrase it saw and must make another for
-- a new one.
CREATE TABLE accounts (id int PRIMARY KEY, owner_pass text, pw text);
INSERT INTO accounts
SELECT i, pass, textcrypt_encrypt(pass, 'secret ' || i)
FROM generate_series(1, 42) AS i,
     -- Row after row: "ba", "abc", "abd", "", "b", "ab", "ba", ...
     LATERAL (SELECT (ARRAY['ab', 'ba', 'abc', 'abd', '', 'b'])[1 + i % 6] AS pass) AS p;

-- Decrypted under each row's own pass phrase, in two orders.
SELECT count(*) FILTER (WHERE textcrypt_decrypt(owner_pass, pw) = 'secret ' || id) AS by_id,
       count(*) FILTER (WHERE textcrypt_decrypt_bytes(convert_to(owner_pass, 'UTF8'), pw)
                              = convert_to('secret ' || id, 'UTF8')) AS by_id_as_bytes
FROM accounts;
SELECT string_agg(textcrypt_decrypt(owner_pass, pw), ',' ORDER BY owner_pass, id) = string_agg(
           'secret ' || id, ',' ORDER BY owner_pass, id) AS grouped_by_pass_phrase
FROM accounts;
-- Under the pass phrase of the row before, no row decrypts.
SELECT count(textcrypt_try_decrypt(before, pw)) AS decrypted
FROM (SELECT pw, lag(owner_pass) OVER (ORDER BY id) AS before FROM accounts) AS a;

-- The rows under "ab" rekeyed in place to "new"; the others untouched.
UPDATE accounts SET pw = textcrypt_rekey('ab', 'new', pw)
WHERE textcrypt_try_decrypt('ab', pw) IS NOT NULL;
SELECT owner_pass,
       count(*) FILTER (WHERE textcrypt_decrypt(CASE owner_pass WHEN 'ab' THEN 'new'
                                                ELSE owner_pass END, pw) = 'secret ' || id)
           AS decrypt,
       count(*) FILTER (WHERE textcrypt_try_decrypt('ab', pw) IS NOT NULL) AS still_under_ab
FROM accounts GROUP BY owner_pass ORDER BY owner_pass;

-- Rekeyed row by row under pass phrases from the rows, old and new changing
-- independently: each form equals the one encrypt makes under the new one.
UPDATE accounts SET pw = textcrypt_rekey(CASE owner_pass WHEN 'ab' THEN 'new' ELSE owner_pass END,
                                         owner_pass || id % 2, pw);
SELECT count(*) FILTER (WHERE pw = textcrypt_encrypt(owner_pass || id % 2, 'secret ' || id))
    AS rekeyed
FROM accounts;

-- A text in another encoding keeps its bytes; the same pass phrase twice
-- gives the same form; a wrong old pass phrase fails.
SELECT textcrypt_decrypt_bytes('new', textcrypt_rekey('old', 'new',
           textcrypt_encrypt_bytes('old', '\x4772fc20c3a9'))) AS bytes,
       textcrypt_rekey('same', 'same', textcrypt_encrypt('same', 'text'))
           = textcrypt_encrypt('same', 'text') AS unchanged;
SELECT textcrypt_rekey('wrong', 'new', textcrypt_encrypt('old', 'text'));

-- The byte variant, under pass phrases in Windows-1252.
SELECT textcrypt_decrypt_bytes(convert_to('clé neuve', 'WIN1252'),
           textcrypt_rekey_bytes(convert_to('clé', 'WIN1252'), convert_to('clé neuve', 'WIN1252'),
                                 textcrypt_encrypt_bytes(convert_to('clé', 'WIN1252'),
                                                         '\x4772fc'))) AS bytes;

-- Pass-phrase files read as the tool reads them: the first line without the
-- LF that ends it and one CR before that; a file without a LF whole.
CREATE FUNCTION shown(bytes bytea) RETURNS text LANGUAGE sql IMMUTABLE
RETURN '"' || replace(replace(convert_from(bytes, 'UTF8'), E'\r', '\r'), E'\n', '\n') || '"';
SELECT shown(contents) AS contents, shown(textcrypt_pass_phrase_file(contents)) AS pass_phrase
FROM (VALUES ('pass'::bytea), (E'pass\n'), (E'pass\r\n'), (E'pass\r\r\n'), (E'pass\r'),
             (E'pass\nsecond line\n'), (E'pass\n\n'), (E' pass \t\n'), (E'\n'), (E'\r\n'))
    AS t(contents);
-- An empty file, and NULL (pg_read_binary_file's for a missing file), refused.
SELECT textcrypt_pass_phrase_file('');
\echo :LAST_ERROR_SQLSTATE
SELECT textcrypt_pass_phrase_file(NULL);
\echo :LAST_ERROR_SQLSTATE

-- The README's rekey from psql, over pass-phrase files made with echo (LF)
-- and printf (CR LF, as a Windows editor writes): psql reads them as Base64,
-- so that their bytes arrive as they are, and textcrypt_pass_phrase_file
-- takes each pass phrase out as the tool does.
CREATE TABLE vault (id int, pw text);
INSERT INTO vault VALUES (1, textcrypt_encrypt('old pass phrase', 'first')),
                         (2, textcrypt_encrypt('old pass phrase', 'second'));
\set old `base64 -w0 "$TEXTCRYPT_PASS_DIR/old.pass"`
\set new `base64 -w0 "$TEXTCRYPT_PASS_DIR/new.pass"`
UPDATE vault SET pw = textcrypt_rekey_bytes(textcrypt_pass_phrase_file(decode(:'old', 'base64')),
                                            textcrypt_pass_phrase_file(decode(:'new', 'base64')),
                                            pw);
SELECT id, textcrypt_decrypt('new pass phrase', pw) AS text FROM vault ORDER BY id;
