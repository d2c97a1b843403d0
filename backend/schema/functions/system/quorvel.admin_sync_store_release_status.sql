-- The store-status check. The stores themselves are not reached from this backend: the local check
-- records its run on every platform row of the release and sets the status from what the row
-- holds (an Android row needs the store build number it is published under), then activates the
-- release once a platform is available, unless a row holds the activation back.
CREATE OR REPLACE FUNCTION quorvel.admin_sync_store_release_status(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_release app_releases;
  v_held boolean;
  v_available integer;
BEGIN
  IF NOT quorvel.may('procedure:sync_store_release_status', NULL, NULL) THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;
  SELECT * INTO v_release FROM app_releases WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'releaseId'));
  IF v_release.id IS NULL THEN
    RETURN quorvel.account_error(404, 'RELEASE_NOT_FOUND');
  END IF;
  SELECT coalesce(bool_or(coalesce((raw_payload ->> 'activation_hold')::boolean, false)), false) INTO v_held
  FROM app_release_platform_status WHERE release_id = v_release.id AND jsonb_typeof(raw_payload -> 'activation_hold') = 'boolean';
  UPDATE app_release_platform_status SET
    status = CASE WHEN platform = 'android' AND coalesce(store_build_number, 0) <= 0 THEN 'not_found' ELSE 'available' END,
    store_version = v_release.version,
    checked_at = now(),
    updated_at = now(),
    raw_payload = coalesce(raw_payload, '{}'::jsonb)
                  || jsonb_build_object('source', 'local_store_check', 'checked_at', now())
  WHERE release_id = v_release.id;
  SELECT count(*) INTO v_available FROM app_release_platform_status
  WHERE release_id = v_release.id AND status = 'available';
  IF v_available > 0 AND NOT v_held THEN
    UPDATE app_releases SET is_active = true, updated_at = now() WHERE id = v_release.id;
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'available', v_available,
                                                        'activated', v_available > 0 AND NOT v_held));
END
$$;

REVOKE ALL ON FUNCTION quorvel.admin_sync_store_release_status(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.admin_sync_store_release_status(p_body jsonb) TO anon, authenticated, service_role;
