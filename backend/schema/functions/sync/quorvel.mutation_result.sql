CREATE OR REPLACE FUNCTION quorvel.mutation_result(p_mutation_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT result FROM quorvel.applied_mutations WHERE mutation_id = p_mutation_id
$$;

REVOKE ALL ON FUNCTION quorvel.mutation_result(p_mutation_id text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.mutation_result(p_mutation_id text) TO authenticated, service_role;
