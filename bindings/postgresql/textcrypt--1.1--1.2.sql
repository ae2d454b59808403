-- textcrypt 1.2: the functions under a raw key instead of a pass phrase, for
-- forms whose pass phrase is lost and whose key was found (textcrypt
-- recover). A raw key is a bytea of 5 bytes, the first 5 of the pass phrase's
-- MD5 hash; any other size raises 22023. (CREATE EXTENSION textcrypt installs
-- 1.0, then 1.1 and this; a database with 1.0 reaches it through 1.1.)
\echo Use "ALTER EXTENSION textcrypt UPDATE TO '1.2'" to load this file. \quit

CREATE FUNCTION textcrypt_encrypt_with_key(key bytea, plain text) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_encrypt_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_encrypt_with_key(bytea, text) IS
'the ciphertext text form of a text under a raw key (5 bytes)';

CREATE FUNCTION textcrypt_decrypt_with_key(key bytea, form text) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_decrypt_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_decrypt_with_key(bytea, text) IS
'the text of a ciphertext text form under a raw key; raises 22023 for a wrong key or a damaged form';

CREATE FUNCTION textcrypt_try_decrypt_with_key(key bytea, form text) RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_try_decrypt_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_try_decrypt_with_key(bytea, text) IS
'the text of a ciphertext text form under a raw key, or NULL where textcrypt_decrypt_with_key would raise for it';

CREATE FUNCTION textcrypt_rekey_with_key(key bytea, new_pass_phrase text, form text)
RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_rekey_with_key'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_rekey_with_key(bytea, text, text) IS
'a ciphertext text form decrypted under a raw key and encrypted under a new pass phrase';
