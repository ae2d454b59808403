-- The extension dropped and created again, in the same session.
DROP EXTENSION textcrypt;
SELECT textcrypt_decrypt('pass', 'Ri5FiPq+');
CREATE EXTENSION textcrypt;
SELECT textcrypt_decrypt('pass', 'Ri5FiPq+') AS text;
