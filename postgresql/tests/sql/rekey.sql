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
