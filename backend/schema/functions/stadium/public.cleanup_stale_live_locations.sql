-- ---------------------------------------------------------------------------------------------
-- Live locations: the count of shares ended, now as tombstones.
CREATE OR REPLACE FUNCTION public.cleanup_stale_live_locations(p_max_age_seconds integer DEFAULT 600)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count integer;
BEGIN
  IF NOT coalesce(quorvel.may('procedure:cleanup_stale_live_locations', NULL, NULL), false) THEN
    RAISE EXCEPTION 'permission denied for the cleanup of live locations' USING ERRCODE = '42501';
  END IF;
  UPDATE public.member_live_locations l SET sync_deleted_at = now()
  WHERE l.sync_deleted_at IS NULL
    AND l.updated_at < now() - make_interval(secs => greatest(coalesce(p_max_age_seconds, 600), 60))
    ;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

REVOKE ALL ON FUNCTION public.cleanup_stale_live_locations(p_max_age_seconds integer) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.cleanup_stale_live_locations(p_max_age_seconds integer) TO authenticated, service_role;
