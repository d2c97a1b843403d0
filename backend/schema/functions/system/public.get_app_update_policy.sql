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

REVOKE ALL ON FUNCTION public.get_app_update_policy(p_platform text, p_channel text, p_installed_version text, p_installed_build_number integer) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_app_update_policy(p_platform text, p_channel text, p_installed_version text, p_installed_build_number integer) TO anon, authenticated, service_role;
