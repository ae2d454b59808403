-- 100,000 forms decrypted under a forced parallel plan, giving what the
-- serial plan gives.
CREATE TABLE many AS
SELECT i, 'text ' || i AS plain, textcrypt_encrypt('parallel pass', 'text ' || i) AS form
FROM generate_series(1, 100000) AS i;
UPDATE many SET form = 'damaged' WHERE i % 1000 = 0;
ANALYZE many;

-- The plan of `query` as EXPLAIN ANALYZE gives it, row counts masked (they
-- are averages over the processes).
CREATE FUNCTION plan_of(query text) RETURNS SETOF text LANGUAGE plpgsql AS $$
DECLARE
    line text;
BEGIN
    FOR line IN EXECUTE 'EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) ' || query LOOP
        RETURN NEXT regexp_replace(regexp_replace(line, 'rows=\d+ loops=\d+', 'rows=N loops=N'),
                                   'Removed by Filter: \d+', 'Removed by Filter: N');
    END LOOP;
END $$;

\set query 'SELECT count(*) AS decrypted, count(*) FILTER (WHERE t = plain) AS same, sum(hashtext(t)) AS digest FROM (SELECT plain, textcrypt_try_decrypt(''parallel pass'', form) AS t FROM many) AS d WHERE t IS NOT NULL'

SET max_parallel_workers_per_gather = 0;
SELECT * FROM plan_of(:'query');
:query \gset serial_
SELECT :serial_decrypted AS decrypted, :serial_same AS same;

SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 4;
SELECT * FROM plan_of(:'query');
:query \gset parallel_
SELECT :parallel_decrypted = :serial_decrypted AS decrypted_alike,
       :parallel_same = :serial_same AS same_alike, :parallel_digest = :serial_digest AS digest_alike;
RESET ALL;
