-- A table partitioned over two shards with postgres_fdw, the extension
-- declared shippable: conditions on textcrypt_decrypt run on the shards.
\set here_db :DBNAME
\set here_host :HOST
\set here_port :PORT
\getenv shard_host TEXTCRYPT_SHARD_HOST
\getenv shard1_port TEXTCRYPT_SHARD1_PORT
\getenv shard2_port TEXTCRYPT_SHARD2_PORT

-- Each shard: the extension and its partition's table.
\connect postgres postgres :shard_host :shard1_port
CREATE EXTENSION textcrypt;
CREATE TABLE members_1 (id int, pw text);
\connect postgres postgres :shard_host :shard2_port
CREATE EXTENSION textcrypt;
CREATE TABLE members_2 (id int, pw text);

\connect :here_db - :here_host :here_port
CREATE EXTENSION postgres_fdw;
CREATE SERVER shard1 FOREIGN DATA WRAPPER postgres_fdw
    OPTIONS (host :'shard_host', port :'shard1_port', dbname 'postgres', extensions 'textcrypt');
CREATE SERVER shard2 FOREIGN DATA WRAPPER postgres_fdw
    OPTIONS (host :'shard_host', port :'shard2_port', dbname 'postgres', extensions 'textcrypt');
CREATE USER MAPPING FOR CURRENT_USER SERVER shard1 OPTIONS (user 'postgres');
CREATE USER MAPPING FOR CURRENT_USER SERVER shard2 OPTIONS (user 'postgres');

CREATE TABLE members (id int, pw text) PARTITION BY HASH (id);
CREATE FOREIGN TABLE members_1 PARTITION OF members FOR VALUES WITH (MODULUS 2, REMAINDER 0)
    SERVER shard1;
CREATE FOREIGN TABLE members_2 PARTITION OF members FOR VALUES WITH (MODULUS 2, REMAINDER 1)
    SERVER shard2;
INSERT INTO members
SELECT i, textcrypt_encrypt('shard pass', 'pw ' || i % 37) FROM generate_series(1, 2000) AS i;
CREATE TABLE members_local AS SELECT * FROM members;

-- The rows are on the shards.
\connect postgres postgres :shard_host :shard1_port
SELECT count(*) > 0 AS holds_rows FROM members_1;
\connect postgres postgres :shard_host :shard2_port
SELECT count(*) > 0 AS holds_rows FROM members_2;
\connect :here_db - :here_host :here_port

\set query 'SELECT id FROM members WHERE textcrypt_decrypt(''shard pass'', pw) = ''pw 7'''
EXPLAIN (VERBOSE, COSTS OFF) :query;
SELECT array_agg(id ORDER BY id) = (SELECT array_agg(id ORDER BY id) FROM members_local
                                    WHERE textcrypt_decrypt('shard pass', pw) = 'pw 7')
           AS same_as_local,
       count(*) AS matches
FROM (:query) AS q;
