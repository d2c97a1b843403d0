-- Stores what the first application answered, so a resent call can answer the same.
CREATE OR REPLACE FUNCTION quorvel.record_mutation_result(p_mutation_id text, p_result jsonb) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  UPDATE quorvel.applied_mutations SET result = p_result WHERE mutation_id = p_mutation_id
$$;

REVOKE ALL ON FUNCTION quorvel.record_mutation_result(p_mutation_id text, p_result jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.record_mutation_result(p_mutation_id text, p_result jsonb) TO authenticated, service_role;
