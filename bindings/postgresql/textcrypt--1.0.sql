-- textcrypt 1.0: the ciphertext text forms of text_to_crypto, in SQL.
\echo Use "CREATE EXTENSION textcrypt" to load this file. \quit

-- Every function is IMMUTABLE (a result depends on its arguments alone: the
-- cipher has no salt and no state), STRICT (NULL in, NULL out) and PARALLEL
-- SAFE, so that parallel workers and the nodes of a distributed engine may run
-- it. Each keeps the key schedule of the last pass phrase it saw at its call
-- site for the rest of the query.

CREATE FUNCTION textcrypt_encrypt(pass_phrase text, plain text) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_encrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_encrypt(text, text) IS
'the ciphertext text form of a text under a pass phrase, as text_to_crypto writes it';

CREATE FUNCTION textcrypt_decrypt(pass_phrase text, form text) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_decrypt(text, text) IS
'the text of a ciphertext text form; raises 22023 for a wrong pass phrase or a damaged form';

CREATE FUNCTION textcrypt_try_decrypt(pass_phrase text, form text) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_try_decrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_try_decrypt(text, text) IS
'the text of a ciphertext text form, or NULL where textcrypt_decrypt would raise for it';

CREATE FUNCTION textcrypt_rekey(old_pass_phrase text, new_pass_phrase text, form text)
RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_rekey'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_rekey(text, text, text) IS
'a ciphertext text form decrypted under the old pass phrase and encrypted under the new';

-- The byte variants, for texts and pass phrases in another encoding than the
-- database's (an ANSI code page of Windows programs, say).
CREATE FUNCTION textcrypt_encrypt_bytes(pass_phrase bytea, plain bytea) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_encrypt'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_encrypt_bytes(bytea, bytea) IS
'the ciphertext text form of the bytes of a text under the bytes of a pass phrase';

CREATE FUNCTION textcrypt_decrypt_bytes(pass_phrase bytea, form text) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_decrypt_bytes'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_decrypt_bytes(bytea, text) IS
'the bytes of the text of a ciphertext text form; raises 22023 for a wrong pass phrase or a damaged form';

CREATE FUNCTION textcrypt_try_decrypt_bytes(pass_phrase bytea, form text) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_try_decrypt_bytes'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_try_decrypt_bytes(bytea, text) IS
'the bytes of the text of a ciphertext text form, or NULL for a wrong pass phrase or a damaged form';
