-- ---------------------------------------------------------------------------------------------
-- A mutation id that was applied before: its stored answer goes back only to the user who
-- applied it. NULL when the id is free (or none was given) and the caller applies its change now.
CREATE OR REPLACE FUNCTION quorvel.claim_own_mutation(p_mutation_id text, p_procedure text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row quorvel.applied_mutations;
BEGIN
  IF quorvel.claim_mutation(p_mutation_id, p_procedure) THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_row FROM quorvel.applied_mutations WHERE mutation_id = p_mutation_id;
  IF v_row.user_id IS DISTINCT FROM auth.uid() AND auth.role() <> 'service_role' THEN
    RAISE EXCEPTION 'The mutation id % belongs to another user', p_mutation_id USING ERRCODE = '42501';
  END IF;
  IF v_row.procedure <> p_procedure THEN
    RAISE EXCEPTION 'The mutation id % was used by %', p_mutation_id, v_row.procedure USING ERRCODE = 'P0001';
  END IF;
  RETURN coalesce(v_row.result, jsonb_build_object('duplicate', true));
END
$$;

REVOKE ALL ON FUNCTION quorvel.claim_own_mutation(p_mutation_id text, p_procedure text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.claim_own_mutation(p_mutation_id text, p_procedure text) TO authenticated, service_role;
