-- The radio log: sessions recorded on a device, their audio segments, the transcribed entries,
-- the club's radio names and voice profiles, two private buckets and a live feed per session. A
-- session belongs to the member and the account that recorded it (the account is taken from the
-- session token, never from the row); only that account adds its segments and asks for its final
-- analysis. Every row lives in a club that has the beta feature "ai_radio_protocol" switched on.
-- No speech service runs beside this backend: the four server functions are deterministic
-- stand-ins that give rows of the hosted functions' shape.
CREATE OR REPLACE FUNCTION quorvel.radio_protocol_enabled(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.org_beta_features f
                 WHERE f.organization_id = p_organization_id AND f.feature_key = 'ai_radio_protocol' AND f.enabled)
$$;

REVOKE ALL ON FUNCTION quorvel.radio_protocol_enabled(p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_protocol_enabled(p_organization_id uuid) TO anon, authenticated, service_role;
