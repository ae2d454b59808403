-- reseal: each form's text sealed as an age file, opened by age (Debian's
-- age -d) with the identity of its recipient and refused with another's.
\set archive 'age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj'
\set other 'age1zvdwrxx48l9k8ve2u2h68qqw4sw4acaz7mwlnem0rjd9h3uk5dpqzjs6kr'
\getenv age_dir TEXTCRYPT_AGE_DIR
\set sealed :age_dir/sealed.b64

CREATE TABLE sealed_accounts(id int PRIMARY KEY, pw text, pw_age bytea);
INSERT INTO sealed_accounts(id, pw) VALUES
    (1, textcrypt_encrypt('old pass', 'first')),
    (2, textcrypt_encrypt('old pass', 'first')),
    (3, textcrypt_encrypt('old pass', 'café')),
    (4, textcrypt_encrypt('old pass', '')),
    (5, textcrypt_encrypt('old pass', repeat('long ', 20000))),
    (6, textcrypt_encrypt_with_key('\x1a1dc91c90', 'under the raw key of "pass"')),
    (7, NULL);
-- A recipients file's text: a comment, CR LF, a blank line, both recipients.
UPDATE sealed_accounts
SET pw_age = CASE WHEN id = 6
                  THEN textcrypt_reseal_with_key('\x1a1dc91c90', :'archive', pw)
                  ELSE textcrypt_reseal('old pass',
                                        E'# the archive\r\n' || :'archive' || E'\r\n\r\n', pw) END;
SELECT id, length(pw_age) > 0 AS sealed, position('first' IN encode(pw_age, 'escape')) AS clear
FROM sealed_accounts ORDER BY id;
SELECT count(*) AS files, count(DISTINCT pw_age) AS distinct_files FROM sealed_accounts;

\t on
\a
\o :sealed
SELECT id || ' ' || translate(encode(pw_age, 'base64'), E'\n', '')
FROM sealed_accounts WHERE pw_age IS NOT NULL ORDER BY id;
\o
\t off
\a
\! cd "$TEXTCRYPT_AGE_DIR" && while read -r id b64; do echo "$b64" | base64 -d >"$id.age" && echo "$id: $(age -d -i archive.key "$id.age" | head -c 40) / $(age -d -i other.key "$id.age" 2>/dev/null && echo opened || echo refused)"; done <sealed.b64

-- Several recipients: each one opens the file; the recipients are parsed
-- again when a row brings others. The pass phrase of a pass-phrase file.
\o :sealed
\t on
\a
SELECT r.id || ' ' || translate(encode(textcrypt_reseal(
           textcrypt_pass_phrase_file(E'old pass\n'::bytea), r.recipients, a.pw), 'base64'),
       E'\n', '')
FROM sealed_accounts a,
     (VALUES (8, :'other' || E'\n' || :'archive'), (9, :'other'), (10, :'archive'))
         AS r(id, recipients)
WHERE a.id = 1 ORDER BY r.id;
\o
\t off
\a
\! cd "$TEXTCRYPT_AGE_DIR" && while read -r id b64; do echo "$b64" | base64 -d >"$id.age" && for key in archive other; do echo "$id: $key $(age -d -i $key.key "$id.age" 2>/dev/null || echo refused)"; done; done <sealed.b64

-- Volatile (functions.sql): a new file key each call, never folded into one.
SELECT count(DISTINCT textcrypt_reseal('k', :'archive', textcrypt_encrypt('k', 'same')))
FROM generate_series(1, 5);

-- Failures: as textcrypt_decrypt fails for the form, and a refused
-- recipient in the library's words, never quoted.
\set VERBOSITY default
SELECT textcrypt_reseal('wrong', :'archive', textcrypt_encrypt('right', 'secret'));
SELECT textcrypt_reseal('right', :'archive', '');
SELECT textcrypt_reseal_with_key('\x1a1dc9', :'archive', 'Ri5FiPq+');
SELECT textcrypt_reseal('pass', 'age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwx', 'Ri5FiPq+');
SELECT textcrypt_reseal('pass', 'agf1zvdwrxx48l9k8ve2u2h68qqw4sw4acaz7mwlnem0rjd9h3uk5dpq20f4cg', 'Ri5FiPq+');
SELECT textcrypt_reseal('pass', 'age1zvdwrxx48l9k8ve2u2h68qqw4sw4acaz7mwlnem0rjd9h3uk5vpy06m2', 'Ri5FiPq+');
SELECT textcrypt_reseal('pass', :'archive' || E'\nssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHsKLqeplhpW+uObz5dvMgjz1OxfM/XXUB+VHtZ6isGN', 'Ri5FiPq+');
SELECT textcrypt_reseal('pass', 'age1yubikey1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0jqmenk29', 'Ri5FiPq+');
SELECT textcrypt_reseal('pass', E'# nothing\n', 'Ri5FiPq+');
SELECT textcrypt_reseal('pass', :'archive', NULL) IS NULL AS null_form;
-- For data to stay readable in SQL, pgcrypto's OpenPGP instead, in one
-- UPDATE as the README shows it: pgp_pub_encrypt under a public key (a
-- throwaway test key, tests/pgp_test_public.asc), opened by its secret key.
CREATE EXTENSION pgcrypto;
\set pgp_public `cat "$TEXTCRYPT_TESTS_DIR/pgp_test_public.asc"`
\set pgp_secret `cat "$TEXTCRYPT_TESTS_DIR/pgp_test_secret.asc"`
ALTER TABLE sealed_accounts ADD COLUMN pw_pgp bytea;
UPDATE sealed_accounts
SET pw_pgp = pgp_pub_encrypt(textcrypt_decrypt('old pass', pw), dearmor(:'pgp_public'))
WHERE id BETWEEN 1 AND 5;
SELECT id, left(pgp_pub_decrypt(pw_pgp, dearmor(:'pgp_secret')), 12) AS text,
       position('first' IN encode(pw_pgp, 'escape')) AS clear
FROM sealed_accounts WHERE id BETWEEN 1 AND 5 ORDER BY id;
DROP EXTENSION pgcrypto;
DROP TABLE sealed_accounts;
