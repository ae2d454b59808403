-- textcrypt 1.1: the rekey of the byte variants, and pass-phrase files read as
-- the tool reads them. (CREATE EXTENSION textcrypt installs 1.0 and this.)
\echo Use "ALTER EXTENSION textcrypt UPDATE TO '1.1'" to load this file. \quit

CREATE FUNCTION textcrypt_rekey_bytes(old_pass_phrase bytea, new_pass_phrase bytea, form text)
RETURNS text
AS 'MODULE_PATHNAME', 'textcrypt_rekey'
LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_rekey_bytes(bytea, bytea, text) IS
'a ciphertext text form decrypted under the bytes of the old pass phrase and encrypted under those of the new';

-- Not STRICT: NULL raises (a file that could not be read), as an empty file
-- does; a rekey under a NULL pass phrase would set every form to NULL.
CREATE FUNCTION textcrypt_pass_phrase_file(contents bytea) RETURNS bytea
AS 'MODULE_PATHNAME', 'textcrypt_pass_phrase_file'
LANGUAGE C IMMUTABLE CALLED ON NULL INPUT PARALLEL SAFE;
COMMENT ON FUNCTION textcrypt_pass_phrase_file(bytea) IS
'the pass phrase of a pass-phrase file: its first line without the LF or CR LF, as the tool reads it';
