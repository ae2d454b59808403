-- Each earlier version updated in place, as on a server where it was
-- installed: the same functions as a new installation of the latest (1.0
-- goes through 1.1 and 1.2).
CREATE VIEW textcrypt_functions AS
SELECT p.oid::regprocedure::text AS function, p.prorettype::regtype::text AS returns,
       p.provolatile, p.proisstrict, p.proparallel, p.prosrc,
       obj_description(p.oid, 'pg_proc') AS comment
FROM pg_proc p
JOIN pg_depend d ON d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e'
JOIN pg_extension e ON e.oid = d.refobjid AND e.extname = 'textcrypt';
CREATE TABLE fresh_functions AS TABLE textcrypt_functions;
SELECT extversion FROM pg_extension WHERE extname = 'textcrypt';
CREATE VIEW differences AS
SELECT (SELECT count(*) FROM fresh_functions) AS functions,
       (SELECT count(*) FROM (TABLE textcrypt_functions EXCEPT ALL TABLE fresh_functions) AS d)
     + (SELECT count(*) FROM (TABLE fresh_functions EXCEPT ALL TABLE textcrypt_functions) AS d)
           AS differences;

DROP EXTENSION textcrypt;
CREATE EXTENSION textcrypt VERSION '1.0';
SELECT extversion FROM pg_extension WHERE extname = 'textcrypt';
SELECT textcrypt_rekey_bytes('pass', 'new', 'Ri5FiPq+');
ALTER EXTENSION textcrypt UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'textcrypt';
TABLE differences;
SELECT textcrypt_decrypt('new', textcrypt_rekey_bytes('pass', 'new', 'Ri5FiPq+')) AS text;

DROP EXTENSION textcrypt;
CREATE EXTENSION textcrypt VERSION '1.1';
SELECT textcrypt_decrypt_with_key('\x1a1dc91c90', 'Ri5FiPq+');
ALTER EXTENSION textcrypt UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'textcrypt';
TABLE differences;
-- 1a1dc91c90 is the raw key of "pass" (md5).
SELECT textcrypt_decrypt_with_key('\x1a1dc91c90', 'Ri5FiPq+') AS text;

DROP EXTENSION textcrypt;
CREATE EXTENSION textcrypt VERSION '1.2';
SELECT textcrypt_decrypt_bytes_with_key('\x1a1dc91c90', 'Ri5FiPq+');
ALTER EXTENSION textcrypt UPDATE;
SELECT extversion FROM pg_extension WHERE extname = 'textcrypt';
TABLE differences;
SELECT textcrypt_decrypt_bytes_with_key('\x1a1dc91c90', 'Ri5FiPq+') AS bytes;

-- Trusted: the owner of a database, no superuser, creates it there.
\set here_db :DBNAME
CREATE ROLE textcrypt_owner;
CREATE DATABASE textcrypt_owned OWNER textcrypt_owner;
\connect textcrypt_owned
SET ROLE textcrypt_owner;
SELECT rolsuper FROM pg_roles WHERE rolname = current_user;
CREATE EXTENSION textcrypt;
SELECT textcrypt_decrypt('pass', 'Ri5FiPq+') AS text;
RESET ROLE;
\connect :here_db
DROP DATABASE textcrypt_owned;
DROP ROLE textcrypt_owner;
