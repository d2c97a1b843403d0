-- Stores the answer of a claimed mutation and hands it back.
CREATE OR REPLACE FUNCTION quorvel.gameday_finish(p_mutation_id text, p_result jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  PERFORM quorvel.record_mutation_result(p_mutation_id, p_result);
  RETURN p_result;
END
$$;

REVOKE ALL ON FUNCTION quorvel.gameday_finish(p_mutation_id text, p_result jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
