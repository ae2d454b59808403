-- textcrypt 1.3: the byte variants under a raw key, for texts in another
-- encoding than the database's (an ANSI code page of Windows programs, say)
-- whose pass phrase is lost: textcrypt_decrypt_with_key gives only text valid
-- in the database, and textcrypt_decrypt_bytes needs the pass phrase; and
-- reseal, the forms' texts sealed as age files. (CREATE
-- EXTENSION textcrypt installs 1.0, then each update up to this one.)
\echo Use "ALTER EXTENSION textcrypt UPDATE TO '1.3'" to load this file. \quit

CREATE FUNCTION textcrypt_encrypt_bytes_with_key(key bytea, plain bytea) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_encrypt_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_encrypt_bytes_with_key(bytea, bytea) IS
'the ciphertext text form of the bytes of a text under a raw key (5 bytes)';

CREATE FUNCTION textcrypt_decrypt_bytes_with_key(key bytea, form text) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_decrypt_bytes_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_decrypt_bytes_with_key(bytea, text) IS
'the bytes of the text of a ciphertext text form under a raw key; raises 22023 for a wrong key or a damaged form';

CREATE FUNCTION textcrypt_try_decrypt_bytes_with_key(key bytea, form text) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_try_decrypt_bytes_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_try_decrypt_bytes_with_key(bytea, text) IS
'the bytes of the text of a ciphertext text form under a raw key, or NULL for a wrong key or a damaged form';

CREATE FUNCTION textcrypt_rekey_bytes_with_key(key bytea, new_pass_phrase bytea, form text)
RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_rekey_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_rekey_bytes_with_key(bytea, bytea, text) IS
'a ciphertext text form decrypted under a raw key and encrypted under the bytes of a new pass phrase';

-- The way out of the format: a form's text sealed as an age file
-- (age-encryption.org/v1) for X25519 recipients, a recipients file's text
-- (one age1... a line). VOLATILE: a new random file key every call.
CREATE FUNCTION textcrypt_reseal(pass_phrase text, recipients text, form text) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_reseal'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_reseal(text, text, text) IS
'the text of a ciphertext text form sealed as an age file for the recipients (age1... lines); raises 22023 for a wrong pass phrase, a damaged form or a refused recipient';

CREATE FUNCTION textcrypt_reseal(pass_phrase bytea, recipients text, form text) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_reseal'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_reseal(bytea, text, text) IS
'the text of a ciphertext text form under the bytes of a pass phrase (textcrypt_pass_phrase_file) sealed as an age file for the recipients';

CREATE FUNCTION textcrypt_reseal_with_key(key bytea, recipients text, form text) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_reseal_with_key'
LANGUAGE C VOLATILE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_reseal_with_key(bytea, text, text) IS
'the text of a ciphertext text form under a raw key (5 bytes) sealed as an age file for the recipients';
