-- The update decision for an installed application: the newest active release of the channel,
-- compared with the installed version the way the client compares versions (core segments, then
-- the build number after the last "+"; non-digits dropped).

CREATE OR REPLACE FUNCTION quorvel.compare_app_versions(p_a text, p_a_build integer, p_b text, p_b_build integer)
RETURNS integer
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_a int[] := '{}';
  v_b int[] := '{}';
  v_piece text;
  v_x int;
  v_y int;
BEGIN
  FOREACH v_piece IN ARRAY string_to_array(split_part(btrim(coalesce(p_a, '')), '+', 1), '.') LOOP
    v_a := v_a || coalesce(nullif(regexp_replace(v_piece, '[^0-9]', '', 'g'), '')::int, 0);
  END LOOP;
  FOREACH v_piece IN ARRAY string_to_array(split_part(btrim(coalesce(p_b, '')), '+', 1), '.') LOOP
    v_b := v_b || coalesce(nullif(regexp_replace(v_piece, '[^0-9]', '', 'g'), '')::int, 0);
  END LOOP;
  FOR i IN 1 .. greatest(coalesce(array_length(v_a, 1), 0), coalesce(array_length(v_b, 1), 0)) LOOP
    v_x := coalesce(v_a[i], 0);
    v_y := coalesce(v_b[i], 0);
    IF v_x <> v_y THEN
      RETURN CASE WHEN v_x < v_y THEN -1 ELSE 1 END;
    END IF;
  END LOOP;
  RETURN sign(coalesce(p_a_build, 0) - coalesce(p_b_build, 0))::int;
END
$$;

CREATE OR REPLACE FUNCTION public.get_app_update_policy(p_platform text, p_channel text, p_installed_version text,
                                                        p_installed_build_number integer)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_release public.app_releases;
  v_store_url text;
  v_state text;
  v_reason text;
  v_platforms jsonb;
BEGIN
  SELECT * INTO v_release FROM public.app_releases r
  WHERE r.is_active AND r.release_channel = coalesce(p_channel, 'production')
  ORDER BY r.created_at DESC, r.build_number DESC NULLS LAST
  LIMIT 1;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('state', 'none', 'release', NULL, 'store_url', NULL, 'platform', p_platform,
                              'release_channel', p_channel, 'installed_version', p_installed_version,
                              'installed_build_number', p_installed_build_number, 'reason', 'no_active_release');
  END IF;
  SELECT s.store_url INTO v_store_url FROM public.app_release_platform_status s
  WHERE s.release_id = v_release.id AND s.platform = p_platform;
  SELECT coalesce(jsonb_agg(to_jsonb(s) ORDER BY s.platform), '[]') INTO v_platforms
  FROM public.app_release_platform_status s WHERE s.release_id = v_release.id;

  IF quorvel.compare_app_versions(p_installed_version, p_installed_build_number, v_release.version,
                                  v_release.build_number) >= 0 THEN
    v_state := 'current';
    v_reason := 'installed_is_latest';
  ELSIF v_release.is_mandatory THEN
    v_state := 'required_update';
    v_reason := 'mandatory_release';
  ELSIF v_release.minimum_version IS NOT NULL
        AND quorvel.compare_app_versions(p_installed_version, p_installed_build_number, v_release.minimum_version,
                                         v_release.minimum_build_number) < 0 THEN
    v_state := 'required_update';
    v_reason := 'below_minimum_version';
  ELSE
    v_state := 'optional_update';
    v_reason := 'newer_release';
  END IF;
  RETURN jsonb_build_object('state', v_state,
                            'release', to_jsonb(v_release) || jsonb_build_object('platform_statuses', v_platforms),
                            'store_url', v_store_url, 'platform', p_platform, 'release_channel', p_channel,
                            'installed_version', p_installed_version,
                            'installed_build_number', p_installed_build_number, 'reason', v_reason);
END
$$;
REVOKE EXECUTE ON FUNCTION public.get_app_update_policy(text, text, text, integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.get_app_update_policy(text, text, text, integer) TO anon, authenticated, service_role;
