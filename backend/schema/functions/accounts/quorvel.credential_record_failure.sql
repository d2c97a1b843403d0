-- Counts one failure on every key; from the free count on, each further failure doubles the lock,
-- starting at 30 s and capped at 15 min.
CREATE OR REPLACE FUNCTION quorvel.credential_record_failure(p_keys text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_key text;
  v_failures integer;
  v_free integer;
BEGIN
  FOREACH v_key IN ARRAY p_keys LOOP
    INSERT INTO quorvel.credential_attempts AS a (attempt_key, failures, last_failure_at)
    VALUES (v_key, 1, now())
    ON CONFLICT (attempt_key) DO UPDATE
      SET failures = CASE WHEN a.last_failure_at < now() - interval '1 hour' THEN 1 ELSE a.failures + 1 END,
          last_failure_at = now()
    RETURNING failures INTO v_failures;
    v_free := quorvel.credential_free_failures(v_key);
    IF v_failures >= v_free THEN
      UPDATE quorvel.credential_attempts
      SET locked_until = now() + make_interval(secs => least(30 * power(2, least(v_failures - v_free, 10)), 900))
      WHERE attempt_key = v_key;
    END IF;
  END LOOP;
END
$$;

REVOKE ALL ON FUNCTION quorvel.credential_record_failure(p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
