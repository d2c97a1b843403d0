-- Claims a mutation id for a procedure. NULL: the id was free and the caller applies its change
-- now. Otherwise the first application's answer, which a resent call returns unchanged. An id
-- claimed by another user or another procedure is refused.
CREATE OR REPLACE FUNCTION quorvel.gameday_claim(p_mutation_id text, p_procedure text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row quorvel.applied_mutations;
BEGIN
  IF p_mutation_id IS NULL OR btrim(p_mutation_id) = '' THEN
    RAISE EXCEPTION 'A mutation id is required' USING ERRCODE = 'P0001';
  END IF;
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
  RETURN coalesce(v_row.result, 'null'::jsonb);
END
$$;

REVOKE ALL ON FUNCTION quorvel.gameday_claim(p_mutation_id text, p_procedure text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
