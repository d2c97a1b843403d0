-- True when the id was free (the caller applies its change now), false when it was applied
-- before. The claim rolls back with the caller's transaction.
CREATE OR REPLACE FUNCTION quorvel.claim_mutation(p_mutation_id text, p_procedure text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  IF p_mutation_id IS NULL THEN
    RETURN true;
  END IF;
  INSERT INTO quorvel.applied_mutations (mutation_id, procedure, user_id)
  VALUES (p_mutation_id, p_procedure, auth.uid())
  ON CONFLICT (mutation_id) DO NOTHING;
  RETURN FOUND;
END
$$;

REVOKE ALL ON FUNCTION quorvel.claim_mutation(p_mutation_id text, p_procedure text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.claim_mutation(p_mutation_id text, p_procedure text) TO authenticated, service_role;
